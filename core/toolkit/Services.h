// The window toolkit's services as the program calls them: event pump, immediate
// end, message box, picture loader, screen size, twips. A thin layer over Qt.
#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace toolkit {

constexpr double TwipsPerPixel = 15.0;

// Twips are doubles; widgets sit on whole logical pixels.
inline int ToPixels(double twips) { return qRound(twips / TwipsPerPixel); }

inline QString Q(const std::string& utf8) { return QString::fromUtf8(utf8); }
inline std::string U(const QString& text) { return text.toStdString(); }

// Screen size of the primary screen, in twips.
double ScreenWidth();
double ScreenHeight();

// Offset that centres `window` on `screen`: the difference rounded to a whole
// number (halves to even), then halved truncating toward zero.
double CentredOffset(double screen, double window);

// Processes every pending event and returns; never blocks.
void DoEvents();
// Waits for at least one event, then processes what is pending.
void WaitEvents();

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
// Modal message box with one OK button; style 48 shows the exclamation icon.
// Tests install MsgBoxHook to answer it.
inline std::function<void(const std::string& text, int style, const std::string& title)> MsgBoxHook;
void MsgBox(const std::string& text, int style, const std::string& title);

// A picture; a null pixmap is the empty picture. Copies share one image.
using Picture = QPixmap;
// Loads `path` (relative to the working directory). An empty path gives the
// empty picture; so does a file that is no readable BMP, GIF, JPEG, PNG, TIFF
// or WebP picture, with one line on stderr. A non-empty `decodeSize` decodes
// straight to that size (thumbnails).
Picture LoadPicture(const std::string& path, QSize decodeSize = {});

// Pictures for views filled one after another, decoded ahead side by side on
// the machine's cores, in the order given. Each is handed over in the calling
// thread exactly as LoadPicture would give it, its stderr line included.
class PictureQueue {
public:
    PictureQueue(const std::vector<std::string>& paths, QSize decodeSize);
    ~PictureQueue();  // decodes not yet begun are dropped; those under way end first
    PictureQueue(const PictureQueue&) = delete;
    PictureQueue& operator=(const PictureQueue&) = delete;

    // LoadPicture(path, decodeSize): the decode begun ahead when `path` is the
    // k-th path given, else one made now.
    Picture Take(std::size_t k, const std::string& path);

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
    QSize decodeSize_;
};

// Checked 16-bit arithmetic: out of range is an overflow error, never a wrap.
int16_t CheckedInt16(long long value);

}  // namespace toolkit
