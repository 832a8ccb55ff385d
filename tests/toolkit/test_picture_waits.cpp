// Waiting for pictures: a decode that no thread can take is done by whoever
// waits for it, and a wait for a slow file handles the window's events and
// ends when what it waits for is no longer wanted. Its own process, so that
// the decode threads start under the test's rules.
#include "tests/toolkit/PictureFixtures.h"
#include "toolkit/DecodeWorkers.h"
#include "toolkit/Pictures.h"

#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sched.h>
#include <thread>
#include <vector>

using fixtures::Scratch;
using fixtures::SlowFile;
using fixtures::StderrLines;
using toolkit::Picture;

namespace {

const QSize Size(40, 30);

QByteArray Png(QRgb colour)
{
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(colour);
    return fixtures::Encoded(image, "PNG", -1);
}

QRgb Colour(int k)
{
    return qRgb(10 * k, 255 - 10 * k, 128);
}

// Runs `work` from the event loop each time it comes round, while it returns true.
void Repeatedly(std::function<bool()> work)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, work = std::move(work)] {
        if (!work())
            timer->deleteLater();
    });
    timer->start(1);
}

}  // namespace

class TestPictureWaits : public QObject {
    Q_OBJECT

private slots:
    // The first test of the process: no decode thread can be started (a
    // process or address-space limit). Every way of loading still gives its
    // picture, decoded by the thread that waits, with one line that says so.
    void noThreadToBeHad()
    {
        std::atomic<int> starts = 0;
        toolkit::DecodeThreadStartHook = [&] {
            ++starts;
            return false;
        };
        Scratch scratch;
        std::vector<std::string> page;
        for (int k = 0; k < 20; ++k) {
            page.push_back("p" + std::to_string(k) + ".png");
            scratch.Write(QString::fromStdString(page.back()), Png(Colour(k)));
        }
        StderrLines lines;
        {
            toolkit::PictureQueue queue(page, Size);
            for (int k = 19; k >= 0; --k)
                QCOMPARE(queue.Take(std::size_t(k), page[std::size_t(k)]).toImage().pixel(5, 5), Colour(k));
        }
        toolkit::PrefetchPictures({"p1.png", "p2.png"}, Size);
        toolkit::WaitForPrefetches();
        QCOMPARE(toolkit::LoadPictureKeepingBytes("p1.png", Size).toImage().pixel(5, 5), Colour(1));
        QCOMPARE(toolkit::LoadPictureKeepingBytes("p3.png", Size).toImage().pixel(5, 5), Colour(3));
        toolkit::ForgetDecodedPictures();
        QVERIFY(starts > 0);
        QCOMPARE(lines.Lines(), QStringList{"velora: cannot start a thread to decode pictures (Resource temporarily "
                                            "unavailable): decoding one at a time"});
        toolkit::DecodeThreadStartHook = nullptr;
    }

    // What the window lets go of is freed on a thread of its own that takes
    // only cores no other thread wants, and a wait for the decodes waits for it.
    void freedOnAnIdleThread()
    {
        std::atomic<bool> freed = false;
        int policy = -1;
        Qt::HANDLE thread = nullptr;
        toolkit::pictures::FreeLater([&] {
            policy = sched_getscheduler(0);
            thread = QThread::currentThreadId();
            freed = true;
        });
        QTRY_VERIFY(freed);
        QVERIFY(thread != QThread::currentThreadId());
        QCOMPARE(policy, SCHED_IDLE);

        std::atomic<bool> slow = false;
        toolkit::pictures::FreeLater([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            slow = true;
        });
        toolkit::WaitForPrefetches();
        QVERIFY(slow);
    }

    // A page's pictures are read and decoded side by side: each read here
    // waits (a while at most) until another has begun too.
    void pageDecodesSideBySide()
    {
        if (QThread::idealThreadCount() < 2)
            QSKIP("one core: one decode at a time");
        Scratch scratch;
        std::vector<std::string> page;
        for (int k = 0; k < 8; ++k) {
            page.push_back("p" + std::to_string(k) + ".png");
            scratch.Write(QString::fromStdString(page.back()), Png(Colour(k)));
        }
        std::mutex mutex;
        std::condition_variable changed;
        int reading = 0, most = 0;
        toolkit::PictureReadHook = [&](const std::string&) {
            std::unique_lock<std::mutex> lock(mutex);
            most = std::max(most, ++reading);
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(2), [&] { return most >= 2; });
            --reading;
        };
        {
            toolkit::PictureQueue queue(page, Size);
            for (std::size_t k = 0; k < page.size(); ++k)
                QCOMPARE(queue.Take(k, page[k]).toImage().pixel(5, 5), Colour(int(k)));
        }
        toolkit::PictureReadHook = nullptr;
        QVERIFY(most >= 2);
    }

    // While a thumbnail's file is slow, the window's events are handled, and
    // the wait ends as soon as the page is no longer wanted.
    void slowThumbnailWaitHandlesEvents()
    {
        Scratch scratch;
        scratch.Write("slow.png", Png(Colour(1)));
        SlowFile slow("slow.png");
        toolkit::PictureQueue queue({"slow.png"}, Size);
        int ticks = 0;
        bool wanted = true;
        Repeatedly([&] {
            if (++ticks == 5)
                wanted = false;  // a page turned meanwhile
            return ticks < 5;
        });
        QVERIFY(queue.Take(0, "slow.png", true, [&] { return wanted; }).isNull());
        QCOMPARE(ticks, 5);
        QCOMPARE(slow.Reads(), 1);
    }

    // The profile's picture from a slow file: the window repaints meanwhile
    // (its timers run), the user's input waits for the picture, and the
    // picture is the file's.
    void slowProfilePictureLetsTheWindowRepaint()
    {
        Scratch scratch;
        scratch.Write("slow.png", Png(Colour(2)));
        SlowFile slow("slow.png");
        int ticks = 0;
        Repeatedly([&] {
            if (++ticks == 5)
                slow.Release();
            return ticks < 5;
        });
        const Picture picture = toolkit::LoadPictureKeepingBytes("slow.png", Size);
        QCOMPARE(ticks, 5);
        QCOMPARE(picture.toImage().pixel(5, 5), Colour(2));
    }
};

QTEST_MAIN(TestPictureWaits)
#include "test_picture_waits.moc"
