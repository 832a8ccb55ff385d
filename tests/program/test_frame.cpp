// A platform that frames windows (here the offscreen one's 2-pixel frame, known
// once a window is shown): windows centre by their outer size, the frame
// counted; the first framed window moves once when its frame becomes known.
#include "program/Form1.h"
#include "program/Form2.h"
#include "program/Form3.h"
#include "program/VELORA1.h"
#include "tests/support/TestSupport.h"

#include <QImage>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace toolkit;

class TestFrame : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { VELORA1::Reset(); }

    // Runs first: no framed window has been shown yet.
    void firstWindowPlacedAgainOnceFramed()
    {
        testsupport::Session session;
        QCOMPARE(Form1->FrameWidth(), 0.0);  // not known before the first show
        QCOMPARE(Form1->Width(), 9360.0);
        Form1->Show();
        QCOMPARE(Form1->windowHandle()->frameMargins(), QMargins(2, 2, 2, 2));
        QCOMPARE(Form1->Width(), 9360.0 + 60);
        QCOMPARE(Form1->Height(), 4395.0 + 60);
        QCOMPARE(Form1->Left(), (15360 - 9420) / 2.0);          // 2970
        QCOMPARE(Form1->Top(), (11520 - 4455 - 1) / 2.0 - 50);  // 3482
        QCOMPARE(Form1->frameGeometry(), QRect(198, 232, 628, 297));
        QCOMPARE(Form1->geometry(), QRect(200, 234, 624, 293));
    }

    void laterWindowsCountTheFrameFromTheStart_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QRect>("outer");
        QTest::newRow("main window") << "Form1" << QRect(2970, 3482, 9420, 4455);
        QTest::newRow("browser") << "Form2" << QRect(4260, 3052, 6840, 5415);
    }
    void laterWindowsCountTheFrameFromTheStart()
    {
        QFETCH(QString, window);
        QFETCH(QRect, outer);
        testsupport::Session session;
        session.Write("Velora.XML", "<名鑑/>");
        Form& form = window == "Form1" ? static_cast<Form&>(Form1.Get()) : static_cast<Form&>(Form2.Get());
        QCOMPARE(QRectF(form.Left(), form.Top(), form.Width(), form.Height()), QRectF(outer));
        form.Show();  // already right: nothing moves
        QCOMPARE(QRectF(form.Left(), form.Top(), form.Width(), form.Height()), QRectF(outer));
        QCOMPARE(form.frameGeometry().topLeft(), QPoint(outer.left() / 15, qRound(outer.top() / 15.0)));
        form.Hide();
    }

    // The browser is a dialog of the main window, so managers stack it with that window.
    void modalWindowBelongsToTheMainWindow()
    {
        testsupport::Session session;
        session.Write("Velora.XML", "<名鑑/>");
        Form1->Show();
        QWindow* owner = nullptr;
        Qt::WindowType type = Qt::Widget;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            Form2Window* browser = Form2.IfLoaded();
            if (!browser || !browser->isVisible())
                return;
            owner = browser->windowHandle()->transientParent();
            type = browser->windowType();
            browser->Unload();
        });
        poll.start(10);
        QTimer::singleShot(5000, [] { Form2.Unload(); });  // never hangs
        Form2->Show(1);
        QCOMPARE(owner, Form1->windowHandle());
        QCOMPARE(type, Qt::Dialog);
    }

    // The title allowance is the real frame: the client is exactly the picture.
    void enlargedWindowHasNoBand()
    {
        testsupport::Session session;
        QImage picture(300, 200, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QVERIFY(picture.save(QString::fromStdString(session.Dir() + "/p.png")));
        Form1->Image1.SetPicture(LoadPicture("p.png"));
        Form3Window enlarged;
        enlarged.Form_Load();
        QCOMPARE(enlarged.Width(), 4500.0);
        QCOMPARE(enlarged.Height(), 3000.0 + 60);
        QCOMPARE(enlarged.Left(), (15360 - 4500) / 2.0);
        QCOMPARE(enlarged.Top(), (11520 - 3060) / 2.0);
        QCOMPARE(enlarged.size(), QSize(300 - 4, 200));
    }
};

QTEST_MAIN(TestFrame)
#include "test_frame.moc"
