// Pictures decoded ahead of a choice and thumbnails kept for a page seen again:
// what is shown is always the file as it is when it is shown, as if nothing had
// been decoded before.
#include "tests/toolkit/PictureFixtures.h"
#include "toolkit/FileWatch.h"
#include "toolkit/Pictures.h"

#include <QDir>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

using fixtures::Scratch;
using fixtures::StderrLines;
using toolkit::Picture;

namespace {

const QSize ViewSize(40, 30);
const QRgb Red = qRgb(220, 20, 20), Blue = qRgb(20, 20, 220);

// A BMP of one colour: the same number of bytes whatever the colour.
QByteArray Bmp(QRgb colour, QSize size = {8, 6})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return fixtures::Encoded(image, "BMP", -1);
}

// Bytes this process has read from files so far, on every thread.
qint64 BytesRead()
{
    std::ifstream io("/proc/self/io");
    for (std::string line; std::getline(io, line);)
        if (line.rfind("rchar:", 0) == 0)
            return std::stoll(line.substr(6));
    return -1;
}

// Files on a file system whose changes a watch may miss (a network share, FUSE),
// while it lives: they are compared byte for byte.
class Untrusted {
public:
    explicit Untrusted(bool on)
    {
        if (on)
            toolkit::pictures::UntrustedFileSystemHook = [](const std::string&) { return true; };
    }
    ~Untrusted()
    {
        toolkit::WaitForPrefetches();
        toolkit::pictures::UntrustedFileSystemHook = {};
    }
    Untrusted(const Untrusted&) = delete;
    Untrusted& operator=(const Untrusted&) = delete;
};

// What happens to "a.bmp" between two showings.
using Change = std::function<bool(const Scratch&)>;

struct ChangeRow {
    const char* name;
    Change change;
    std::optional<QRgb> shown;  // nothing: no picture
};

std::vector<ChangeRow> Changes()
{
    return {
        {"unchanged", [](const Scratch&) { return true; }, Red},
        {"rewritten in place, size and times kept",
         [](const Scratch& s) { return fixtures::RewriteKeepingTimes(s.Dir() + "/a.bmp", Bmp(Blue)); }, Blue},
        {"replaced by another file",
         [](const Scratch& s) {
             s.Write("new.bmp", Bmp(Blue));
             return std::rename("new.bmp", "a.bmp") == 0;
         },
         Blue},
        {"removed", [](const Scratch&) { return std::remove("a.bmp") == 0; }, std::nullopt},
        {"no picture any more, size and times kept",
         [](const Scratch& s) {
             return fixtures::RewriteKeepingTimes(s.Dir() + "/a.bmp", QByteArray(Bmp(Blue).size(), 'x'));
         },
         std::nullopt},
        {"a pipe now", [](const Scratch&) { return std::remove("a.bmp") == 0 && mkfifo("a.bmp", 0600) == 0; },
         std::nullopt},
    };
}

bool Shows(const Picture& picture, std::optional<QRgb> colour)
{
    if (!colour)
        return picture.isNull();
    return !picture.isNull() && fixtures::MeanNear(picture.toImage().convertToFormat(QImage::Format_RGB32),
                                                   picture.toImage().rect(), *colour);
}

}  // namespace

class TestPictureReuse : public QObject {
    Q_OBJECT

private slots:
    void init() { toolkit::ForgetDecodedPictures(); }
    void cleanup()
    {
        toolkit::ForgetDecodedPictures();
        toolkit::StampSlackMilliseconds = 3000;
    }

    // A choice shows the file's bytes at that moment, the same picture and the
    // same stderr lines as a choice with nothing decoded before, whether its
    // picture was decoded ahead, is still being decoded, or was shown last;
    // told by the file watch, or where watches may miss changes by a compare.
    void choiceShowsTheFileAsItIsNow_data()
    {
        QTest::addColumn<QString>("ahead");
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("untrusted");
        const std::vector<ChangeRow> changes = Changes();
        for (const bool untrusted : {false, true})
            for (const char* ahead : {"decoded ahead", "still decoding", "shown before"})
                for (int k = 0; k < int(changes.size()); ++k)
                    QTest::addRow("%s, %s, %s", untrusted ? "compared" : "watched", ahead, changes[std::size_t(k)].name)
                        << QString(ahead) << k << untrusted;
    }
    void choiceShowsTheFileAsItIsNow()
    {
        QFETCH(QString, ahead);
        QFETCH(int, change);
        QFETCH(bool, untrusted);
        const ChangeRow row = Changes()[std::size_t(change)];
        Scratch scratch;
        const Untrusted files(untrusted);
        scratch.Write("a.bmp", Bmp(Red));
        Picture before;
        if (ahead == "shown before") {
            before = toolkit::LoadPictureKeepingBytes("a.bmp", ViewSize);
            QVERIFY(Shows(before, Red));
        } else {
            toolkit::PrefetchPictures({"a.bmp"}, ViewSize);
            if (ahead == "decoded ahead")
                toolkit::WaitForPrefetches();
        }
        QVERIFY(row.change(scratch));

        QStringList lines, freshLines;
        Picture shown, fresh;
        {
            StderrLines err;
            shown = toolkit::LoadPictureKeepingBytes("a.bmp", ViewSize);
            lines = err.Lines();
        }
        toolkit::ForgetDecodedPictures();
        {
            StderrLines err;
            fresh = toolkit::LoadPictureKeepingBytes("a.bmp", ViewSize);
            freshLines = err.Lines();
        }
        QVERIFY(Shows(shown, row.shown));
        QCOMPARE(shown.toImage(), fresh.toImage());
        QCOMPARE(shown.size(), fresh.size());
        QCOMPARE(lines, freshLines);
        QCOMPARE(lines.size(), row.shown ? 0 : 1);
        if (ahead == "shown before" && row.shown == Red)
            QCOMPARE(shown.cacheKey(), before.cacheKey());  // the same bytes: the same picture, not decoded again
        // The enlarged window decodes from the bytes kept: the file's at the choice.
        if (row.shown)
            QVERIFY(fixtures::MeanNear(shown.NaturalPixels().toImage().convertToFormat(QImage::Format_RGB32),
                                       QRect(0, 0, 8, 6), *row.shown));
    }

    // A choice of a file unchanged since its picture was decoded does not read
    // it again where the watch set before it was read saw nothing; a file
    // touched, or on a file system whose changes a watch may miss, is read
    // and compared, and shows the same picture all the same.
    void unchangedFileIsNotReadAgain_data()
    {
        QTest::addColumn<QString>("ahead");
        QTest::addColumn<bool>("touched");
        QTest::addColumn<bool>("untrusted");
        QTest::addColumn<bool>("read");
        for (const char* ahead : {"decoded ahead", "shown before"}) {
            QTest::addRow("%s, unchanged", ahead) << QString(ahead) << false << false << false;
            QTest::addRow("%s, touched", ahead) << QString(ahead) << true << false << true;
            QTest::addRow("%s, unchanged, watches untrusted", ahead) << QString(ahead) << false << true << true;
        }
    }
    void unchangedFileIsNotReadAgain()
    {
        QFETCH(QString, ahead);
        QFETCH(bool, touched);
        QFETCH(bool, untrusted);
        QFETCH(bool, read);
        Scratch scratch;
        const QByteArray bytes = Bmp(Red, {1024, 768});  // 3 MB
        scratch.Write("a.bmp", bytes);
        const Untrusted files(untrusted);
        Picture before;
        if (ahead == "shown before") {
            before = toolkit::LoadPictureKeepingBytes("a.bmp", ViewSize);
        } else {
            toolkit::PrefetchPictures({"a.bmp"}, ViewSize);
            toolkit::WaitForPrefetches();
        }
        if (touched)
            QCOMPARE(utimensat(AT_FDCWD, "a.bmp", nullptr, 0), 0);
        const qint64 start = BytesRead();
        const Picture shown = toolkit::LoadPictureKeepingBytes("a.bmp", ViewSize);
        const qint64 readNow = BytesRead() - start;
        QVERIFY(Shows(shown, Red));
        if (read)
            QVERIFY2(readNow >= bytes.size(), qPrintable(QString::number(readNow)));
        else
            QVERIFY2(readNow < bytes.size() / 10, qPrintable(QString::number(readNow)));
        if (ahead == "shown before")
            QCOMPARE(shown.cacheKey(), before.cacheKey());
    }

    // A name that found its file by ignoring letter case finds the file of its
    // exact name once there is one, though the file it found is unchanged and
    // watched; a name written with backslashes is the file watched.
    void nameFindsTheFileItFindsNow_data()
    {
        QTest::addColumn<QString>("ahead");
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("exactAppears");
        for (const char* ahead : {"decoded ahead", "shown before"}) {
            QTest::addRow("%s, letter case, exact name appears", ahead) << QString(ahead) << "sub/A.BMP" << true;
            QTest::addRow("%s, letter case, nothing new", ahead) << QString(ahead) << "sub/A.BMP" << false;
            QTest::addRow("%s, backslashes", ahead) << QString(ahead) << "sub\\a.bmp" << false;
        }
    }
    void nameFindsTheFileItFindsNow()
    {
        QFETCH(QString, ahead);
        QFETCH(QString, written);
        QFETCH(bool, exactAppears);
        const std::string name = written.toStdString();
        Scratch scratch;
        QVERIFY(QDir().mkdir("sub"));
        scratch.Write("sub/a.bmp", Bmp(Red));
        if (ahead == "shown before") {
            QVERIFY(Shows(toolkit::LoadPictureKeepingBytes(name, ViewSize), Red));
        } else {
            toolkit::PrefetchPictures({name}, ViewSize);
            toolkit::WaitForPrefetches();
        }
        if (exactAppears)
            scratch.Write("sub/A.BMP", Bmp(Blue));
        QVERIFY(Shows(toolkit::LoadPictureKeepingBytes(name, ViewSize), exactAppears ? Blue : Red));
    }

    // Decodes ahead begin once the repaints the choice asked for are done:
    // begun before them, they took the cores the frame needed.
    void decodeAheadBeginsAfterTheRepaints()
    {
        Scratch scratch;
        scratch.Write("a.bmp", Bmp(Red));
        struct Counted : QWidget {
            std::atomic<int> paints = 0;
            void paintEvent(QPaintEvent*) override { ++paints; }
        } widget;
        widget.resize(20, 20);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        QTRY_VERIFY(widget.paints > 0);
        const int before = widget.paints;
        std::atomic<int> paintsAtRead = -1;
        toolkit::PictureReadHook = [&](const std::string&) { paintsAtRead = widget.paints.load(); };
        widget.update();
        toolkit::PrefetchPictures({"a.bmp"}, ViewSize);
        toolkit::WaitForPrefetches();
        toolkit::PictureReadHook = {};
        QCOMPARE(paintsAtRead.load(), before + 1);
    }

    // A page seen again shows its kept thumbnails while their files are
    // unchanged, and the file's own picture (or its stderr line) otherwise.
    void pageSeenAgainShowsTheFileAsItIsNow_data()
    {
        QTest::addColumn<int>("change");
        const std::vector<ChangeRow> changes = Changes();
        for (int k = 0; k < int(changes.size()); ++k)
            QTest::addRow("%s", changes[std::size_t(k)].name) << k;
        QTest::addRow("touched") << -1;
    }
    void pageSeenAgainShowsTheFileAsItIsNow()
    {
        QFETCH(int, change);
        const ChangeRow row =
            change >= 0 ? Changes()[std::size_t(change)]
                        : ChangeRow{"touched",
                                    [](const Scratch&) { return utimensat(AT_FDCWD, "a.bmp", nullptr, 0) == 0; }, Red};
        toolkit::StampSlackMilliseconds = 50;
        Scratch scratch;
        scratch.Write("a.bmp", Bmp(Red));
        QThread::msleep(120);  // older than the slack: its stamp is trusted
        const std::vector<std::string> page = {"a.bmp"};
        const Picture first = toolkit::PictureQueue(page, ViewSize).Take(0, "a.bmp");
        QVERIFY(Shows(first, Red));
        QVERIFY(row.change(scratch));

        QStringList lines;
        Picture again;
        {
            StderrLines err;
            again = toolkit::PictureQueue(page, ViewSize).Take(0, "a.bmp");
            lines = err.Lines();
        }
        QVERIFY(Shows(again, row.shown));
        QCOMPARE(lines.size(), row.shown ? 0 : 1);
        QCOMPARE(again.cacheKey() == first.cacheKey(), change == 0);  // only the unchanged one is kept
        if (!row.shown) {
            StderrLines err;
            QVERIFY(toolkit::LoadPicture("a.bmp", ViewSize).isNull());
            QCOMPARE(lines, err.Lines());
        }
    }

    // A file changed just before it was read might change again with the same
    // change time (file systems keep coarse times): its thumbnail is not kept.
    void recentlyChangedFileIsNotKept()
    {
        Scratch scratch;
        scratch.Write("a.bmp", Bmp(Red));
        const std::vector<std::string> page = {"a.bmp"};
        const Picture first = toolkit::PictureQueue(page, ViewSize).Take(0, "a.bmp");
        const Picture again = toolkit::PictureQueue(page, ViewSize).Take(0, "a.bmp");
        QVERIFY(Shows(again, Red));
        QVERIFY(again.cacheKey() != first.cacheKey());
    }

    // The kept thumbnails stay within their bound: the least recently shown go.
    void keptThumbnailsAreBounded()
    {
        toolkit::StampSlackMilliseconds = 0;
        Scratch scratch;
        const QSize large(512, 512);  // 1 MiB of pixels each
        const int count = int(toolkit::MaxKeptThumbnailBytes / (512 * 512 * 4)) + 8;
        std::vector<std::string> paths;
        for (int k = 0; k < count; ++k) {
            paths.push_back(std::to_string(k) + ".bmp");
            scratch.Write(QString::fromStdString(paths.back()), Bmp(Red));
        }
        QThread::msleep(50);
        std::vector<qint64> keys;
        {
            toolkit::PictureQueue queue(paths, large);
            for (int k = 0; k < count; ++k)
                keys.push_back(queue.Take(std::size_t(k), paths[std::size_t(k)]).cacheKey());
        }
        toolkit::PictureQueue queue(paths, large);
        QVERIFY(queue.Take(std::size_t(count - 1), paths.back()).cacheKey() == keys.back());
        QVERIFY(queue.Take(0, paths.front()).cacheKey() != keys.front());
    }

    // Decodes ahead that are dropped, or still running when everything is
    // forgotten, end without a trace; a choice after that decodes anew.
    void droppedAndForgottenDecodesEnd()
    {
        Scratch scratch;
        scratch.Write("big.jpg", fixtures::BigPhotoJpeg());
        scratch.Write("a.bmp", Bmp(Red));
        for (int k = 0; k < 20; ++k) {
            toolkit::PrefetchPictures({"big.jpg", "a.bmp"}, ViewSize);
            toolkit::PrefetchPictures({"a.bmp"}, ViewSize);  // drops the photo
        }
        toolkit::ForgetDecodedPictures();
        toolkit::PrefetchPictures({"big.jpg"}, ViewSize);
        const Picture shown = toolkit::LoadPictureKeepingBytes("big.jpg", ViewSize);  // while it decodes
        QVERIFY(fixtures::ShowsQuadrants(shown.toImage()));
        QCOMPARE(shown.size(), fixtures::BigPhotoSize);
        toolkit::PrefetchPictures({"big.jpg", "a.bmp"}, ViewSize);
        toolkit::ForgetDecodedPictures();
        QVERIFY(Shows(toolkit::LoadPictureKeepingBytes("a.bmp", ViewSize), Red));
    }
};

QTEST_MAIN(TestPictureReuse)
#include "test_picture_reuse.moc"
