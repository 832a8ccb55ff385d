// A screen of 1.5 device pixels per pixel, only 200 pixels high: picture
// frames keep all four borders, and the name list opens no taller than the
// screen.
#include "program/Form1.h"
#include "program/Form2.h"
#include "program/VELORA1.h"
#include "tests/support/TestSupport.h"

#include <QAbstractItemView>
#include <QScreen>
#include <QTest>
#include <QtMath>

using namespace toolkit;

namespace {

// The picture used here is 0xff2020, whose green and blue (32) also fall under 40, so red (255)
// alone tells it from the border.
bool Black(QRgb pixel)
{
    return qRed(pixel) < 40 && qGreen(pixel) < 40 && qBlue(pixel) < 40;
}

// Whether one of the two outermost device pixel lines along `edge` is black
// from end to end (corners aside).
bool EdgeDrawn(const QImage& image, Qt::Edge edge)
{
    // `across` counts the lines parallel to the edge, `along` the pixels in each of them.
    const bool vertical = edge == Qt::LeftEdge || edge == Qt::RightEdge;
    const int across = vertical ? image.width() : image.height();
    const int along = vertical ? image.height() : image.width();
    // A border one pixel wide covers 1.5 device pixels, and callers round the cut-out outwards, so
    // the outermost line may be only partly covered and the solid one lie second.
    for (int depth = 0; depth < 2; ++depth) {
        const int line = (edge == Qt::LeftEdge || edge == Qt::TopEdge) ? depth : across - 1 - depth;
        bool all = true;
        // Stops at the first pixel that is not black. An image of 6 pixels or fewer along the edge
        // would skip the loop and count as drawn.
        for (int i = 3; i < along - 3 && all; ++i)
            all = Black(vertical ? image.pixel(line, i) : image.pixel(i, line));
        if (all)
            return true;
    }
    return false;
}

}  // namespace

class TestHighDpi : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { VELORA1::Reset(); }

    void frameKeepsItsBorders_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("main picture") << "Form1";
        QTest::newRow("thumbnail") << "Form2";
    }
    void frameKeepsItsBorders()
    {
        QFETCH(QString, window);
        testsupport::Session session;
        // Every 1.5 below relies on this ratio, which the test's environment has to supply.
        QCOMPARE(qApp->devicePixelRatio(), 1.5);
        testsupport::WritePicture(session.Dir() + "/a.png", 90, 70, 0xff2020);
        session.Write("Velora.XML", testsupport::DataFile({{"A", "a.png", "", "", ""}}));
        VELORA1::LoadCatalogue();
        VELORA1::SelectedName = "A";
        VELORA1::ShowCharacter();
        Image& view = window == "Form1" ? Form1->Image1 : Form2->Image1(0);
        QVERIFY(!view.GetPicture().isNull());
        // Painted in its window, where the view sits as it does on screen.
        const QImage whole = view.window()->grab().toImage();
        QCOMPARE(whole.devicePixelRatio(), 1.5);
        // geometry() is relative to the parent, hence the shift into window coordinates. As a
        // QRectF its right() is x + width, whereas QRect's would be one less.
        const QRectF at = QRectF(view.geometry()).translated(view.parentWidget()->mapTo(view.window(), QPoint()));
        const QPoint from(qFloor(at.left() * 1.5), qFloor(at.top() * 1.5));
        // Rounded outwards so that no partly covered line is lost; minus 1 because QRect(from, to)
        // includes both corners.
        const QPoint to(qCeil(at.right() * 1.5) - 1, qCeil(at.bottom() * 1.5) - 1);
        const QImage shown = whole.copy(QRect(from, to));
        for (Qt::Edge edge : {Qt::LeftEdge, Qt::TopEdge, Qt::RightEdge, Qt::BottomEdge})
            QVERIFY2(EdgeDrawn(shown, edge), qPrintable(QString("edge %1 of %2").arg(int(edge)).arg(shown.width())));
        // The picture fills the inside.
        QCOMPARE(qRed(shown.pixel(shown.width() / 2, shown.height() / 2)), 255);
    }

    // Frames of every width and height parity, placed at odd and even pixels.
    void anyFrameKeepsItsBorders_data()
    {
        // At 1.5, x = 7 starts at 10.5, halfway through a device pixel, and x = 8 at exactly 12.
        // With four widths and two heights that makes 16 rows.
        QTest::addColumn<QRect>("frame");
        for (int x : {7, 8})
            for (int w : {80, 81, 82, 83})
                for (int h : {60, 61})
                    QTest::addRow("%d,%d %dx%d", x, x, w, h) << QRect(x, x, w, h);
    }
    void anyFrameKeepsItsBorders()
    {
        QFETCH(QRect, frame);
        testsupport::Session session;
        testsupport::WritePicture(session.Dir() + "/a.png", 90, 70, 0xff2020);
        QWidget window;
        window.resize(200, 200);
        // Declared after its parent, so it is destroyed first and the window does not delete it
        // again.
        Image view(&window, "view", true);
        view.SetBorder(true);
        view.setGeometry(frame);
        view.SetPicture(LoadPicture("a.png"));
        const QImage whole = window.grab().toImage();
        const QPoint from(qFloor(frame.x() * 1.5), qFloor(frame.y() * 1.5));
        // For x = 7 and width 80 the right end is 87 * 1.5 = 130.5, so the cut-out runs from
        // device pixel 10 to 130.
        const QPoint to(qCeil((frame.x() + frame.width()) * 1.5) - 1, qCeil((frame.y() + frame.height()) * 1.5) - 1);
        const QImage shown = whole.copy(QRect(from, to));
        for (Qt::Edge edge : {Qt::LeftEdge, Qt::TopEdge, Qt::RightEdge, Qt::BottomEdge})
            QVERIFY2(EdgeDrawn(shown, edge), qPrintable(QString("edge %1").arg(int(edge))));
    }

    void listKeepsToTheScreen()
    {
        testsupport::Session session;
        Form1Window& form = Form1.Get();
        // Sixty names are far more than 200 pixels can hold, so the screen has to be what limits
        // the list.
        for (int i = 0; i < 60; ++i)
            form.Combo1.AddItem("名前" + std::to_string(100 + i));
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.Combo1.showPopup();
        QWidget* popup = form.Combo1.view()->window();
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        const QRect screen = form.Combo1.screen()->availableGeometry();
        QCOMPARE(screen.height(), 200);
        const int row = form.Combo1.view()->sizeHintForRow(0);
        // Strictly fewer than the usual row count shows that the limit was lowered for this
        // screen.
        QVERIFY(form.Combo1.maxVisibleItems() < ComboBox::ListRows);
        QVERIFY(form.Combo1.maxVisibleItems() * row <= screen.height());
        // Checked apart from the rows, as the popup's own frame and margins add to its height.
        QVERIFY(popup->height() <= screen.height());
        form.Combo1.hidePopup();
    }
};

QTEST_MAIN(TestHighDpi)
#include "test_high_dpi.moc"
