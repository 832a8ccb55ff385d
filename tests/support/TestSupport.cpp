#include "tests/support/TestSupport.h"

#include "program/VELORA1.h"
#include "toolkit/Services.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>

#include <sys/resource.h>

namespace testsupport {

namespace {
Session* gSession = nullptr;
}

Session::Session() : previous_(QDir::currentPath())
{
    gSession = this;
    QDir::setCurrent(dir_.path());
    toolkit::EndHook = [](int status) {
        if (gSession && !gSession->endStatus)
            gSession->endStatus = status;
    };
    toolkit::MsgBoxHook = [](const std::string& text, int style, const std::string& title) {
        if (gSession)
            gSession->messages.push_back({text, style, title});
    };
}

Session::~Session()
{
    VELORA1::Reset();
    toolkit::EndHook = nullptr;
    toolkit::MsgBoxHook = nullptr;
    QDir::setCurrent(previous_);
    gSession = nullptr;
}

std::string Session::Dir() const { return dir_.path().toStdString(); }

void Session::Write(const std::string& name, const std::string& content) const
{
    QFile file(dir_.filePath(QString::fromStdString(name)));
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write fixture");
    file.write(content.data(), static_cast<qint64>(content.size()));
}

std::string DataFile(const std::vector<Character>& characters)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<名鑑>\n";
    for (const Character& c : characters) {
        xml += "  <キャラクタ 名前=\"" + c.name + "\">\n";
        xml += "    <データ ファイル=\"" + c.picture + "\"/>\n";
        xml += "    <データ ゲーム=\"" + c.game + "\"/>\n";
        xml += "    <データ 登場年=\"" + c.year + "\"/>\n";
        xml += "    <説明>\n" + c.description + "\n</説明>\n";
        xml += "  </キャラクタ>\n";
    }
    return xml + "</名鑑>\n";
}

void WritePicture(const std::string& path, int width, int height, unsigned rgb)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(rgb));
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
    if (!image.save(QString::fromStdString(path), "PNG"))
        qFatal("cannot write picture");
}

long PeakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace testsupport
