/*
 * Sets up the process for program benchmarks and gives each run a clean program state in its own
 * working directory. The hooks turn an end or a message box into an exception, which the
 * benchmark's own code has to catch.
 */
#include "bench/BenchSupport.h"

#include "program/VELORA1.h"
#include "toolkit/Decoders.h"
#include "toolkit/Services.h"

#include <QDir>

#include <sys/resource.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace benchsupport {

void InstallHooks()
{
    toolkit::EndHook = [](int status) {
        throw std::runtime_error("the program ended, status " + std::to_string(status));
    };
    toolkit::MsgBoxHook = [](const std::string& text, int, const std::string&, const std::string& detail) {
        throw std::runtime_error("message box: " + text + " " + detail);
    };
}

ProgramApplication::ProgramApplication(int& argc, char** argv) : app_(argc, argv)
{
    // Benchmarks close windows between passes, and closing the last one must not end the
    // application.
    app_.setQuitOnLastWindowClosed(false);
    InstallHooks();
    toolkit::WarmDecoders(true);
}

Session::Session(const std::string& dir) : previous_(QDir::currentPath().toStdString())
{
    VELORA1::Reset();
    // If this throws, the destructor does not run, but the working directory has not changed
    // either.
    if (!QDir::setCurrent(QString::fromStdString(dir)))
        throw std::runtime_error("no data directory " + dir + " (run bench/run)");
}

Session::~Session()
{
    // Resets while the data directory is still current, then goes back.
    VELORA1::Reset();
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
