// The window toolkit's services as the program calls them: event pump, immediate
// end, message box, screen size, twips. A thin layer over Qt.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

namespace toolkit {

// A twip is 1/1440 inch: twips per logical pixel follow the primary screen's
// logical DPI, so larger fonts grow the whole layout (15 at 96 DPI).
double TwipsPerPixel();

// Twips are doubles; widgets sit on whole logical pixels.
inline int ToPixels(double twips)
{
    return qRound(twips / TwipsPerPixel());
}

inline QString Q(const std::string& utf8)
{
    return QString::fromUtf8(utf8);
}
inline std::string U(const QString& text)
{
    return text.toStdString();
}

// Screen size of the primary screen, in twips.
double ScreenWidth();
double ScreenHeight();

// Offset that centres `window` on `screen`: the difference rounded to a whole
// number (halves to even), then halved truncating toward zero.
double CentredOffset(double screen, double window);

// Processes every pending event and returns; never blocks.
void DoEvents();
// The same but for the user's input (keys, clicks, the close box), which waits,
// in order, for the next pump that takes it.
void DoEventsExceptInput();
// Waits for at least one event, then processes what is pending.
void WaitEvents();

// Runs `work` once the events pending now (a repaint among them) have been
// handled, from the event loop.
void WhenIdle(std::function<void()> work);

// Deletes `object` once no handler can still be running on it: outside every
// event pump and modal loop of the program. A window unloaded while its own
// handler pumps events stays valid until that handler has returned.
void ReleaseLater(QObject* object);
// Deletes what ReleaseLater holds now, unless a pump or modal loop is running.
void ReleaseNow();
// Marks an event pump or a modal loop for ReleaseLater while it lives; the
// last one to end lets the held objects go.
class LoopScope {
public:
    LoopScope();
    ~LoopScope();
    LoopScope(const LoopScope&) = delete;
    LoopScope& operator=(const LoopScope&) = delete;
};

// Immediate end: no handler runs any more, the process exits with `status`.
// Tests install EndHook to observe the end instead (it must not return into
// the caller's normal path: throw from it).
inline std::function<void(int status)> EndHook;
void End(int status = 0);

constexpr int vbExclamation = 48;
// Modal message box with one OK button; style 48 shows the exclamation icon. A
// non-empty detail is its informative text, plain. Tests install MsgBoxHook to answer it.
inline std::function<void(const std::string& text, int style, const std::string& title, const std::string& detail)>
    MsgBoxHook;
void MsgBox(const std::string& text, int style, const std::string& title, const std::string& detail = {});

// Checked 16-bit arithmetic: out of range is an overflow error, never a wrap.
int16_t CheckedInt16(long long value);

}  // namespace toolkit
