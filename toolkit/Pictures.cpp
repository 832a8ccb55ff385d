#include "toolkit/Pictures.h"

#include "toolkit/Decoders.h"
#include "toolkit/Services.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <system_error>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <functional>
#include <iostream>
#include <linux/magic.h>
#include <list>
#include <malloc.h>
#include <mutex>
#include <new>
#include <optional>
#include <sched.h>
#include <string_view>
#include <thread>

namespace toolkit {

struct Picture::Data {
    QPixmap pixels;
    QSize natural;
    QByteArray bytes;
    std::string path;
};

struct PictureMaker {
    static Picture Make(Picture::Data data)
    {
        Picture picture;
        picture.data_ = std::make_shared<const Picture::Data>(std::move(data));
        return picture;
    }
    static QByteArray Bytes(const Picture& picture) { return picture.data_ ? picture.data_->bytes : QByteArray(); }
};

namespace {

using Decoded = PictureQueue::Decoded;
using Stamp = PictureQueue::Stamp;
using decoder::GifScreen;
using decoder::Use;

// Blocks of a megabyte or more (file bytes, decoded pixels, a progressive
// JPEG's coefficients) are mapped from the system and given back when freed.
// Left to itself glibc raises this threshold to the largest block freed, and
// from then on such blocks stay in the decode threads' arenas: resident memory
// grew by hundreds of megabytes over pages of large photos. The price: each
// block mapped is faulted in afresh, 2-3 ms a choice on a data file of 32,499
// rows (4 MiB halved that, and left 12-27 MB more resident over photos).
[[maybe_unused]] const bool LargeBlocksMapped = (mallopt(M_MMAP_THRESHOLD, 1 << 20), true);

// The words Qt gave when it opened the files itself.
const char* const NotFound = "File not found";

std::string Fault(int error)
{
    return std::generic_category().message(error);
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

// Paths written on Windows ---------------------------------------------------

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Why `path` names nothing on this machine: a drive or a network share.
std::string WindowsOnly(const std::string& path)
{
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (path.size() >= 2 && letter(path[0]) && path[1] == ':')
        return "a path on a Windows drive, which this system does not have";
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]) && (path[0] == '\\' || path[1] == '\\'))
        return "a path on a Windows network share, which this system does not reach";
    return {};
}

// Windows ignores the case of ASCII and of full-width Latin letters (Ａ-Ｚ, ａ-ｚ).
std::string Folded(std::string_view name)
{
    std::string out(name);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'a' && c <= 'z') {
            out[i] = static_cast<char>(c - 'a' + 'A');
        } else if (c == 0xEF && i + 2 < out.size() && static_cast<unsigned char>(out[i + 1]) == 0xBD) {
            const auto low = static_cast<unsigned char>(out[i + 2]);
            if (low >= 0x81 && low <= 0x9A) {  // U+FF41..FF5A -> U+FF21..FF3A
                out[i + 1] = static_cast<char>(0xBC);
                out[i + 2] = static_cast<char>(low + 0x20);
            }
            i += 2;
        }
    }
    return out;
}

std::string Joined(const std::string& dir, const std::string& name)
{
    if (dir.empty())
        return name;
    return dir.back() == '/' ? dir + name : dir + '/' + name;
}

// The paths below `dir` that parts[k..] name when letter case is ignored; two
// are enough to know there is no one answer.
void FindIgnoringCase(const std::string& dir, const std::vector<std::string>& parts, std::size_t k,
                      std::vector<std::string>& found)
{
    if (found.size() > 1)
        return;
    if (k == parts.size()) {
        if (!dir.empty())
            found.push_back(dir);
        return;
    }
    const std::string& part = parts[k];
    if (part.empty() || part == "." || part == "..") {
        FindIgnoringCase(part == ".." ? Joined(dir, part) : dir, parts, k + 1, found);
        return;
    }
    DIR* listing = opendir(dir.empty() ? "." : dir.c_str());
    if (!listing)
        return;
    const std::string wanted = Folded(part);
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != ".." && Folded(name) == wanted)
            names.emplace_back(name);
    }
    closedir(listing);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        FindIgnoringCase(Joined(dir, name), parts, k + 1, found);
}

// The file `written` names here: backslashes as separators, and where the exact
// name finds nothing, the one name that differs from it only in letter case.
// Empty, with `error` set, when there is none.
std::string Located(const std::string& written, std::string& error)
{
    if (std::string why = WindowsOnly(written); !why.empty()) {
        error = std::move(why);
        return {};
    }
    std::string path = written;
    if (path.front() != '/')
        std::replace(path.begin(), path.end(), '\\', '/');
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 || (errno != ENOENT && errno != ENOTDIR))
        return path;  // what is there, whatever it is, is looked at next
    std::vector<std::string> parts;
    for (std::size_t from = 0; from <= path.size();) {
        const std::size_t to = std::min(path.find('/', from), path.size());
        parts.push_back(path.substr(from, to - from));
        from = to + 1;
    }
    std::vector<std::string> found;
    FindIgnoringCase(path.front() == '/' ? "/" : "", parts, 0, found);
    if (found.size() == 1)
        return found.front();
    error = found.empty() ? NotFound : "more than one file has this name when letter case is ignored";
    return {};
}

// Reading ---------------------------------------------------------------------

qint64 Nanoseconds(const timespec& t)
{
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

Stamp StampOf(const struct stat& status)
{
    return {status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim, true};
}

bool Same(const Stamp& a, const Stamp& b)
{
    return a.valid && b.valid && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           Nanoseconds(a.modified) == Nanoseconds(b.modified) && Nanoseconds(a.changed) == Nanoseconds(b.changed);
}

// Called once the first bytes of a file are in (up to HeadBytes), with them and
// the size the file claims, before the rest is read; false stops the read.
using Admit = std::function<bool(const QByteArray& head, qint64 size)>;
constexpr qsizetype HeadBytes = qsizetype(256) << 10;

// An open file, closed with this.
struct OpenFile {
    int fd = -1;
    struct stat status {};
    OpenFile() = default;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Opens the file `written` names when it is a regular one. It is looked at
// before it is opened, and opened without waiting, so that neither a device
// nor a pipe without a writer can hold the program up.
bool OpenRegular(const std::string& written, OpenFile& file, std::string& error)
{
    if (PictureReadHook)
        PictureReadHook(written);
    const std::string path = Located(written, error);
    if (path.empty())
        return false;
    if (stat(path.c_str(), &file.status) != 0) {
        error = errno == ENOENT || errno == ENOTDIR ? NotFound : Fault(errno);
        return false;
    }
    if (S_ISDIR(file.status.st_mode)) {
        error = NotFound;
        return false;
    }
    if (!S_ISREG(file.status.st_mode)) {
        error = "not a regular file";
        return false;
    }
    file.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file.fd < 0) {
        error = errno == ENOENT ? NotFound : Fault(errno);
        return false;
    }
    if (fstat(file.fd, &file.status) != 0 || !S_ISREG(file.status.st_mode)) {  // swapped since it was looked at
        error = "not a regular file";
        return false;
    }
    // The kernel's files look regular, but reading some blocks, never ends or
    // takes what it reads away from others (/proc/kmsg).
    struct statfs system {};
    if (fstatfs(file.fd, &system) == 0 && (system.f_type == PROC_SUPER_MAGIC || system.f_type == SYSFS_MAGIC)) {
        error = "a file of the kernel's, not a picture";
        return false;
    }
    return true;
}

// Whether the file `written` names holds exactly `bytes` now. Read through a
// small buffer: a picture's worth of fresh memory costs more to fault in than
// to read and compare.
bool FileHolds(const std::string& written, const QByteArray& bytes)
{
    OpenFile file;
    std::string error;
    if (bytes.isEmpty() || !OpenRegular(written, file, error) || file.status.st_size != bytes.size())
        return false;
    std::vector<char> chunk(static_cast<std::size_t>(HeadBytes));
    qsizetype have = 0;
    for (;;) {
        const ssize_t got = read(file.fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 || have + got > bytes.size() ||
            std::memcmp(chunk.data(), bytes.constData() + have, std::size_t(got)))
            return false;
        if (got == 0)
            return have == bytes.size();
        have += got;
    }
}

// The whole file, when it is a regular one of at most MaxPictureFileBytes.
// `stamp`, when given, is set valid only where the file's status can tell a
// later change.
QByteArray ReadFileBytes(const std::string& written, std::string& error, Stamp* stamp = nullptr,
                         const Admit& admit = {})
{
    OpenFile file;
    if (!OpenRegular(written, file, error))
        return {};
    timespec readStart{};
    clock_gettime(CLOCK_REALTIME, &readStart);
    const int fd = file.fd;
    struct stat& status = file.status;
    const auto tooLarge = [&] {
        error = "larger than " + std::to_string(MaxPictureFileBytes >> 20) + " MiB, the most a picture file may be";
        return QByteArray();
    };
    if (status.st_size > MaxPictureFileBytes)
        return tooLarge();
    // One byte more than it says: a file that grows (or a size of 0 from a
    // kernel file) is read on until its end or the limit. Pages not yet read
    // into take no memory.
    QByteArray bytes(qsizetype(status.st_size) + 1, Qt::Uninitialized);
    qsizetype have = 0;
    bool admitted = !admit;
    for (;;) {
        if (have == bytes.size())
            bytes.resize(std::min<qsizetype>(MaxPictureFileBytes + 1, std::max<qsizetype>(have * 2, 1 << 16)));
        const qsizetype want = admitted ? bytes.size() - have : std::min(bytes.size() - have, HeadBytes - have);
        const ssize_t got = read(fd, bytes.data() + have, std::size_t(want));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // A device's file that waits for what it will hold: no picture.
            error = errno == EAGAIN ? "a file with nothing to read yet, not a picture" : Fault(errno);
            return {};
        }
        have += got;
        if (!admitted && (got == 0 || have >= HeadBytes)) {
            admitted = true;
            if (!admit(QByteArray::fromRawData(bytes.constData(), have), status.st_size))
                return {};
        }
        if (got == 0)
            break;
        if (have > MaxPictureFileBytes)
            return tooLarge();
    }
    bytes.resize(have);
    if (stamp) {
        // Unchanged while read, and changed last long enough before: any later
        // change gives it another change time.
        struct stat after {};
        *stamp = {};
        if (fstat(fd, &after) == 0 && Same(StampOf(status), StampOf(after)) && after.st_size == have &&
            Nanoseconds(after.st_ctim) + StampSlackMilliseconds * 1'000'000 < Nanoseconds(readStart))
            *stamp = StampOf(after);
    }
    return bytes;
}

// Whether `written` still names the file `stamp` was taken of, unchanged.
bool Unchanged(const std::string& written, const Stamp& stamp)
{
    std::string error;
    const std::string path = Located(written, error);
    struct stat status {};
    return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && Same(StampOf(status), stamp);
}

// Background decodes -----------------------------------------------------------

// Sizes read from the first bytes of a file, without a decoder (which would
// complain about the bytes not yet read).
struct Frame {
    QSize size;
    bool decodesSmall = false;
    qint64 coefficientBytes = 0;  // a progressive JPEG keeps every coefficient while it decodes
};

int Word(const QByteArray& b, qsizetype at, bool bigEndian)
{
    const auto u = [&](qsizetype k) { return int(static_cast<unsigned char>(b[k])); };
    return bigEndian ? u(at) << 8 | u(at + 1) : u(at) | u(at + 1) << 8;
}

std::optional<Frame> JpegFrame(const QByteArray& b)
{
    for (qsizetype at = 2; at + 4 <= b.size();) {
        if (static_cast<unsigned char>(b[at]) != 0xFF)
            return std::nullopt;
        const int marker = static_cast<unsigned char>(b[at + 1]);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // markers without a length
            at += 2;
            continue;
        }
        const int length = Word(b, at + 2, true);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (!frame) {
            at += 2 + length;
            continue;
        }
        if (at + 12 > b.size() || length < 8)
            return std::nullopt;
        Frame f;
        f.size = QSize(Word(b, at + 7, true), Word(b, at + 5, true));
        f.decodesSmall = true;
        const int components = static_cast<unsigned char>(b[at + 9]);
        if (marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE) {
            int hMax = 1, vMax = 1;
            for (int c = 0; c < components && at + 12 + 3 * c < b.size(); ++c) {
                const int sampling = static_cast<unsigned char>(b[at + 11 + 3 * c]);
                hMax = std::max(hMax, sampling >> 4);
                vMax = std::max(vMax, sampling & 15);
            }
            for (int c = 0; c < components && at + 12 + 3 * c < b.size(); ++c) {
                const int sampling = static_cast<unsigned char>(b[at + 11 + 3 * c]);
                const qint64 w = (qint64(f.size.width()) * std::max(1, sampling >> 4) / hMax + 7) / 8;
                const qint64 h = (qint64(f.size.height()) * std::max(1, sampling & 15) / vMax + 7) / 8;
                f.coefficientBytes += w * h * 64 * 2;
            }
        }
        return f;
    }
    return std::nullopt;
}

std::optional<Frame> FrameOf(const QByteArray& b)
{
    const auto starts = [&](const char* magic) { return b.startsWith(magic); };
    // Four bytes as a side, a negative one (a BMP stored top down) by its
    // length; what no int holds counts as unknown.
    const auto side = [&](qsizetype at, bool bigEndian) {
        const std::uint32_t high = std::uint32_t(Word(b, bigEndian ? at : at + 2, bigEndian));
        const std::uint32_t low = std::uint32_t(Word(b, bigEndian ? at + 2 : at, bigEndian));
        const qint64 v = std::abs(qint64(static_cast<std::int32_t>(high << 16 | low)));
        return v > 0 && v < (qint64(1) << 30) ? int(v) : -1;
    };
    if (b.size() >= 4 && starts("\xFF\xD8\xFF"))
        return JpegFrame(b);
    if (b.size() >= 24 && starts("\x89PNG\r\n\x1A\n"))
        return Frame{{side(16, true), side(20, true)}};
    if (b.size() >= 10 && (starts("GIF87a") || starts("GIF89a")))
        return Frame{GifScreen(b)};
    if (b.size() >= 26 && starts("BM"))
        return Frame{{side(18, false), side(22, false)}};
    if (b.size() >= 12 && starts("RIFF") && b.mid(8, 4) == "WEBP")
        return Frame{{}, true};
    return std::nullopt;
}

// About what a decode of such a file holds at its height: the file, the pixels
// decoded (a DCT-scaled JPEG or WebP near the size asked for, other formats
// whole), the scaled copy, a progressive JPEG's coefficients. What the header
// does not tell counts as the whole budget: such a decode runs alone.
qint64 DecodeMemory(const QByteArray& head, qint64 fileSize, QSize size, Use use)
{
    const std::optional<Frame> frame = FrameOf(head);
    if (!frame || (!frame->decodesSmall && !frame->size.isValid()))
        return DecodeMemoryBudget;
    const qint64 natural = frame->size.isValid() ? qint64(frame->size.width()) * frame->size.height() : 0;
    const qint64 asked = size.isValid() ? qint64(size.width()) * size.height() : natural;
    qint64 pixels = use == Use::Natural || !frame->decodesSmall ? natural : std::min(natural, asked * 64);
    if (!frame->size.isValid())
        pixels = asked * 64;  // WebP: the header read here gives no size
    return fileSize + frame->coefficientBytes + 4 * (pixels + asked);
}

// What the background decodes may hold at once; each waits for its share.
class MemoryBudget {
public:
    qint64 Take(qint64 bytes)
    {
        bytes = std::clamp<qint64>(bytes, 0, DecodeMemoryBudget);
        std::unique_lock<std::mutex> lock(mutex_);
        freed_.wait(lock, [&] { return used_ + bytes <= DecodeMemoryBudget; });
        used_ += bytes;
        return bytes;
    }
    void Give(qint64 bytes)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            used_ -= bytes;
        }
        freed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    qint64 used_ = 0;
};

MemoryBudget& Budget()
{
    static MemoryBudget budget;
    return budget;
}

// Threads for the decodes, started as work comes, one for each core this
// process may use (a process confined to two cores decodes two at a time).
// Where no thread can be had (a process or address-space limit), the work
// waits in the queue for whoever needs its result, and is run there.
class Workers {
public:
    // Queues `run`, at the front when `first`.
    void Post(std::function<void()> run, bool first)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (first)
                queue_.push_front(std::move(run));
            else
                queue_.push_back(std::move(run));
            if (qsizetype(queue_.size()) > idle_ && threads_ < cores_)
                StartThread();
        }
        wake_.notify_one();
    }
    // Whether some thread runs the queue.
    bool Running()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_ > 0;
    }
    // Until the queue is empty and no work runs, helping with what is queued.
    void Drain()
    {
        for (;;) {
            std::function<void()> run;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (queue_.empty()) {
                    settled_.wait(lock, [&] { return busy_ == 0 || !queue_.empty(); });
                    if (queue_.empty())
                        return;
                }
                run = std::move(queue_.front());
                queue_.pop_front();
            }
            run();
        }
    }

private:
    static int Cores()
    {
        cpu_set_t cores;
        CPU_ZERO(&cores);
        return sched_getaffinity(0, sizeof cores, &cores) == 0 ? std::max(1, CPU_COUNT(&cores)) : 1;
    }
    // With the lock held.
    void StartThread()
    {
        try {
            if (DecodeThreadStartHook && !DecodeThreadStartHook())
                throw std::system_error(EAGAIN, std::generic_category());
            std::thread([this] { Serve(); }).detach();
            ++threads_;
            ++idle_;
        } catch (const std::system_error& failure) {
            if (!told_)
                std::cerr << "velora: cannot start a thread to decode pictures (" << failure.code().message()
                          << "): " << (threads_ > 0 ? "decoding on the threads there are" : "decoding one at a time")
                          << '\n';
            told_ = true;
        }
    }
    void Serve()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !queue_.empty(); });
            std::function<void()> run = std::move(queue_.front());
            queue_.pop_front();
            --idle_;
            ++busy_;
            lock.unlock();
            run();
            run = {};  // what it holds goes before the next waits
            lock.lock();
            --busy_;
            ++idle_;
            settled_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, settled_;
    std::deque<std::function<void()>> queue_;
    const int cores_ = Cores();
    int threads_ = 0, idle_ = 0, busy_ = 0;
    bool told_ = false;
};

// Never deleted: its threads wait on it to the process's end.
Workers& DecodeWorkers()
{
    static Workers* workers = [] {
        qAddPostRoutine(&ForgetDecodedPictures);  // no decode outlives the application
        return new Workers;
    }();
    return *workers;
}

}  // namespace

// A decode for the workers, run by the first to take it up: a worker, or
// whoever needs its result before a worker began it.
class DecodeTask {
public:
    explicit DecodeTask(std::function<Decoded()> work) : work_(std::move(work)) {}

    // Runs the work here unless it was begun elsewhere.
    void Run()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (state_ != Queued)
                return;
            state_ = Running;
        }
        Decoded result = work_();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            result_ = std::move(result);
            work_ = {};
            state_ = Done;
        }
        finished_.notify_all();
    }
    bool Begun()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return state_ != Queued;
    }
    // Whether it has ended, waiting up to `wait` for that.
    bool Ended(std::chrono::milliseconds wait = {})
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return finished_.wait_for(lock, wait, [&] { return state_ == Done; });
    }
    // Its result: run here if not begun, else waited for. Once only.
    Decoded Take()
    {
        Run();
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [&] { return state_ == Done; });
        return std::move(result_);
    }

private:
    enum State { Queued, Running, Done };
    std::mutex mutex_;
    std::condition_variable finished_;
    State state_ = Queued;
    std::function<Decoded()> work_;
    Decoded result_;
};

namespace {

using Task = std::shared_ptr<DecodeTask>;

Task Post(std::function<Decoded()> work, bool first = false)
{
    auto task = std::make_shared<DecodeTask>(std::move(work));
    DecodeWorkers().Post([task] { task->Run(); }, first);
    return task;
}

// Waits for `task` while `wanted` holds, handling the window's events every
// frame or so meanwhile (all of them, or all but the user's input, which
// then waits in order), so that a slow disk never freezes the window. Work no
// thread can take is run here. False when `wanted` stopped the wait.
bool Await(DecodeTask& task, bool userInput, const std::function<bool()>& wanted = {})
{
    if (!DecodeWorkers().Running())
        task.Run();
    while (!task.Ended(std::chrono::milliseconds(12))) {
        if (userInput)
            DoEvents();
        else
            DoEventsExceptInput();
        if (wanted && !wanted())
            return false;
    }
    return true;
}

// Pictures whose bytes ended a decoder, by file and status: asked for again
// unchanged (a page shown again, a name chosen again), they are not decoded
// again. Used by the decode threads.
class Fatal {
public:
    std::optional<std::string> Find(const std::string& path, const Stamp& stamp)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry& e : entries_) {
            if (e.path == path && Same(e.stamp, stamp))
                return e.why;
        }
        return std::nullopt;
    }
    void Add(const std::string& path, const Stamp& stamp, const std::string& why)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (entries_.size() >= 256)
            entries_.erase(entries_.begin());
        entries_.push_back({path, stamp, why});
    }

private:
    struct Entry {
        std::string path;
        Stamp stamp;
        std::string why;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

Fatal& FatalPictures()
{
    static Fatal fatal;
    return fatal;
}

// The bytes of the file `path` names, read with `stamp`, decoded apart.
decoder::Result Decode(const std::string& path, const Stamp& stamp, const QByteArray& bytes,
                       const decoder::Request& request)
{
    decoder::Result result;
    if (std::optional<std::string> why = FatalPictures().Find(path, stamp)) {
        result.error = *why;
        return result;
    }
    bool fatal = false;
    result = DecodeApart(bytes, request, fatal);
    if (fatal && stamp.valid)
        FatalPictures().Add(path, stamp, result.error);
    return result;
}

// `dropped`, when given, makes this a decode ahead: it waits for its share of
// the memory budget, and gives up when dropped meanwhile.
Decoded ReadPicture(const std::string& path, QSize size, Use use, bool keepBytes,
                    const std::atomic<bool>* dropped = nullptr)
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
                share.bytes = Budget().Take(DecodeMemory(head, fileSize, size, use));
                return !*dropped;
            };
        }
        Stamp stamp;
        QByteArray bytes = ReadFileBytes(path, result.error, &stamp, admit);
        if (!result.error.empty() || (dropped && *dropped))
            return result;
        result = Decoded(Decode(path, stamp, bytes, {use, size}));
        result.stamp = stamp;
        if (keepBytes && result.error.empty())
            result.bytes = std::move(bytes);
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

// Thumbnails shown before, by path and size, the most recently shown first.
// Used by the main thread only.
class ThumbnailCache {
public:
    // The thumbnail kept for `path` at `size` while its file is unchanged.
    std::optional<Picture> Find(const std::string& path, QSize size)
    {
        const auto it = Locate(path, size);
        if (it == kept_.end())
            return std::nullopt;
        if (!Unchanged(path, it->stamp)) {
            Erase(it);
            return std::nullopt;
        }
        kept_.splice(kept_.begin(), kept_, it);
        return it->picture;
    }
    void Add(const std::string& path, QSize size, const Stamp& stamp, const Picture& picture)
    {
        const qint64 bytes = qint64(picture.Pixels().width()) * picture.Pixels().height() * 4;
        if (!stamp.valid || bytes > MaxKeptThumbnailBytes)
            return;
        if (const auto it = Locate(path, size); it != kept_.end())
            Erase(it);
        kept_.push_front({path, size, stamp, picture, bytes});
        total_ += bytes;
        while (total_ > MaxKeptThumbnailBytes)
            Erase(std::prev(kept_.end()));
    }
    void Clear()
    {
        kept_.clear();
        total_ = 0;
    }

private:
    struct Entry {
        std::string path;
        QSize size;
        Stamp stamp;
        Picture picture;
        qint64 bytes;
    };
    std::list<Entry>::iterator Locate(const std::string& path, QSize size)
    {
        return std::find_if(kept_.begin(), kept_.end(),
                            [&](const Entry& e) { return e.size == size && e.path == path; });
    }
    void Erase(std::list<Entry>::iterator it)
    {
        total_ -= it->bytes;
        kept_.erase(it);
    }
    std::list<Entry> kept_;
    qint64 total_ = 0;
};

ThumbnailCache& Thumbnails()
{
    static ThumbnailCache cache;
    return cache;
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
};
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
    Decoded decoded;
    try {
        // On a decode thread: the window repaints while a large picture is decoded.
        const Task task = Post(
            [&] {
                return Decoded(Decode(d.path, {}, d.bytes, {Use::Natural, {}, maxPixels}));
            },
            true);
        Await(*task, false);
        decoded = task->Take();
        if (decoded.error.empty() && decoded.image.size() != d.natural)
            ComplainReduced(d.path, d.natural, decoded.image.size(), maxPixels);
        Warn(d.path, decoded.warning);
        if (decoded.error.empty())
            return QPixmap::fromImage(std::move(decoded.image));
    } catch (const std::bad_alloc&) {
        decoded.error = "not enough memory";
    }
    Complain(d.path, decoded.error);
    return {};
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
    // when the file holds the bytes it was decoded from. Reading it is work
    // for a decode thread too, while the window repaints.
    const Task task = Post(
        [path, viewSize, earlier, shownBytes] {
            if (earlier) {
                Decoded decoded = earlier->Take();
                if (decoded.error.empty() && FileHolds(path, decoded.bytes))
                    return decoded;
            } else if (FileHolds(path, shownBytes)) {
                Decoded same;
                same.asShown = true;
                return same;
            }
            return ReadPicture(path, viewSize, Use::View, true);
        },
        true);
    Await(*task, false);
    Decoded decoded = task->Take();
    Picture picture = decoded.asShown ? ahead->shown : ShownPicture(path, std::move(decoded));
    if (!picture.isNull()) {
        // Kept as a candidate until the next prefetch: the previous name is the
        // next one's neighbour.
        std::vector<Ahead>& table = AheadTable();
        if (table.size() >= MostAhead)
            table.erase(table.begin());
        Ahead shown;
        shown.path = path;
        shown.size = viewSize;
        shown.shown = picture;
        table.push_back(std::move(shown));
    }
    return picture;
}

bool ProbePicture(const std::string& path, PictureProbe& out, std::string& error)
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
        std::string exact = path;
        if (exact.front() != '/')
            std::replace(exact.begin(), exact.end(), '\\', '/');
        out.caseOnly = out.resolved != exact;
        const QByteArray bytes = ReadFileBytes(out.resolved, error);
        if (!error.empty())
            return false;
        decoder::Result probe = Decode(out.resolved, {}, bytes, {Use::Probe, {}, MaxShownPixels});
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

void PrefetchPictures(const std::vector<std::string>& paths, QSize viewSize)
{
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
        ahead.decode = Post([path, viewSize, dropped = ahead.dropped] {
            return *dropped ? Decoded{} : ReadPicture(path, viewSize, Use::View, true, dropped.get());
        });
        kept.push_back(std::move(ahead));
    }
    for (Ahead& gone : table)
        *gone.dropped = true;  // those not begun end at once; those under way are let finish
    table = std::move(kept);
}

void WaitForPrefetches()
{
    DecodeWorkers().Drain();
}

void ForgetDecodedPictures()
{
    for (Ahead& ahead : AheadTable())
        *ahead.dropped = true;
    WaitForPrefetches();
    AheadTable().clear();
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
