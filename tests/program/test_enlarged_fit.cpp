// The enlarged window on a 1280 x 1024 screen whose platform frames windows
// (2 pixels each side): a picture that fits shows at its natural size, pixel
// for pixel; a larger one is scaled down, its aspect kept, so that the whole
// window with its frame stays within the screen's available area.
#include "program/Form1.h"
#include "program/Form3.h"
#include "program/VELORA1.h"
#include "tests/support/TestSupport.h"
#include "tests/toolkit/PictureFixtures.h"

#include <QPainter>
#include <QScreen>
#include <QTest>

using namespace toolkit;

namespace {

// Four flat quadrants in the fixtures' colours: a crop or a mirror shows.
QImage Quartered(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    const int w = size.width() / 2, h = size.height() / 2;
    image.fill(fixtures::Quadrants[0]);
    QPainter painter(&image);
    painter.fillRect(QRect(w, 0, size.width() - w, h), fixtures::Quadrants[1]);
    painter.fillRect(QRect(0, h, w, size.height() - h), fixtures::Quadrants[2]);
    painter.fillRect(QRect(w, h, size.width() - w, size.height() - h), fixtures::Quadrants[3]);
    return image;
}

}  // namespace

class TestEnlargedFit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1280, 1024));
        // The frame is known once a framed window has been shown.
        testsupport::Session session;
        Form1->Show();
        QCOMPARE(Form1->FrameHeight(), 60.0);
    }
    void cleanup() { VELORA1::Reset(); }

    // The room is 1280 x 1020: the screen less the 4-pixel frame in height.
    void shownWithinTheScreen_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("fits") << QSize(300, 200) << QSize(300, 200);
        QTest::newRow("exactly the room") << QSize(1280, 1020) << QSize(1280, 1020);
        QTest::newRow("one line too tall") << QSize(1280, 1021) << QSize(1278, 1020);
        QTest::newRow("too wide") << QSize(6000, 400) << QSize(1280, 85);
        QTest::newRow("too tall") << QSize(300, 3000) << QSize(102, 1020);
        QTest::newRow("both, a photo") << QSize(6000, 4033) << QSize(1280, 860);
        QTest::newRow("both, upright") << QSize(4000, 6000) << QSize(680, 1020);
    }
    void shownWithinTheScreen()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, shown);
        testsupport::Session session;
        const QImage written = Quartered(picture);
        QVERIFY(written.save(QString::fromStdString(session.Dir() + "/p.png")));
        session.Write("Velora.XML", testsupport::DataFile({{"A", "p.png", "", "", ""}}));
        VELORA1::SelectedName = "A";
        VELORA1::ShowCharacter();
        Form3Window& form = Form3.Get();

        QCOMPARE(form.Image1.size(), shown);
        QCOMPARE(form.Width(), shown.width() * 15.0);
        QCOMPARE(form.Height(), shown.height() * 15.0 + 60);
        const QRectF outer(form.Left(), form.Top(), form.Width(), form.Height());
        QVERIFY2(QRectF(0, 0, 1280 * 15, 1024 * 15).contains(outer), qPrintable(QString("window at %1, %2, %3 x %4")
                                                                                    .arg(outer.left())
                                                                                    .arg(outer.top())
                                                                                    .arg(outer.width())
                                                                                    .arg(outer.height())));
        const QImage seen = form.Image1.grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (shown == picture) {
            QCOMPARE(seen, written);
            QCOMPARE(form.Image1.GetPicture().cacheKey(), Form1->Image1.GetPicture().cacheKey());
        } else {
            QVERIFY(fixtures::ShowsQuadrants(seen));
        }
    }
};

QTEST_MAIN(TestEnlargedFit)
#include "test_enlarged_fit.moc"
