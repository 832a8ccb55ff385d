/*
 * Gives the tests a place to run: a Session moves the process into its directory and records end
 * requests and message boxes through the toolkit's hooks. The hooks capture nothing and find the
 * session through one shared pointer, so one session can be current at a time. Data files and
 * pictures go into that directory before the catalogue is loaded, and modal windows are driven
 * from a timer while the call that opened them blocks.
 */
#include "tests/support/TestSupport.h"

#include "program/VELORA1.h"
#include "toolkit/Form.h"
#include "toolkit/Services.h"
#include "tools/DataFileBuilder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

namespace testsupport {

namespace {
Session* gSession = nullptr;
}

Session::Session() : previous_(QDir::currentPath())
{
    gSession = this;
    QDir::setCurrent(dir_.path());
    // Keeps the first status; later end requests do not overwrite it.
    toolkit::EndHook = [](int status) {
        if (gSession && !gSession->endStatus)
            gSession->endStatus = status;
    };
    toolkit::MsgBoxHook = [](const std::string& text, int style, const std::string& title, const std::string& detail) {
        if (gSession)
            gSession->messages.push_back({text, style, title, detail});
    };
}

Session::~Session()
{
    // Runs while the hooks are still set, so anything it reports is still recorded. The working
    // directory is left before dir_ is destroyed, which happens after this body.
    VELORA1::Reset();
    toolkit::EndHook = nullptr;
    toolkit::MsgBoxHook = nullptr;
    QDir::setCurrent(previous_);
    gSession = nullptr;
}

std::string Session::Dir() const
{
    return dir_.path().toStdString();
}

void Session::Write(const std::string& name, const std::string& content) const
{
    QFile file(dir_.filePath(QString::fromStdString(name)));
    // Lets a name hold subfolders, as open does not create them.
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write fixture");
    file.write(content.data(), static_cast<qint64>(content.size()));
}

std::string DataFile(const std::vector<Character>& characters)
{
    std::vector<datafile::Character> written;
    for (const Character& c : characters)
        written.push_back(datafile::Standard(c.name, c.picture, c.game, c.year, c.description));
    return datafile::File(written, {.lineEnd = datafile::LineEnd::Lf, .descriptionOnLines = true});
}

void WritePicture(const std::string& path, int width, int height, unsigned rgb)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels; fromRgb ignores the top byte and makes the colour
    // opaque.
    image.fill(QColor::fromRgb(rgb));
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
    if (!image.save(QString::fromStdString(path), "PNG"))
        qFatal("cannot write picture");
}

long PeakResidentKilobytes()
{
    // A high-water mark for the whole process: it never falls, and includes what ran earlier.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void WhileOpen(const std::function<void()>& open, const std::function<void(QWidget* modal)>& action)
{
    QPointer<QWidget> opened;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!opened) {
            // Shown is not yet active: on a busy machine the activation comes a turn of the
            // loop later, and keys sent before it go to the window behind.
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || QApplication::activeWindow() != modal)
                return;
            // Set before the action, so a tick while the action runs events does not start it
            // twice. The QPointer turns null if the window is deleted.
            opened = modal;
            poll.setInterval(10);
            action(modal);
        }
        // A failed check returns from the action (or from whatever else runs meanwhile)
        // with the window still open: closed here, or the test would wait in its modal
        // loop for CTest's timeout, and the cases after it would never run.
        if (opened && opened->isVisible() && QTest::currentTestFailed()) {
            poll.stop();
            if (auto* form = dynamic_cast<toolkit::Form*>(opened.data()))
                form->Unload();
            else
                opened->close();
        }
    });
    poll.start();
    // Blocks in the modal loop, where the timer ticks; without an active modal window the action
    // never runs.
    open();
}

void LoadCharacters(Session& session, int n)
{
    std::vector<Character> characters;
    for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        // Each picture gets its own multiple: 0x102030, then 0x204060, then 0x306090.
        WritePicture(session.Dir() + "/p" + k + ".png", 12, 10, 0x102030u * unsigned(i + 1));
        characters.push_back({"c" + k, "p" + k + ".png", "game" + k, "", ""});
    }
    session.Write("Velora.XML", DataFile(characters));
    VELORA1::LoadCatalogue();
}

}  // namespace testsupport
