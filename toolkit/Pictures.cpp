#include "toolkit/Pictures.h"

#include "toolkit/DecodeBudget.h"
#include "toolkit/DecodeWorkers.h"
#include "toolkit/Decoders.h"
#include "toolkit/FileWatch.h"
#include "toolkit/PictureCache.h"
#include "toolkit/PictureFile.h"
#include "toolkit/PicturePath.h"
#include "toolkit/Services.h"

#include <QCoreApplication>
#include <QEvent>
#include <QImageReader>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <malloc.h>
#include <new>
#include <optional>

namespace toolkit {

struct Picture::Data {
    QPixmap pixels;
    QSize natural;
    QByteArray bytes;
    std::string path;
};

namespace {
void FreeOffWindowThread(QByteArray bytes);
}

struct PictureMaker {
    // Its pixels go where it goes; its bytes, megabytes of a file, are let go
    // of off the window thread.
    static Picture Make(Picture::Data data)
    {
        Picture picture;
        picture.data_ =
            std::shared_ptr<const Picture::Data>(new Picture::Data(std::move(data)), [](const Picture::Data* d) {
                std::unique_ptr<Picture::Data> owned(const_cast<Picture::Data*>(d));
                FreeOffWindowThread(std::move(owned->bytes));
            });
        return picture;
    }
    static QByteArray Bytes(const Picture& picture) { return picture.data_ ? picture.data_->bytes : QByteArray(); }
    // Decodes the file's bytes kept with `picture` again, as `request` asks,
    // on a decode thread while the window repaints; the stderr line of a
    // failure or a warning said. No pixels on a failure.
    static pictures::Decoded DecodeKept(const Picture& picture, const decoder::Request& request);
};

namespace {

using decoder::Use;
using namespace pictures;

// Blocks of a megabyte or more (file bytes, decoded pixels, a progressive
// JPEG's coefficients) are mapped from the system and given back when freed.
// Left to itself glibc raises this threshold to the largest block freed, and
// from then on such blocks stay in the decode threads' arenas: resident memory
// grew by hundreds of megabytes over pages of large photos. The price: each
// block mapped is faulted in afresh, 2-3 ms a choice on a data file of 32,499
// rows (4 MiB halved that, and left 12-27 MB more resident over photos).
constexpr int LargeBlock = 1 << 20;
[[maybe_unused]] const bool LargeBlocksMapped = (mallopt(M_MMAP_THRESHOLD, LargeBlock), true);

bool OnWindowThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Unmapping a file's bytes took the window a millisecond or two a choice.
void FreeOffWindowThread(QByteArray bytes)
{
    if (bytes.size() >= LargeBlock && OnWindowThread())
        FreeLater([bytes = std::move(bytes)] {});
}

void Complain(const std::string& path, const std::string& why)
{
    std::cerr << "velora: cannot show picture \"" << path << "\": " << why << '\n';
}

void Warn(const std::string& path, const std::string& what)
{
    if (!what.empty())
        std::cerr << "velora: picture \"" << path << "\": " << what << '\n';
}

// What `decode` gives for the file `path` names, as it was at `stamp`,
// unless it ended a decoder before; if it does now, that is remembered.
decoder::Result Guarded(const std::string& path, const Stamp& stamp,
                        const std::function<decoder::Result(bool& fatal)>& decode)
{
    decoder::Result result;
    if (std::optional<std::string> why = Fatal().Find(path, stamp)) {
        result.error = *why;
        return result;
    }
    bool fatal = false;
    result = decode(fatal);
    if (fatal && stamp.valid)
        Fatal().Add(path, stamp, result.error);
    return result;
}

// The bytes of the file `path` names, read with `stamp`, decoded apart.
decoder::Result Decode(const std::string& path, const Stamp& stamp, QByteArray bytes, const decoder::Request& request)
{
    return Guarded(path, stamp, [&](bool& fatal) { return DecodeApart(std::move(bytes), request, fatal); });
}

// `dropped`, when given, makes this a decode ahead: it waits for its share of
// the memory budget, and gives up when dropped meanwhile. `watch`, when given,
// is set on the file before it is read.
Decoded ReadPicture(const std::string& path, QSize size, Use use, bool keepBytes,
                    const std::atomic<bool>* dropped = nullptr, FileWatch* watch = nullptr)
{
    Decoded result;
    if (path.empty())
        return result;
    struct Share {  // of the budget, given back however this ends
        qint64 bytes = 0;
        ~Share()
        {
            if (bytes)
                Budget().Give(bytes);
        }
    } share;
    try {
        Admit admit;
        if (dropped) {
            admit = [&](const QByteArray& head, qint64 fileSize) {
                // The bytes only the decoder reads are the system's cache of the file.
                share.bytes = Budget().Take(DecodeMemory(head, keepBytes ? fileSize : 0, size, use));
                return !*dropped;
            };
        }
        OpenedPicture file;
        if (!OpenPicture(path, file, result.error, admit, watch) || (dropped && *dropped))
            return result;
        // The decoder maps the file itself; bytes kept are read meanwhile.
        QByteArray bytes;
        std::string unread;
        std::function<void()> keep;
        if (keepBytes)
            keep = [&] { bytes = ReadOpened(file, unread); };
        result = Decoded(Guarded(path, file.stamp, [&](bool& fatal) {
            return DecodeFileApart(file.fd, file.size, {use, size}, fatal, keep);
        }));
        result.stamp = ReadStamp(file, watch);
        if (keepBytes && result.error.empty()) {
            if (!unread.empty()) {
                result = {};
                result.error = unread;
            }
            result.bytes = std::move(bytes);
        }
    } catch (const std::bad_alloc&) {
        result = {};
        result.error = "not enough memory";
    }
    return result;
}

void ComplainReduced(const std::string& path, QSize natural, QSize shown, qint64 maxPixels)
{
    std::cerr << "velora: picture \"" << path << "\" has " << natural.width() << " x " << natural.height()
              << " pixels, more than the " << maxPixels << " shown whole: shown at " << shown.width() << " x "
              << shown.height() << '\n';
}

Picture ShownPicture(const std::string& path, Decoded decoded)
{
    if (!decoded.error.empty()) {
        Complain(path, decoded.error);
        return {};
    }
    if (decoded.image.isNull())
        return {};
    Warn(path, decoded.warning);
    try {
        // Adopts the pixels, no copy.
        return PictureMaker::Make(
            {QPixmap::fromImage(std::move(decoded.image)), decoded.natural, std::move(decoded.bytes), path});
    } catch (const std::bad_alloc&) {
        Complain(path, "not enough memory");
        return {};
    }
}

// The thumbnail `decoded` gives, kept for a later showing.
Picture KeptThumbnail(const std::string& path, QSize size, Decoded decoded)
{
    const Stamp stamp = decoded.stamp;
    Picture picture = ShownPicture(path, std::move(decoded));
    if (!picture.isNull())
        Thumbnails().Add(path, size, stamp, picture);
    return picture;
}

// A thumbnail, from the cache when its file is unchanged, else decoded now;
// the empty picture when `wanted` stopped the wait.
Picture Thumbnail(const std::string& path, QSize size, bool userInput, const std::function<bool()>& wanted)
{
    if (std::optional<Picture> kept = Thumbnails().Find(path, size))
        return *kept;
    auto dropped = std::make_shared<std::atomic<bool>>(false);
    const Task task = Post(
        [path, size, dropped] { return *dropped ? Decoded{} : ReadPicture(path, size, Use::Thumbnail, false); }, true);
    if (!Await(*task, userInput, wanted)) {
        *dropped = true;
        return {};
    }
    return KeptThumbnail(path, size, task->Take());
}

// The profile's pictures decoded ahead, and the last ones shown: candidates
// for the next LoadPictureKeepingBytes. Used by the main thread only.
struct Ahead {
    std::string path;
    QSize size;
    Task decode;  // none for a picture shown
    Picture shown;
    std::shared_ptr<std::atomic<bool>> dropped = std::make_shared<std::atomic<bool>>(false);
    // Set before its file was read: at the choice it tells, without reading
    // the file again, that the file holds the bytes decoded.
    std::shared_ptr<FileWatch> watch = std::make_shared<FileWatch>();
};

// Drops the candidates of `gone`: decodes not begun end at once, those under
// way are let finish; their pixels and bytes are freed off the window thread.
void Drop(std::vector<Ahead>& gone)
{
    std::vector<Task> decodes;
    for (Ahead& ahead : gone) {
        *ahead.dropped = true;
        if (ahead.decode)
            decodes.push_back(std::move(ahead.decode));
    }
    gone.clear();
    if (!decodes.empty())
        FreeLater([decodes = std::move(decodes)] {});
}
constexpr std::size_t MostAhead = 4;

std::vector<Ahead>& AheadTable()
{
    static std::vector<Ahead> table;
    return table;
}

// Takes the candidate for `path` at `size` out of the table, if there is one.
std::optional<Ahead> TakeAhead(const std::string& path, QSize size)
{
    std::vector<Ahead>& table = AheadTable();
    const auto it =
        std::find_if(table.begin(), table.end(), [&](const Ahead& a) { return a.size == size && a.path == path; });
    if (it == table.end())
        return std::nullopt;
    std::optional<Ahead> taken = std::move(*it);
    table.erase(it);
    return taken;
}

}  // namespace

pictures::Decoded PictureMaker::DecodeKept(const Picture& picture, const decoder::Request& request)
{
    const Picture::Data& d = *picture.data_;
    Decoded decoded;
    try {
        const Task task = Post([&] { return Decoded(Decode(d.path, {}, d.bytes, request)); }, true);
        Await(*task, false);
        decoded = task->Take();
    } catch (const std::bad_alloc&) {
        decoded = {};
        decoded.error = "not enough memory";
    }
    if (!decoded.error.empty()) {
        Complain(d.path, decoded.error);
        decoded.image = {};
    }
    Warn(d.path, decoded.warning);
    return decoded;
}

Picture::Picture(QPixmap pixels)
{
    const QSize natural = pixels.deviceIndependentSize().toSize();
    *this = PictureMaker::Make({std::move(pixels), natural, {}, {}});
}

QSize Picture::size() const
{
    return data_ ? data_->natural : QSize();
}

const QPixmap& Picture::Pixels() const
{
    static const QPixmap none;
    return data_ ? data_->pixels : none;
}

QPixmap Picture::NaturalPixels(qint64 maxPixels) const
{
    if (!data_)
        return {};
    const Data& d = *data_;
    const bool within = qint64(d.natural.width()) * d.natural.height() <= maxPixels;
    if (d.bytes.isEmpty() || (d.pixels.size() == d.natural && within))
        return d.pixels;
    Decoded decoded = PictureMaker::DecodeKept(*this, {Use::Natural, {}, maxPixels});
    if (decoded.image.isNull())
        return {};
    if (decoded.image.size() != d.natural)
        ComplainReduced(d.path, d.natural, decoded.image.size(), maxPixels);
    return QPixmap::fromImage(std::move(decoded.image));
}

QPixmap Picture::PixelsAt(QSize size) const
{
    if (!data_ || size.isEmpty())
        return {};
    const Data& d = *data_;
    if (d.pixels.size() == size)
        return d.pixels;
    if (d.bytes.isEmpty())
        return d.pixels.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return QPixmap::fromImage(PictureMaker::DecodeKept(*this, {Use::View, size, MaxShownPixels}).image);
}

Picture LoadPicture(const std::string& path, QSize decodeSize)
{
    if (decodeSize.isValid())
        return ShownPicture(path, ReadPicture(path, decodeSize, Use::Thumbnail, false));
    Picture picture = ShownPicture(path, ReadPicture(path, {}, Use::Natural, false));
    if (!picture.isNull() && picture.Pixels().size() != picture.size())
        ComplainReduced(path, picture.size(), picture.Pixels().size(), MaxShownPixels);
    return picture;
}

Picture LoadPictureKeepingBytes(const std::string& path, QSize viewSize)
{
    std::optional<Ahead> ahead = TakeAhead(path, viewSize);
    Task earlier = ahead ? ahead->decode : nullptr;
    if (earlier && !earlier->Begun()) {
        *ahead->dropped = true;  // still queued: decoding now is sooner
        earlier = nullptr;
    }
    const QByteArray shownBytes = ahead && !ahead->decode ? PictureMaker::Bytes(ahead->shown) : QByteArray();
    // The file as it is now decides: what was decoded before is used only
    // when the file holds the bytes it was decoded from, which the watch set
    // before they were read tells at once where it can. Reading the file is
    // work for a decode thread too, while the window repaints. `watch` ends
    // as the one set when the picture's bytes were read.
    auto watch =
        std::make_shared<std::shared_ptr<FileWatch>>(ahead && (earlier || !ahead->decode) ? ahead->watch : nullptr);
    // Where the watch tells from the file's status alone, that is known here,
    // without a round trip to a decode thread.
    Decoded decoded;
    bool taken = false;
    if (*watch && (earlier ? earlier->Ended() : !shownBytes.isEmpty()) && (*watch)->VouchesNow(path)) {
        if (earlier) {
            decoded = earlier->Take();
            taken = decoded.error.empty() && !decoded.bytes.isEmpty();
            earlier = nullptr;  // taken once: if unfit, the file is read again below
        } else {
            decoded.asShown = taken = true;
        }
    }
    if (!taken) {
        const Task task = Post(
            [path, viewSize, earlier, shownBytes, watch] {
                if (earlier) {
                    Decoded before = earlier->Take();
                    if (before.error.empty() && FileHolds(path, before.bytes, watch->get()))
                        return before;
                } else if (FileHolds(path, shownBytes, watch->get())) {
                    Decoded same;
                    same.asShown = true;
                    return same;
                }
                *watch = std::make_shared<FileWatch>();
                return ReadPicture(path, viewSize, Use::View, true, nullptr, watch->get());
            },
            true);
        Await(*task, false);
        decoded = task->Take();
    }
    Picture picture = decoded.asShown ? ahead->shown : ShownPicture(path, std::move(decoded));
    if (!picture.isNull()) {
        // Kept as a candidate until the next prefetch: the previous name is the
        // next one's neighbour.
        std::vector<Ahead>& table = AheadTable();
        if (table.size() >= MostAhead) {
            std::vector<Ahead> oldest;
            oldest.push_back(std::move(table.front()));
            table.erase(table.begin());
            Drop(oldest);
        }
        Ahead shown;
        shown.path = path;
        shown.size = viewSize;
        shown.shown = picture;
        shown.watch = std::move(*watch);
        table.push_back(std::move(shown));
    }
    return picture;
}

bool ProbePicture(const std::string& path, QSize thumbnailSize, PictureProbe& out, std::string& error)
{
    out = {};
    error.clear();
    if (path.empty()) {
        error = "no path";
        return false;
    }
    try {
        out.resolved = Located(path, error);
        if (out.resolved.empty())
            return false;
        out.caseOnly = out.resolved != WithSlashes(path);
        // Opened and handed to a decoder as a thumbnail's file is.
        OpenedPicture file;
        if (!OpenPicture(out.resolved, file, error))
            return false;
        const decoder::Result probe = Guarded(out.resolved, file.stamp, [&](bool& fatal) {
            return DecodeFileApart(file.fd, file.size, {Use::Probe, thumbnailSize, MaxShownPixels}, fatal);
        });
        if (!probe.error.empty()) {
            error = probe.error;
            return false;
        }
        out.format = probe.format;
        out.size = probe.natural;
        out.warning = probe.warning;
        return true;
    } catch (const std::bad_alloc&) {
        error = "not enough memory";
        return false;
    }
}

std::vector<ProbeResult> ProbePictures(const std::vector<std::string>& paths, QSize thumbnailSize)
{
    std::vector<ProbeResult> results(paths.size());
    std::vector<Task> tasks;
    for (std::size_t k = 0; k < paths.size(); ++k) {
        tasks.push_back(Post([&, k] {
            ProbeResult& r = results[k];
            r.shown = ProbePicture(paths[k], thumbnailSize, r.probe, r.error);
            return Decoded();
        }));
    }
    for (const Task& task : tasks)
        task->Take();
    return results;
}

void PrefetchPictures(const std::vector<std::string>& paths, QSize viewSize)
{
    // The repaints the choice asked for go first: decodes begun before them
    // took the cores the frame needed, and it came milliseconds later.
    if (OnWindowThread())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    std::vector<Ahead>& table = AheadTable();
    std::vector<Ahead> kept;
    for (const std::string& path : paths) {
        if (path.empty() || kept.size() >= MostAhead ||
            std::any_of(kept.begin(), kept.end(), [&](const Ahead& a) { return a.path == path; }))
            continue;
        if (std::optional<Ahead> ahead = TakeAhead(path, viewSize)) {
            kept.push_back(std::move(*ahead));
            continue;
        }
        Ahead ahead;
        ahead.path = path;
        ahead.size = viewSize;
        ahead.decode = Post([path, viewSize, dropped = ahead.dropped, watch = ahead.watch] {
            return *dropped ? Decoded{} : ReadPicture(path, viewSize, Use::View, true, dropped.get(), watch.get());
        });
        kept.push_back(std::move(ahead));
    }
    Drop(table);
    table = std::move(kept);
}

void WaitForPrefetches()
{
    DrainDecodes();
}

void ForgetDecodedPictures()
{
    Drop(AheadTable());
    WaitForPrefetches();
    Thumbnails().Clear();
}

Picture LoadResourcePicture(const std::string& name)
{
    if (name.rfind(":/", 0) != 0) {
        Complain(name, "not a built-in picture");
        return {};
    }
    // Of the format its name says: asking every installed format plugin
    // whether it reads the file first was the largest cost of the demo's
    // first frame after Qt's own start.
    QImageReader reader(Q(name), QByteArray::fromStdString(name.substr(name.rfind('.') + 1)));
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    Decoded decoded;
    decoded.image = reader.read();
    decoded.natural = decoded.image.size();
    if (decoded.image.isNull())
        decoded.error = U(reader.errorString());
    return ShownPicture(name, std::move(decoded));
}

PictureQueue::PictureQueue(const std::vector<std::string>& paths, QSize decodeSize)
    : paths_(paths), decodes_(paths.size()), decodeSize_(decodeSize)
{
    for (std::size_t k = 0; k < paths_.size(); ++k) {
        if (paths_[k].empty())
            continue;
        if (Thumbnails().Find(paths_[k], decodeSize))
            continue;  // shown before and unchanged: Take finds it again
        decodes_[k] = Post([path = paths_[k], decodeSize, dropped = dropped_] {
            return *dropped ? Decoded{} : ReadPicture(path, decodeSize, Use::Thumbnail, false, dropped.get());
        });
    }
}

// Decodes not begun end at once; those under way finish on their threads,
// their pictures unused: the window never waits for a page it left.
PictureQueue::~PictureQueue()
{
    *dropped_ = true;
}

Picture PictureQueue::Take(std::size_t k, const std::string& path, bool userInput, const std::function<bool()>& wanted)
{
    if (k >= paths_.size() || paths_[k] != path || path.empty() || !decodes_[k])
        return Thumbnail(path, decodeSize_, userInput, wanted);  // checked again now, or decoded now
    if (!Await(*decodes_[k], userInput, wanted))
        return {};
    paths_[k].clear();  // its decode is taken: asked again, the slot loads anew
    const Task task = std::move(decodes_[k]);
    return KeptThumbnail(path, decodeSize_, task->Take());
}

}  // namespace toolkit
