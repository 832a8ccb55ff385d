// A picture file read as the program reads it: only a regular file, opened
// without waiting, within the size a picture may have, with the status that
// tells a later change.
#pragma once

#include <QByteArray>

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <functional>
#include <string>

namespace toolkit::pictures {

class FileWatch;  // FileWatch.h

// The system's words for an errno.
std::string Fault(int error);

// What a file's status said when it was read, for knowing it unchanged.
struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{}, changed{};
    bool valid = false;  // false: the file might have changed unseen
};
bool Same(const Stamp& a, const Stamp& b);
Stamp StampOf(const struct stat& status);

// Called once the first bytes of a file are in (up to HeadBytes), with them and
// the size the file claims, before the rest is read; false stops the read.
using Admit = std::function<bool(const QByteArray& head, qint64 size)>;
inline constexpr qsizetype HeadBytes = qsizetype(256) << 10;

// The whole file `written` names, when it is a regular one of at most
// MaxPictureFileBytes; empty, with `error` set, otherwise. `stamp`, when
// given, is set valid only where the file's status can tell a later change.
// `watch`, when given, is set on the file before it is opened.
QByteArray ReadFileBytes(const std::string& written, std::string& error, Stamp* stamp = nullptr,
                         const Admit& admit = {}, FileWatch* watch = nullptr);

// A picture file open for a decoder to map and read itself, so that its bytes
// are in memory once, as the system's cache of the file, not copied for each
// decode: a regular file of at most MaxPictureFileBytes, with its first bytes
// admitted. Closed with this.
struct OpenedPicture {
    int fd = -1;
    qint64 size = 0;  // as its status says when opened
    Stamp stamp;      // as ReadFileBytes would give one read then
    Stamp opened;     // its status when opened
    timespec openedAt{};
    OpenedPicture() = default;
    OpenedPicture(const OpenedPicture&) = delete;
    OpenedPicture& operator=(const OpenedPicture&) = delete;
    ~OpenedPicture();
};
// False, with `error` set, where ReadFileBytes would give no bytes. `watch`,
// when given, is set on the file before it is opened.
bool OpenPicture(const std::string& written, OpenedPicture& file, std::string& error, const Admit& admit = {},
                 FileWatch* watch = nullptr);
// The file's bytes, read now; empty, with `error` set, when it no longer has
// the size it had when opened.
QByteArray ReadOpened(const OpenedPicture& file, std::string& error);
// Once it has been read: its stamp as ReadFileBytes gives one, valid only when
// the file stayed as it was opened; the watch is told of the read then.
Stamp ReadStamp(const OpenedPicture& file, FileWatch* watch = nullptr);

// Whether the file `written` names holds exactly `bytes` now: known without
// reading it where `watch`, set when they were read, vouches for it.
bool FileHolds(const std::string& written, const QByteArray& bytes, const FileWatch* watch = nullptr);

// Whether `written` still names the file `stamp` was taken of, unchanged.
bool Unchanged(const std::string& written, const Stamp& stamp);

}  // namespace toolkit::pictures
