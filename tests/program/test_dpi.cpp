// Larger fonts: at a logical 144 DPI (no scaling) twips follow the DPI, so the
// main window's layout grows with its fonts and no caption is clipped.
#include "program/Form1.h"
#include "program/Form3.h"
#include "program/VELORA1.h"
#include "tests/program/Form1Layout.h"
#include "tests/support/TestSupport.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cmath>

using namespace toolkit;

class TestDpi : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The configuration really gives 144 DPI and no scaling.
        QCOMPARE(QGuiApplication::primaryScreen()->logicalDotsPerInch(), 144.0);
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.0);
    }
    void cleanup() { VELORA1::Reset(); }

    void twips()
    {
        QCOMPARE(TwipsPerPixel(), 10.0);
        QCOMPARE(ScreenWidth(), 10240.0);
        QCOMPARE(ScreenHeight(), 7680.0);
        QCOMPARE(ToPixels(3375), 338);
    }

    void window()
    {
        testsupport::Session session;
        QCOMPARE(Form1->Width(), 9360.0);
        QCOMPARE(Form1->Left(), (10240 - 9360) / 2.0);
        QCOMPARE(Form1->Top(), std::trunc((7680 - 4395) / 2.0) - 50);
        QCOMPARE(Form1->geometry(), QRect(44, 159, 936, 440));
    }

    // Each control at 1.5 times its 96-DPI pixels, give or take the rounding of an edge.
    void layout_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("at96");
        for (const form1layout::Control& c : form1layout::Controls)
            QTest::newRow(c.name) << c.name << c.at96;
    }
    void layout()
    {
        QFETCH(QString, control);
        QFETCH(QRect, at96);
        testsupport::Session session;
        QWidget* widget = Form1->findChild<QWidget*>(control);
        QVERIFY2(widget, qPrintable(control));
        const QRect seen = widget->geometry();
        const auto near = [](int pixels, int pixels96) { return std::abs(pixels - pixels96 * 1.5) <= 1.0; };
        QVERIFY2(near(seen.x(), at96.x()) && near(seen.y(), at96.y()) && near(seen.width(), at96.width()) &&
                     near(seen.height(), at96.height()),
                 qPrintable(QString("%1: %2,%3 %4x%5")
                                .arg(control)
                                .arg(seen.x())
                                .arg(seen.y())
                                .arg(seen.width())
                                .arg(seen.height())));
    }

    // The fonts grew 1.5 times with the DPI: every caption still fits its control.
    void captionsFit_data()
    {
        QTest::addColumn<QString>("control");
        for (const char* name : {"Label5", "Label6", "Label8", "Label9", "Command1"})
            QTest::newRow(name) << name;
    }
    void captionsFit()
    {
        QFETCH(QString, control);
        testsupport::Session session;
        QWidget* widget = Form1->findChild<QWidget*>(control);
        QVERIFY2(widget, qPrintable(control));
        QString text;
        QRect room = widget->contentsRect();
        if (auto* label = qobject_cast<QLabel*>(widget))
            text = label->text();
        else if (auto* button = qobject_cast<QPushButton*>(widget))
            text = button->text();
        text.remove('&');
        QVERIFY(!text.isEmpty());
        const QFontMetrics metrics(widget->font());
        QVERIFY(metrics.height() >= 18);  // a 9-point font at 144 DPI, not at 96
        const QRect needed = metrics.boundingRect(text);
        QVERIFY2(metrics.horizontalAdvance(text) <= room.width() && needed.height() <= room.height(),
                 qPrintable(QString("'%1' needs %2x%3 in %4x%5")
                                .arg(text)
                                .arg(metrics.horizontalAdvance(text))
                                .arg(needed.height())
                                .arg(room.width())
                                .arg(room.height())));
    }

    // A picture's natural size is its pixels at the screen's twips per pixel.
    void naturalSize()
    {
        testsupport::Session session;
        QImage picture(120, 90, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(QString::fromStdString(session.Dir() + "/p.png")));
        Form1->Image1.SetPicture(LoadPicture("p.png"));
        Form3Window enlarged;
        enlarged.Form_Load();
        QCOMPARE(enlarged.Image1.Width(), 1200.0);
        QCOMPARE(enlarged.Image1.Height(), 900.0);
        QCOMPARE(enlarged.Image1.size(), QSize(120, 90));
    }
};

QTEST_MAIN(TestDpi)
#include "test_dpi.moc"
