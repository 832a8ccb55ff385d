#include "toolkit/PictureFile.h"

#include "toolkit/FileWatch.h"
#include "toolkit/PicturePath.h"
#include "toolkit/Pictures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <system_error>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/magic.h>
#include <vector>

namespace toolkit::pictures {

namespace {

qint64 Nanoseconds(const timespec& t)
{
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::string TooLarge()
{
    return "larger than " + std::to_string(MaxPictureFileBytes >> 20) + " MiB, the most a picture file may be";
}

// `stamp` of a file read from `readStart` on, valid only when the file last
// changed long enough before: any later change gives it another change time.
Stamp Lasting(const Stamp& stamp, const timespec& readStart)
{
    return Nanoseconds(stamp.changed) + StampSlackMilliseconds * 1'000'000 < Nanoseconds(readStart) ? stamp : Stamp{};
}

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
// nor a pipe without a writer can hold the program up. `watch`, when given,
// is set before it is opened: a change from then on is seen.
bool OpenRegular(const std::string& written, OpenFile& file, std::string& error, FileWatch* watch = nullptr)
{
    if (PictureReadHook)
        PictureReadHook(written);
    const std::string path = Located(written, error);
    if (path.empty())
        return false;
    if (watch)
        watch->Begin(path);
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

}  // namespace

std::string Fault(int error)
{
    return std::generic_category().message(error);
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

// Whether the file `written` names holds exactly `bytes` now. Still a regular
// file of that size, it is not read where a watch vouches for it: a photo's
// compare took milliseconds of every choice. Else it is read through a small
// buffer: a picture's worth of fresh memory costs more to fault in than to
// read and compare.
bool FileHolds(const std::string& written, const QByteArray& bytes, const FileWatch* watch)
{
    OpenFile file;
    std::string error;
    if (bytes.isEmpty() || !OpenRegular(written, file, error) || file.status.st_size != bytes.size())
        return false;
    if (watch && watch->Vouches(StampOf(file.status)))
        return true;
    // Changed while the decoder read the file itself: bytes read apart that
    // match the file now say nothing of what it decoded.
    if (watch && watch->ChangedBeforeRead())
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
QByteArray ReadFileBytes(const std::string& written, std::string& error, Stamp* stamp, const Admit& admit,
                         FileWatch* watch)
{
    OpenFile file;
    if (!OpenRegular(written, file, error, watch))
        return {};
    timespec readStart{};
    clock_gettime(CLOCK_REALTIME, &readStart);
    const int fd = file.fd;
    struct stat& status = file.status;
    const auto tooLarge = [&] {
        error = TooLarge();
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
    if (stamp || watch) {
        // Unchanged while read, and for `stamp` changed last long enough
        // before: any later change gives it another change time. The watch
        // sees every change after it was set, however coarse the times.
        struct stat after {};
        const bool steady = fstat(fd, &after) == 0 && Same(StampOf(status), StampOf(after)) && after.st_size == have;
        if (watch && steady)
            watch->Read(StampOf(after));
        if (stamp)
            *stamp = steady ? Lasting(StampOf(after), readStart) : Stamp{};
    }
    return bytes;
}

OpenedPicture::~OpenedPicture()
{
    if (fd >= 0)
        close(fd);
}

bool OpenPicture(const std::string& written, OpenedPicture& file, std::string& error, const Admit& admit,
                 FileWatch* watch)
{
    OpenFile open;
    if (!OpenRegular(written, open, error, watch))
        return false;
    clock_gettime(CLOCK_REALTIME, &file.openedAt);
    if (open.status.st_size > MaxPictureFileBytes) {
        error = TooLarge();
        return false;
    }
    file.size = open.status.st_size;
    file.opened = StampOf(open.status);
    file.stamp = Lasting(file.opened, file.openedAt);
    std::swap(file.fd, open.fd);
    if (!admit)
        return true;
    QByteArray head(std::min<qsizetype>(HeadBytes, qsizetype(file.size)), Qt::Uninitialized);
    const ssize_t got = pread(file.fd, head.data(), std::size_t(head.size()), 0);
    if (got < 0) {
        error = Fault(errno);
        return false;
    }
    head.resize(got);
    return admit(head, file.size);
}

QByteArray ReadOpened(const OpenedPicture& file, std::string& error)
{
    QByteArray bytes(qsizetype(file.size), Qt::Uninitialized);
    qsizetype have = 0;
    while (have < bytes.size()) {
        const ssize_t got = pread(file.fd, bytes.data() + have, std::size_t(bytes.size() - have), off_t(have));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            error = got < 0 ? Fault(errno) : "the file became shorter while it was read";
            return {};
        }
        have += got;
    }
    return bytes;
}

Stamp ReadStamp(const OpenedPicture& file, FileWatch* watch)
{
    struct stat after {};
    if (fstat(file.fd, &after) != 0 || !Same(file.opened, StampOf(after)))
        return {};
    if (watch)
        watch->Read(StampOf(after));
    return file.stamp;
}

// Whether `written` still names the file `stamp` was taken of, unchanged.
bool Unchanged(const std::string& written, const Stamp& stamp)
{
    std::string error;
    const std::string path = Located(written, error);
    struct stat status {};
    return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && Same(StampOf(status), stamp);
}

}  // namespace toolkit::pictures
