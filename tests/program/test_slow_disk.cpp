// A picture on a slow disk: the thumbnail browser waits for it handling its
// events, so Escape, a page turn or a face chosen meanwhile answer at once
// and end the wait; the profile shows the picture once it has come.
#include "program/Form1.h"
#include "program/Form2.h"
#include "program/VELORA1.h"
#include "tests/support/TestSupport.h"
#include "tests/toolkit/PictureFixtures.h"

#include <QTest>
#include <QTimer>

#include <functional>

using testsupport::Session;

namespace {

// Calls `step` from the event loop every few milliseconds until it returns true.
void Every(QTimer& timer, const std::function<bool()>& step)
{
    timer.setInterval(2);
    QObject::connect(&timer, &QTimer::timeout, [&timer, step] {
        if (step())
            timer.stop();
    });
    timer.start();
}

}  // namespace

class TestSlowDisk : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { VELORA1::Reset(); }

    // Page 2 waits for the file of its sixth face while the user acts.
    void browserAnswersWhileAPictureIsSlow_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("profile");  // the name on show after the browser closed
        QTest::addColumn<QString>("caption");  // the browser's after the action; "" once closed
        QTest::newRow("Escape closes it") << "escape"
                                          << ""
                                          << "";
        QTest::newRow("<- shows page 1 whole") << "back"
                                               << ""
                                               << "サムネイル検索 (1/2)";
        QTest::newRow("a face already there is chosen") << "face"
                                                        << "c22"
                                                        << "";
    }
    void browserAnswersWhileAPictureIsSlow()
    {
        QFETCH(QString, action);
        QFETCH(QString, profile);
        QFETCH(QString, caption);
        Session session;
        testsupport::LoadCharacters(session, 30);  // two pages
        fixtures::SlowFile slow("p25.png");
        Form1->Show();
        QTimer act;
        QString captionAfter;
        QStringList pageAfter;
        Every(act, [&] {
            if (slow.Reads() == 0)
                return false;
            if (action == "escape") {
                QTest::keyClick(&Form2.Get(), Qt::Key_Escape);
            } else if (action == "back") {
                Form2->Command2.click();
                captionAfter = QString::fromStdString(Form2->Caption());
                for (int16_t k = 0; k < BrowserPage::Size; ++k)
                    pageAfter << Form2->Image1(k).accessibleName();
                Form2->close();
            } else {
                Form2->Image1_Click(2);
            }
            return true;
        });
        // Page 2 waits for p25.png, handling events; the call returns once the browser has closed.
        testsupport::WhileOpen([] { Form1->Command1_Click(); }, [](QWidget*) { Form2->Command1.click(); });
        QVERIFY(!Form2.Loaded());
        QCOMPARE(QString::fromStdString(Form1->Label1.Caption()), profile);
        QCOMPARE(captionAfter, caption);
        if (action == "back") {
            QStringList page1;
            for (int k = 0; k < BrowserPage::Size; ++k)
                page1 << QString("c%1").arg(k);
            QCOMPARE(pageAfter, page1);
        }
        QCOMPARE(slow.Reads(), 1);
    }

    // A choice whose picture is slow shows it once it has come, and the
    // window's timers (its repaints) run meanwhile.
    void profileWaitsHandlingEvents()
    {
        Session session;
        testsupport::LoadCharacters(session, 30);  // two pages
        fixtures::SlowFile slow("p3.png");
        Form1->Show();
        int ticks = 0;
        QTimer timer;
        Every(timer, [&] {
            if (++ticks == 5)
                slow.Release();
            return ticks == 5;
        });
        VELORA1::SelectedName = "c3";
        VELORA1::ShowCharacter();
        QCOMPARE(ticks, 5);
        QCOMPARE(Form1->Label2.Caption(), std::string("game3"));
        QCOMPARE(Form1->Image1.GetPicture().toImage().pixel(0, 0), qRgb(0x40, 0x80, 0xc0));
    }
};

QTEST_MAIN(TestSlowDisk)
#include "test_slow_disk.moc"
