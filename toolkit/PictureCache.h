// What the loader keeps between showings: thumbnails shown before, and the
// files whose bytes ended a decoder.
#pragma once

#include "toolkit/PictureFile.h"
#include "toolkit/Pictures.h"

#include <QSize>

#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace toolkit::pictures {

// Thumbnails shown before, by path and size, the most recently shown first,
// within MaxKeptThumbnailBytes. Used by the main thread only.
class ThumbnailCache {
public:
    // The thumbnail kept for `path` at `size` while its file is unchanged.
    std::optional<Picture> Find(const std::string& path, QSize size);
    // Kept when `stamp` can tell a later change of its file.
    void Add(const std::string& path, QSize size, const Stamp& stamp, const Picture& picture);
    void Clear();

private:
    struct Entry {
        std::string path;
        QSize size;
        Stamp stamp;
        Picture picture;
        qint64 bytes;
    };
    std::list<Entry>::iterator Locate(const std::string& path, QSize size);
    void Erase(std::list<Entry>::iterator it);
    std::list<Entry> kept_;
    qint64 total_ = 0;
};
ThumbnailCache& Thumbnails();

// Pictures whose bytes ended a decoder, by file and status: asked for again
// unchanged (a page shown again, a name chosen again), they are not decoded
// again. Used by the decode threads.
class FatalPictures {
public:
    // Why the file `path` with `stamp` ended a decoder, if it did.
    std::optional<std::string> Find(const std::string& path, const Stamp& stamp);
    void Add(const std::string& path, const Stamp& stamp, const std::string& why);

private:
    struct Entry {
        std::string path;
        Stamp stamp;
        std::string why;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};
FatalPictures& Fatal();

}  // namespace toolkit::pictures
