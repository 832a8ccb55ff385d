// The picture loader: pictures from files, one at a time or a page of them
// decoded ahead side by side on the machine's cores.
//
// A picture path names a file and nothing else (never one of Qt's resources):
// relative to the working directory or absolute, with backslashes as folder
// separators and letter case ignored where the exact name finds no file, as on
// the Windows desktops the data files were written on.
#pragma once

#include "decoder/Decode.h"

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QSize>

#include <sys/types.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace toolkit {

// Files above this are no picture, refused before a byte is read. The profile
// keeps the bytes of the file on show (see LoadPictureKeepingBytes), so this is
// also what one picture may hold in memory besides its pixels. A JPEG at the
// pixel bound below takes up to about two bytes a pixel at its best quality.
inline constexpr qint64 MaxPictureFileBytes = qint64(512) << 20;

// Pixels one picture is decoded to at most; see decoder/Decode.h.
using decoder::MaxShownPixels;

// A picture: its natural size, the pixels decoded for a view (at the natural
// size or at the size asked for), and for the profile the file's bytes, to be
// decoded again at the natural size without reading the file. Copies share
// all of it. A default-constructed picture is the empty picture.
class Picture {
public:
    Picture() = default;
    // Pixels alone, at their natural size.
    explicit Picture(QPixmap pixels);

    bool isNull() const { return Pixels().isNull(); }
    // The natural size, upright (an EXIF turn applied); invalid when empty.
    QSize size() const;
    // The pixels decoded: at the natural size, or at the size they were loaded for.
    const QPixmap& Pixels() const;
    QImage toImage() const { return Pixels().toImage(); }
    // The same for every copy of one picture.
    qint64 cacheKey() const { return Pixels().cacheKey(); }
    // The picture at its natural size: its pixels when they have it, else decoded
    // from the file's bytes kept with it. Above `maxPixels` it is scaled down to
    // fit, with one line on stderr. Each call decodes anew and keeps nothing here,
    // so the pixels live as long as the view that shows them.
    QPixmap NaturalPixels(qint64 maxPixels = MaxShownPixels) const;
    // The picture at `size`, its aspect as given: decoded from the file's bytes
    // straight to about that size where the format can (a JPEG's DCT scaling),
    // so that a picture shown smaller than it is never takes its whole size in
    // memory. Decodes anew, like NaturalPixels.
    QPixmap PixelsAt(QSize size) const;

private:
    struct Data;
    friend struct PictureMaker;  // Pictures.cpp makes them
    std::shared_ptr<const Data> data_;
};

// Loads `path`. An empty path gives the empty picture; so does a path that
// names no regular file of at most MaxPictureFileBytes that is a readable
// picture of a shown format (decoder/Formats.h), with one line on stderr. A non-empty
// `decodeSize` decodes straight to that size (thumbnails); without one the
// picture is decoded at its natural size, within MaxShownPixels.
Picture LoadPicture(const std::string& path, QSize decodeSize = {});

// As LoadPicture, for a view that draws the picture at `viewSize` and may show
// it whole later: decoded straight to `viewSize`, keeping the file's bytes for
// NaturalPixels. The file is read and decoded on a decode thread; the window
// repaints meanwhile, and the user's input waits, in order, for the picture.
Picture LoadPictureKeepingBytes(const std::string& path, QSize viewSize);

// What the loader would show for a path: the same path rules, limits and
// formats as LoadPicture, the header checked as for the profile and the
// pixels decoded in a decoder as for a thumbnail of `thumbnailSize` (a file
// cut short shows blank or partly at any size; a small decode is quick), the
// pixels then dropped.
struct PictureProbe {
    std::string resolved;   // the file the path names here
    bool caseOnly = false;  // found only when letter case is ignored
    std::string format;     // a shown format's name (decoder/Formats.h): "bmp", "jpeg", ...
    QSize size;             // the natural size, upright
    std::string warning;    // what is wrong with it, shown all the same (partly, say)
};
// False, with the loader's reason in `error`, when LoadPicture would show no
// picture for `path` (an empty path included). Writes nothing to stderr.
bool ProbePicture(const std::string& path, QSize thumbnailSize, PictureProbe& out, std::string& error);
// ProbePicture for each path, side by side on the decode threads.
struct ProbeResult {
    bool shown = false;  // what ProbePicture returns
    PictureProbe probe;
    std::string error;
};
std::vector<ProbeResult> ProbePictures(const std::vector<std::string>& paths, QSize thumbnailSize);

// One of the program's own pictures, built in as a Qt resource (":/demo/...")
// of the format its name ends with; a name that is not a resource's gives the
// empty picture.
Picture LoadResourcePicture(const std::string& name);

// Decodes the pictures at `paths` ahead, in the background, for the calls of
// LoadPictureKeepingBytes(path, viewSize) likely to come next (a user walking
// a list). What an earlier call asked for and this one does not is dropped.
// A picture decoded ahead is used only when the file's bytes at the moment of
// that call are the ones it was decoded from.
void PrefetchPictures(const std::vector<std::string>& paths, QSize viewSize);
// Waits until every decode begun ahead has ended: for tests and benchmarks,
// which need to know what is ready.
void WaitForPrefetches();
// Forgets every picture decoded ahead or kept for a view shown again: for
// tests and benchmarks that measure a first decode.
void ForgetDecodedPictures();

// Thumbnails already decoded are shown again without decoding, up to this many
// bytes of pixels (the least recently shown go first): every page of a full
// catalogue at twice the standard pixel density.
inline constexpr qint64 MaxKeptThumbnailBytes = qint64(32) << 20;
// A kept thumbnail is shown again while its file has the same device, inode,
// size, modification and change time; a file changed within this much time
// before it was read is never kept (its change time might not move again:
// file systems keep times coarser than a write takes). Tests shorten it.
inline qint64 StampSlackMilliseconds = 3000;

// Tests slow a picture file down (a slow disk): called with its path on the
// thread that is about to read it.
inline std::function<void(const std::string& path)> PictureReadHook;

// Tests make starting a decode thread fail: false from it is a failed start.
// Without a thread, each decode runs on the thread that waits for it.
inline std::function<bool()> DecodeThreadStartHook;

// Decodes running at the same time hold at most about this many bytes of
// working memory (a progressive JPEG's coefficients, a whole decode of other
// formats, the file): a 5K progressive JPEG needs about 50 MB.
inline constexpr qint64 DecodeMemoryBudget = qint64(128) << 20;

// Pictures for views filled one after another, decoded ahead side by side in
// the order given, within the memory budget; a thumbnail kept from before is
// not decoded again. Each is handed over in the calling thread exactly as
// LoadPicture would give it, its stderr line included.
namespace pictures {
class DecodeTask;  // DecodeWorkers.h
}

class PictureQueue {
public:
    PictureQueue(const std::vector<std::string>& paths, QSize decodeSize);
    ~PictureQueue();  // decodes not yet begun are dropped; those under way finish unused
    PictureQueue(const PictureQueue&) = delete;
    PictureQueue& operator=(const PictureQueue&) = delete;

    // LoadPicture(path, decodeSize): the decode begun ahead when `path` is the
    // k-th path given, else one made now. Waits handling the window's events:
    // with `userInput` the user's too, else those wait for the picture. Gives
    // the empty picture as soon as `wanted` says it is not (a page turned
    // meanwhile, the window gone).
    Picture Take(std::size_t k, const std::string& path, bool userInput = false,
                 const std::function<bool()>& wanted = {});

private:
    std::vector<std::string> paths_;
    std::vector<std::shared_ptr<pictures::DecodeTask>> decodes_;
    // Read by decodes that have not begun yet: set, they return at once.
    std::shared_ptr<std::atomic<bool>> dropped_ = std::make_shared<std::atomic<bool>>(false);
    QSize decodeSize_;
};

}  // namespace toolkit
