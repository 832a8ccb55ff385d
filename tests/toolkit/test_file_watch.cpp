// The file watch vouches for a file only while nothing has touched it since it
// was set: told by the kernel's events, not by times, which file systems keep
// coarser than a write takes (the status given to it here never moves).
#include "tests/toolkit/PictureFixtures.h"
#include "toolkit/FileWatch.h"

#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <vector>

using fixtures::Scratch;
using toolkit::pictures::FileWatch;
using toolkit::pictures::Stamp;

namespace {

// Takes identity, size and both times from stat, which follows symbolic links; a path it cannot
// reach gives a default Stamp.
Stamp StampOf(const char* path)
{
    struct stat status {};
    if (stat(path, &status) != 0)
        return {};
    return {status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim, true};
}

// One thing done to the watched file. change returns whether its own calls succeeded, so a step
// that failed cannot pass for one the watch missed; vouched is the answer expected where watches
// are trusted.
struct Row {
    const char* name;
    std::function<bool(const Scratch&)> change;
    bool vouched;
};

// The paths are relative, so a change may run only while a Scratch has made its directory the
// current one. The table is built afresh for the data and for each test, which find a row by its
// index: the order must not depend on anything that varies.
std::vector<Row> Rows()
{
    return {
        {"nothing", [](const Scratch&) { return true; }, true},
        {"read", [](const Scratch&) { return QFile("sub/a.bmp").open(QIODevice::ReadOnly); }, true},
        {"another file in its folder written",
         [](const Scratch& s) {
             s.Write("sub/b.bmp", "other");
             return true;
         },
         true},
        {"written in place",
         [](const Scratch&) {
             // Opened without Truncate, so one byte is replaced and the size stays 13. The write
             // is flushed when file is destroyed on return, before the watch is asked.
             QFile file("sub/a.bmp");
             return file.open(QIODevice::ReadWrite) && file.write("X") == 1;
         },
         false},
        {"truncated", [](const Scratch&) { return truncate("sub/a.bmp", 1) == 0; }, false},
        {"touched", [](const Scratch&) { return utimensat(AT_FDCWD, "sub/a.bmp", nullptr, 0) == 0; }, false},
        {"made read-only", [](const Scratch&) { return chmod("sub/a.bmp", 0400) == 0; }, false},
        {"another file renamed over it",
         [](const Scratch& s) {
             s.Write("sub/new.bmp", "bytes");
             return std::rename("sub/new.bmp", "sub/a.bmp") == 0;
         },
         false},
        {"renamed away and back",
         [](const Scratch&) {
             // Ends with the same file under the same name and the same bytes, so only the events
             // in between can tell.
             return std::rename("sub/a.bmp", "sub/b.bmp") == 0 && std::rename("sub/b.bmp", "sub/a.bmp") == 0;
         },
         false},
        {"a hard link to it removed",
         [](const Scratch&) { return link("sub/a.bmp", "sub/b.bmp") == 0 && unlink("sub/b.bmp") == 0; }, false},
        {"its folder renamed", [](const Scratch&) { return std::rename("sub", "moved") == 0; }, false},
    };
}

}  // namespace

class TestFileWatch : public QObject {
    Q_OBJECT

private slots:
    void vouchesOnlyForAFileUntouched_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("untrusted");
        const std::vector<Row> rows = Rows();
        for (int k = 0; k < int(rows.size()); ++k) {
            // Each change runs twice under the same index k, the second time with the file system
            // reported as one watches may miss.
            QTest::addRow("%s", rows[std::size_t(k)].name) << k << false;
            QTest::addRow("%s, on a file system watches may miss", rows[std::size_t(k)].name) << k << true;
        }
    }
    void vouchesOnlyForAFileUntouched()
    {
        QFETCH(int, row);
        QFETCH(bool, untrusted);
        const Row r = Rows()[std::size_t(row)];
        Scratch scratch;
        scratch.Write("sub/a.bmp", "picture bytes");
        // Set only around Begin: the refusal expected later must come from what Begin learned
        // here. Clearing it before the first QVERIFY, which returns on failure, keeps it from
        // leaking into later rows.
        if (untrusted)
            toolkit::pictures::UntrustedFileSystemHook = [](const std::string&) { return true; };
        FileWatch watch;
        watch.Begin("sub/a.bmp");
        toolkit::pictures::UntrustedFileSystemHook = {};
        // Taken before the change and used for both Read and Vouches, so comparing stamps cannot
        // reveal the change.
        const Stamp read = StampOf("sub/a.bmp");
        watch.Read(read);
        QVERIFY(r.change(scratch));
        // Untrusted rows expect false whatever the change: "nothing" gives true && !true, which is
        // false, while trusted it gives true.
        QCOMPARE(watch.Vouches(read), r.vouched && !untrusted);
    }

    // Nor for another file, or one read without the watch.
    void vouchesOnlyForTheFileRead()
    {
        Scratch scratch;
        scratch.Write("a.bmp", "picture bytes");
        scratch.Write("b.bmp", "other bytes");
        FileWatch watch, unread;
        watch.Begin("a.bmp");
        watch.Read(StampOf("a.bmp"));
        QVERIFY(watch.Vouches(StampOf("a.bmp")));
        QVERIFY(!watch.Vouches(StampOf("b.bmp")));
        QVERIFY(!unread.Vouches(StampOf("a.bmp")));
        FileWatch missing;
        // There is no file to watch here, so the valid stamp of another file given to Read must
        // not make it vouch.
        missing.Begin("none.bmp");
        missing.Read(StampOf("a.bmp"));
        QVERIFY(!missing.Vouches(StampOf("a.bmp")));
    }

    // Watches of one file end apart: one gone, the other still sees changes.
    void watchesOfOneFileAreApart()
    {
        Scratch scratch;
        scratch.Write("a.bmp", "picture bytes");
        const Stamp read = StampOf("a.bmp");
        FileWatch kept;
        kept.Begin("a.bmp");
        kept.Read(read);
        {
            // Destroyed at the end of this block while kept still watches the same file; if both
            // rested on one kernel watch, ending it here would leave kept blind.
            FileWatch gone;
            gone.Begin("a.bmp");
            gone.Read(read);
        }
        // The end of the other watch must not count as a change to the file either.
        QVERIFY(kept.Vouches(read));
        // Null times set both to the current time and leave the bytes alone, which is still a
        // change kept has to see.
        QVERIFY(utimensat(AT_FDCWD, "a.bmp", nullptr, 0) == 0);
        QVERIFY(!kept.Vouches(read));
    }
};

QTEST_GUILESS_MAIN(TestFileWatch)
#include "test_file_watch.moc"
