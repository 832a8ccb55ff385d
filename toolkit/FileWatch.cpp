#include "toolkit/FileWatch.h"

#include "toolkit/PicturePath.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <linux/magic.h>
#include <map>
#include <mutex>
#include <utility>

namespace toolkit::pictures {

namespace {

// Every change to the file's bytes or status, and its name going away.
constexpr uint32_t FileMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF;
// Another file taking its name: created, renamed over it, or it renamed away.
constexpr uint32_t FolderMask = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_MOVE_SELF | IN_DELETE_SELF;

// File systems whose files change where this kernel does not see it (another
// machine, a FUSE daemon, the host of a 9p share): a watch there says nothing
// about a change, so their files are compared byte for byte.
bool WatchesMissChanges(const std::string& path)
{
    if (UntrustedFileSystemHook && UntrustedFileSystemHook(path))
        return true;
    struct statfs system {};
    if (statfs(path.c_str(), &system) != 0)
        return true;
    switch (static_cast<unsigned long>(system.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE
    case V9FS_MAGIC:
    case CEPH_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
    case CODA_SUPER_MAGIC:
    case NCP_SUPER_MAGIC:
    case 0x7461636F:  // OCFS2, shared between machines
    case 0x01161970:  // GFS2, likewise
        return true;
    default:
        return false;
    }
}

// The process's one inotify instance, shared by every watch: the count of the
// changes seen for each file, and for each name in a folder, while watched.
class Watches {
public:
    // The watch descriptor for `path`, -1 where none could be set.
    int Add(const std::string& path, uint32_t mask, const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (fd_ == -2)
            fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0)
            return -1;
        const int wd = inotify_add_watch(fd_, path.c_str(), mask);
        if (wd < 0)
            return -1;  // the kernel's limits, or no such file any more
        ++users_[wd];
        ++counts_[{wd, name}].users;
        return wd;
    }
    void Remove(int wd, const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto count = counts_.find({wd, name});
        if (count != counts_.end() && --count->second.users == 0)
            counts_.erase(count);
        const auto users = users_.find(wd);
        if (users != users_.end() && --users->second == 0) {
            inotify_rm_watch(fd_, wd);
            users_.erase(users);
        }
    }
    // The changes counted so far for the file and its name, events lost
    // included: unchanged between two calls only when nothing happened.
    uint64_t Changes(int file, int folder, const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Drain();
        uint64_t changes = lost_;
        for (const auto& key : {std::pair<int, std::string>{file, {}}, std::pair<int, std::string>{folder, name}})
            if (const auto count = counts_.find(key); count != counts_.end())
                changes += count->second.changes;
        return changes;
    }

private:
    struct Count {
        int users = 0;
        uint64_t changes = 0;
    };
    // Reads the events queued; with the lock held.
    void Drain()
    {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = read(fd_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    ++lost_;
                    continue;
                }
                if (event->len)  // a name in a folder: that name alone
                    CountName(event->wd, event->name);
                else  // the file or the folder itself, or its watch gone: all of it
                    for (auto it = counts_.lower_bound({event->wd, {}});
                         it != counts_.end() && it->first.first == event->wd; ++it)
                        ++it->second.changes;
                if (event->mask & IN_IGNORED)
                    users_.erase(event->wd);  // the kernel removed it: never removed again
            }
        }
    }
    void CountName(int wd, const char* name)
    {
        if (const auto count = counts_.find({wd, name}); count != counts_.end())
            ++count->second.changes;
    }

    std::mutex mutex_;
    int fd_ = -2;  // not opened yet
    std::map<int, int> users_;
    std::map<std::pair<int, std::string>, Count> counts_;
    uint64_t lost_ = 0;  // queue overflows: every change since may be unseen
};

// Never deleted: watches may end on decode threads up to the process's end.
Watches& TheWatches()
{
    static Watches* watches = new Watches;
    return *watches;
}

}  // namespace

FileWatch::~FileWatch()
{
    if (file_ >= 0)
        TheWatches().Remove(file_, {});
    if (folder_ >= 0)
        TheWatches().Remove(folder_, name_);
}

// A file renamed over the watched one changes the old one's link count, seen
// on the file; its name in the folder is watched besides, so that a name that
// finds another file counts whatever the kernel says of the old one. Writes
// through a shared mapping raise no event: their change of the modification
// time tells them, which Vouches compares.
void FileWatch::Begin(const std::string& path)
{
    path_ = path;
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name_ = slash == std::string::npos ? path : path.substr(slash + 1);
    file_ = TheWatches().Add(path, FileMask, {});
    folder_ = TheWatches().Add(folder, FolderMask | IN_ONLYDIR, name_);
    trusted_ = file_ >= 0 && folder_ >= 0 && !WatchesMissChanges(path);
    seen_ = TheWatches().Changes(file_, folder_, name_);
}

void FileWatch::Read(const Stamp& stamp)
{
    read_ = stamp;
    changedBeforeRead_ = trusted_ && TheWatches().Changes(file_, folder_, name_) != seen_;
}

bool FileWatch::Vouches(const Stamp& now) const
{
    return trusted_ && Same(read_, now) && TheWatches().Changes(file_, folder_, name_) == seen_;
}

// The written name must be the path watched as it stands: a name found by
// ignoring letter case could find another file now, which only a new search
// of its folder tells.
bool FileWatch::VouchesNow(const std::string& written) const
{
    struct stat status {};
    return trusted_ && WithSlashes(written) == path_ && stat(path_.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           Vouches(StampOf(status));
}

}  // namespace toolkit::pictures
