/*
 * Wraps Qt's screen metrics, event loop and message box, and the process exit. The pumps and
 * MsgBox hold a LoopScope, which counts in gBusy how many are nested; ReleaseLater gathers objects
 * in gReleased and queues a ReleaseNow, which deletes them only while that count is zero. The
 * count and the list have no lock, so they belong to a single thread.
 */
#include "toolkit/Services.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace toolkit {

// Without an application, a screen or a positive DPI the result is 15, so callers can divide by
// it; 120 DPI gives 1440 / 120 = 12.
double TwipsPerPixel()
{
    const QScreen* screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    const double dpi = screen ? screen->logicalDotsPerInch() : 0;
    return dpi > 0 ? 1440.0 / dpi : 15.0;
}

double ScreenWidth()
{
    return QGuiApplication::primaryScreen()->size().width() * TwipsPerPixel();
}
double ScreenHeight()
{
    return QGuiApplication::primaryScreen()->size().height() * TwipsPerPixel();
}

double CentredOffset(double screen, double window)
{
    // A difference of 2.5 rounds to 2 and gives 1, 3.5 rounds to 4 and gives 2, and -3 gives -1.
    const double difference = std::nearbyint(screen - window);  // default mode: halves to even
    return static_cast<double>(static_cast<long long>(difference) / 2);
}

namespace {

int gBusy = 0;  // event pumps and modal loops under way
std::vector<QPointer<QObject>> gReleased;
bool gReleasePosted = false;

void PostRelease()
{
    if (gReleasePosted || gReleased.empty())
        return;
    gReleasePosted = true;
    QMetaObject::invokeMethod(
        qApp,
        [] {
            // Cleared before the deletions, so that a destructor calling ReleaseLater can queue
            // another round.
            gReleasePosted = false;
            ReleaseNow();
        },
        Qt::QueuedConnection);
}

}  // namespace

void ReleaseLater(QObject* object)
{
    gReleased.emplace_back(object);
    PostRelease();
}

void ReleaseNow()
{
    if (gBusy > 0)
        return;  // posted again when the last pump or modal loop ends
    // The loop needs a list of its own, since a destructor may append to gReleased meanwhile. An
    // object listed twice, or already deleted with its parent, has a null QPointer when its turn
    // comes, and deleting null does nothing.
    const auto released = std::move(gReleased);
    gReleased.clear();
    for (const QPointer<QObject>& object : released)
        delete object.data();
}

LoopScope::LoopScope()
{
    ++gBusy;
}
LoopScope::~LoopScope()
{
    if (--gBusy == 0)
        PostRelease();
}

void DoEvents()
{
    LoopScope pumping;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void DoEventsExceptInput()
{
    LoopScope pumping;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void WaitEvents()
{
    LoopScope pumping;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void WhenIdle(std::function<void()> work)
{
    QTimer::singleShot(0, QCoreApplication::instance(), std::move(work));
}

void End(int status)
{
    if (EndHook) {
        EndHook(status);
        return;
    }
    // _Exit runs no destructors or exit handlers and may leave stdio buffers unwritten, so they
    // are flushed first.
    std::fflush(nullptr);
    std::_Exit(status);
}

void MsgBox(const std::string& text, int style, const std::string& title, const std::string& detail)
{
    if (MsgBoxHook) {
        MsgBoxHook(text, style, title, detail);
        return;
    }
    LoopScope modal;
    QMessageBox box(style == vbExclamation ? QMessageBox::Warning : QMessageBox::NoIcon, Q(title), Q(text),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    // The informative text follows the text's format: plain, so a path is never markup.
    if (!detail.empty())
        box.setInformativeText(Q(detail));
    box.exec();
}

int16_t CheckedInt16(long long value)
{
    if (value < INT16_MIN || value > INT16_MAX)
        throw std::overflow_error("16-bit overflow");
    return static_cast<int16_t>(value);
}

}  // namespace toolkit
