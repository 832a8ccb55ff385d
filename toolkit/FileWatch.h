// Knowing a picture file unchanged since it was read, without reading it
// again: a kernel watch (inotify) on the file, and on its name in its folder,
// set before the file is opened.
#pragma once

#include "toolkit/PictureFile.h"

#include <cstdint>
#include <functional>
#include <string>

namespace toolkit::pictures {

class FileWatch {
public:
    FileWatch() = default;
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Watches the file `path` names from now on: call before opening it.
    void Begin(const std::string& path);
    // What the file's status said once it had been read, under the watch.
    void Read(const Stamp& stamp);
    // Whether the file, now of status `now`, is the one read, with no change
    // seen since Begin. False wherever the watch cannot tell: not set (the
    // kernel's limits), events lost, a file system whose changes it may miss.
    bool Vouches(const Stamp& now) const;
    // Vouches for the file `written` names now, from its status alone, where
    // that is the file watched under its own name: no folder is searched for
    // it, no file opened. False wherever more is needed to tell.
    bool VouchesNow(const std::string& written) const;
    // Whether the watch saw a change before Read: the file may have changed
    // while a decoder read it for itself.
    bool ChangedBeforeRead() const { return changedBeforeRead_; }

private:
    int file_ = -1, folder_ = -1;  // watch descriptors, -1 for none
    std::string path_;             // the file watched
    std::string name_;             // its name in its folder
    uint64_t seen_ = 0;            // the changes counted for both when set
    bool trusted_ = false;
    bool changedBeforeRead_ = false;
    Stamp read_;
};

// Tests make a file's file system one whose changes a watch may miss: true
// from it for `path` means the file is compared byte for byte.
inline std::function<bool(const std::string& path)> UntrustedFileSystemHook;

}  // namespace toolkit::pictures
