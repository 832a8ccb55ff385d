// A page of faces filling on screen: the slots come in order with the events
// handled between them, while the window is painted a frame at a time, not once
// a slot.
#include "program/Form1.h"
#include "program/Form2.h"
#include "program/VELORA1.h"
#include "tests/support/TestSupport.h"
#include "toolkit/Pictures.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

using testsupport::Session;

namespace {

// Pictures read one at a time, each taking a few milliseconds: the slots of a
// page come one by one, several a frame.
class SlowReads {
public:
    SlowReads()
    {
        toolkit::PictureReadHook = [this](const std::string&) {
            std::lock_guard<std::mutex> one(mutex_);
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        };
    }
    ~SlowReads()
    {
        toolkit::WaitForPrefetches();
        toolkit::PictureReadHook = nullptr;
    }
    SlowReads(const SlowReads&) = delete;
    SlowReads& operator=(const SlowReads&) = delete;

private:
    std::mutex mutex_;
};

// How many slots, from the first, show the faces of the page from `first`.
bool Shows(Form2Window& browser, int k, int first)
{
    return browser.Image1(int16_t(k)).accessibleName() == QString("c%1").arg(first + k);
}

int Filled(Form2Window& browser, int first)
{
    int n = 0;
    while (n < BrowserPage::Size && Shows(browser, n, first))
        ++n;
    return n;
}

// Whether the slots showing the page from `first` are the first ones alone.
bool InOrder(Form2Window& browser, int first)
{
    for (int k = Filled(browser, first); k < BrowserPage::Size; ++k)
        if (Shows(browser, k, first))
            return false;
    return true;
}

// What each paint of the window showed of the page from `first`. A repaint
// paints only what needs it, the window itself or just its faces, which hide
// it: each counts once, at the first widget of the window it paints.
class Paints : public QObject {
public:
    Paints(Form2Window& browser, int first) : browser_(browser), first_(first) { qApp->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest && watched == &browser_)
            asked_ = true;  // held or not: no widget paints until one is not
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint && asked_ && widget && widget->window() == &browser_) {
            asked_ = false;
            filled.push_back(Filled(browser_, first_));
            inOrder = inOrder && InOrder(browser_, first_);
        }
        return false;
    }
    std::vector<int> filled;
    bool inOrder = true;

private:
    Form2Window& browser_;
    int first_;
    bool asked_ = false;
};

}  // namespace

class TestBrowserFrames : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { VELORA1::Reset(); }

    // "->" on screen: the next page fills in order and is painted as it
    // fills, a frame at a time at most, the whole page at its end.
    void pageIsPaintedAFrameAtATime()
    {
        Session session;
        testsupport::LoadCharacters(session, 45);
        Form1->Show();
        std::vector<int> filled;
        bool inOrder = false;
        qint64 elapsed = 0;
        int frame = 0;
        testsupport::WhileOpen([] { Form1->Command1_Click(); },
                               [&](QWidget*) {
                                   Form2Window& browser = Form2.Get();
                                   frame = browser.FrameMilliseconds();
                                   SlowReads slow;
                                   Paints paints(browser, 20);
                                   QElapsedTimer fill;
                                   fill.start();
                                   browser.Command1.click();
                                   elapsed = fill.elapsed();
                                   QTRY_VERIFY(!paints.filled.empty() && paints.filled.back() == BrowserPage::Size);
                                   filled = paints.filled;
                                   inOrder = paints.inOrder;
                                   browser.close();
                               });
        QVERIFY(!Form2.Loaded());
        QVERIFY(inOrder);
        // It showed filling: some paint came with part of the page.
        QVERIFY(std::any_of(filled.begin(), filled.end(), [](int n) { return n > 0 && n < BrowserPage::Size; }));
        // At most one paint a frame while it filled, and the one that ends it.
        QVERIFY2(qint64(filled.size()) <= elapsed / frame + 2,
                 qPrintable(QString("%1 paints in %2 ms").arg(filled.size()).arg(elapsed)));
        QVERIFY(int(filled.size()) < BrowserPage::Size);
    }

    // A face clicked while the page fills is chosen at once, between two
    // slots: no slot after it is filled.
    void clickMidPageIsAnsweredBetweenSlots()
    {
        Session session;
        testsupport::LoadCharacters(session, 45);
        Form1->Show();
        int filledAtClick = -1, filledAfter = -1;
        testsupport::WhileOpen([] { Form1->Command1_Click(); },
                               [&](QWidget*) {
                                   Form2Window& browser = Form2.Get();
                                   SlowReads slow;
                                   QTimer click;
                                   click.setInterval(1);
                                   QObject::connect(&click, &QTimer::timeout, [&] {
                                       if (Filled(browser, 20) < 5)
                                           return;
                                       click.stop();
                                       filledAtClick = Filled(browser, 20);
                                       QTest::mouseClick(&browser.Image1(2), Qt::LeftButton);
                                   });
                                   click.start();
                                   browser.Command1.click();
                                   filledAfter = Filled(browser, 20);
                               });
        QVERIFY(!Form2.Loaded());
        QCOMPARE(VELORA1::SelectedName, std::string("c22"));
        QCOMPARE(QString::fromStdString(Form1->Label1.Caption()), QString("c22"));
        QVERIFY(filledAtClick >= 5 && filledAtClick < BrowserPage::Size);
        QCOMPARE(filledAfter, filledAtClick);
    }
};

QTEST_MAIN(TestBrowserFrames)
#include "test_browser_frames.moc"
