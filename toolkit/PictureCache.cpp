/*
 * Keeps thumbnails in a list ordered by last use and bounded by bytes, and decoder failures in a
 * mutex-guarded vector ordered by arrival and bounded by count. Both answer only while the stamps
 * match: the thumbnail lookup checks the file's status itself, the failure lookup compares the
 * stamp its caller brings.
 */
#include "toolkit/PictureCache.h"

#include <algorithm>
#include <iterator>

namespace toolkit::pictures {

namespace {

// A bound on what the decoders' failures may hold: old ones go first.
constexpr std::size_t MostFatal = 256;

}  // namespace

std::optional<Picture> ThumbnailCache::Find(const std::string& path, QSize size)
{
    const auto it = Locate(path, size);
    if (it == kept_.end())
        return std::nullopt;
    if (!Unchanged(path, it->stamp)) {
        Erase(it);
        return std::nullopt;
    }
    // Relinks the node without copying it, so `it` stays valid for the return.
    kept_.splice(kept_.begin(), kept_, it);
    return it->picture;
}

void ThumbnailCache::Add(const std::string& path, QSize size, const Stamp& stamp, const Picture& picture)
{
    // Four bytes a pixel: 100 by 50 counts as 20000.
    const qint64 bytes = qint64(picture.Pixels().width()) * picture.Pixels().height() * 4;
    if (!stamp.valid || bytes > MaxKeptThumbnailBytes)
        return;
    if (const auto it = Locate(path, size); it != kept_.end())
        Erase(it);
    kept_.push_front({path, size, stamp, picture, bytes});
    total_ += bytes;
    // Ends before the new front entry, which fits the limit alone.
    while (total_ > MaxKeptThumbnailBytes)
        Erase(std::prev(kept_.end()));
}

void ThumbnailCache::Clear()
{
    kept_.clear();
    total_ = 0;
}

std::list<ThumbnailCache::Entry>::iterator ThumbnailCache::Locate(const std::string& path, QSize size)
{
    return std::find_if(kept_.begin(), kept_.end(), [&](const Entry& e) { return e.size == size && e.path == path; });
}

void ThumbnailCache::Erase(std::list<Entry>::iterator it)
{
    // Subtracted first, as erasing the node invalidates `it`.
    total_ -= it->bytes;
    kept_.erase(it);
}

ThumbnailCache& Thumbnails()
{
    static ThumbnailCache cache;
    return cache;
}

std::optional<std::string> FatalPictures::Find(const std::string& path, const Stamp& stamp)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& e : entries_) {
        // An invalid stamp on either side never matches.
        if (e.path == path && Same(e.stamp, stamp))
            return e.why;
    }
    return std::nullopt;
}

void FatalPictures::Add(const std::string& path, const Stamp& stamp, const std::string& why)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (entries_.size() >= MostFatal)
        entries_.erase(entries_.begin());
    entries_.push_back({path, stamp, why});
}

FatalPictures& Fatal()
{
    static FatalPictures fatal;
    return fatal;
}

}  // namespace toolkit::pictures
