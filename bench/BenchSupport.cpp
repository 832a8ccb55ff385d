#include "bench/BenchSupport.h"

#include "core/VELORA1.h"
#include "core/toolkit/Services.h"
#include "reader/MVXMLParser.h"
#include "ui/Demoform.h"
#include "ui/Form1.h"
#include "ui/Form2.h"
#include "ui/Form3.h"

#include <QCoreApplication>
#include <QDir>

#include <sys/resource.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace benchsupport {

void InstallHooks()
{
    toolkit::EndHook = [](int status) { throw std::runtime_error("the program ended, status " + std::to_string(status)); };
    toolkit::MsgBoxHook = [](const std::string& text, int, const std::string&) {
        throw std::runtime_error("message box: " + text);
    };
    MVXMLParser::MsgBox = &toolkit::MsgBox;
}

void ResetProgram()
{
    Form3.Unload();
    Form2.Unload();
    Form1.Unload();
    Demoform.Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    MVXMLParser::ReleaseTagList();
    VELORA1::SelectedName.clear();
    VELORA1::PageStart = 0;
    VELORA1::CharacterNames.fill({});
    VELORA1::PictureFiles.fill({});
    VELORA1::LastCharacter = 0;
}

Session::Session(const std::string& dir) : previous_(QDir::currentPath().toStdString())
{
    ResetProgram();
    if (!QDir::setCurrent(QString::fromStdString(dir)))
        throw std::runtime_error("no data directory " + dir + " (run bench/run)");
}

Session::~Session()
{
    ResetProgram();
    QDir::setCurrent(QString::fromStdString(previous_));
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

double PeakResidentMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024.0 / 1e6;  // KiB on Linux
}

}  // namespace benchsupport
