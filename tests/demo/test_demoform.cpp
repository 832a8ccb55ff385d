// The opening demo window: its load step, its timeline, its key handler and
// what it shows.
#include "program/Demoform.h"
#include "tests/support/TestSupport.h"
#include "toolkit/Sound.h"

#include <QIcon>
#include <QKeyEvent>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <cmath>

using testsupport::Session;

namespace {

// The sound requests of one test, as "file:flags", taken instead of played.
class Requests {
public:
    // Installs the hook on construction, so a test creates this before it shows the window, ahead
    // of the first step that could ask for a sound.
    Requests()
    {
        // The lambda captures this object's address, so the object has to stay where it is until
        // the destructor clears the hook.
        toolkit::PlaySoundHook = [this](const std::string& file, uint32_t flags) {
            // A request for MVDEMO.WAV with flags 1 is kept as "MVDEMO.WAV:1". Requests append in
            // order, so comparing the whole list checks order and count too.
            list << QString::fromStdString(file) + ':' + QString::number(flags);
            return false;
        };
    }
    // Sets the hook to null instead of putting an earlier one back, so two of these cannot overlap
    // within a test.
    ~Requests() { toolkit::PlaySoundHook = nullptr; }
    QStringList list;
};

// Callers create their Session first and take the window after it. No step has run by hand when
// this returns.
DemoformWindow& ShownDemo()
{
    DemoformWindow& demo = Demoform.Get();
    demo.Show();
    return demo;
}

// Runs the timeline by hand. These tests pump no events, so the real timer
// never fires in between.
void Tick(DemoformWindow& demo, int ticks)
{
    // Steps count from 0, so reaching step n takes n + 1 ticks: step 4, which shows the first
    // letter, needs 5.
    for (int i = 0; i < ticks; ++i)
        demo.Timer1_Timer();
}

// A control's own visible setting, also while its window is hidden.
bool Shown(const QWidget& control)
{
    // isVisible() would be false for every child once the window hides itself at the last step.
    // isVisibleTo() leaves the window's own state out, so the 19 segments can still be counted
    // then.
    return control.isVisibleTo(control.window());
}

// Maps the pose number of the timeline rows to its holder. The rows use 2 to 5; 5 is handled by
// the default branch.
const toolkit::Image& Holder(const DemoformWindow& demo, int n)
{
    switch (n) {
    case 2:
        return demo.Image2;
    case 3:
        return demo.Image3;
    case 4:
        return demo.Image4;
    default:
        return demo.Image5;
    }
}

// Pixel rectangle of a segment as a one-pixel line covers it.
QRect Box(const DemoformWindow::Segment& s)
{
    // Both corners belong to a QRect built from two points, so a horizontal segment comes out one
    // pixel high, not empty. normalized() is for segments whose second end lies left of or above
    // the first.
    const QPoint a(toolkit::ToPixels(s.x1), toolkit::ToPixels(s.y1));
    const QPoint b(toolkit::ToPixels(s.x2), toolkit::ToPixels(s.y2));
    return QRect(a, b).normalized();
}

// Whether the drawn segment passes through `rect` (pixels).
bool Crosses(const DemoformWindow::Segment& s, const QRect& rect)
{
    // Fifteen twips make one pixel. The division stays in floating point, and rounding is left to
    // each sampled point.
    const QPointF a(s.x1 / 15, s.y1 / 15), b(s.x2 / 15, s.y2 / 15);
    // Samples 101 points, both ends included. A segment inside the band spans at most 184 by 64
    // pixels, so neighbouring points lie less than two pixels apart.
    for (int k = 0; k <= 100; ++k) {
        const QPointF p = a + (b - a) * (k / 100.0);
        if (rect.contains(qRound(p.x()), qRound(p.y())))
            return true;
    }
    return false;
}

// Whether the segment's colour is drawn within a pixel of its middle.
bool DrawnAtMiddle(const QImage& frame, const DemoformWindow::Segment& s)
{
    const QPoint middle = Box(s).center();
    // Searches the 3 by 3 pixels around the middle, because rounding may put a slanted stroke one
    // pixel beside the centre of its box.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (frame.pixelColor(middle + QPoint(dx, dy)) == toolkit::FromBGR(s.colour))
                return true;
    return false;
}

// The colour groups, one letter each, in reading order.
struct Letter {
    const char* name;
    // Segment numbers as Line1 counts them, from 1, with both ends included.
    int first, last;
    QColor colour;
};
// The ranges join without a gap from 1 to 19, and their last numbers (2, 6, 9, 13, 17, 19) are the
// segment counts the timeline expects at steps 4 to 9. The order matters: the letter test compares
// each entry with the one before it.
const Letter kLetters[] = {
    {"M", 1, 2, QColor(0, 255, 255)}, {"o", 3, 6, QColor(0, 255, 0)},     {"r", 7, 9, QColor(255, 255, 255)},
    {"v", 10, 13, QColor(255, 0, 0)}, {"e", 14, 17, QColor(255, 0, 255)}, {"l", 18, 19, QColor(255, 255, 0)},
};

double LeftOf(const Letter& letter)
{
    double left = 1e9;
    for (int i = letter.first; i <= letter.last; ++i) {
        // The table is indexed from 0 while segment numbers start at 1.
        const DemoformWindow::Segment& s = DemoformWindow::Letters[static_cast<std::size_t>(i - 1)];
        // Both ends are compared, since a segment may be stored running either way.
        left = std::min({left, s.x1, s.x2});
    }
    return left;
}

// In twips, with y growing downwards. In pixels the band is x 56 to 240 and y 16 to 80, inside the
// window's 251 by 92.
constexpr double kBandLeft = 840, kBandRight = 3600, kBandTop = 240, kBaseline = 1200;

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one it is named after. Each test opens its own Session, so no step count or key state is meant
// to carry over.
class DemoformTest : public QObject {
    Q_OBJECT

private slots:
    void loadCentresExactly_data();
    void loadCentresExactly();
    void timeline_data();
    void timeline();
    void timerStopsAfterTheLastStep();
    void keyHandler_data();
    void keyHandler();
    void keyEvents_data();
    void keyEvents();
    void keysReachTheShownWindow();
    void windowIsBorderlessBlackWithItsOwnIcon();
    void lettersSpellTheNameInTheBand_data();
    void lettersSpellTheNameInTheBand();
    void firstFrameShowsOnlyTheFigure();
    void lastFrameShowsNameAndYear();
    void labelsShowWithTheirTextAndFonts_data();
    void labelsShowWithTheirTextAndFonts();
};

void DemoformTest::loadCentresExactly_data()
{
    // Expected positions are half of what the window leaves free, in twips. For 1024x768 the top
    // is (11520 - 1380) / 2 = 5070; for 200x80 the left is (3000 - 3765) / 2 = -382.5.
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("top");
    // (15360 - 3765) / 2 keeps its half twip.
    QTest::newRow("1024x768") << QSize(1024, 768) << 5797.5 << 5070.0;
    // Smaller than the window: negative, nothing clamps.
    QTest::newRow("200x80") << QSize(200, 80) << -382.5 << -90.0;
}

void DemoformTest::loadCentresExactly()
{
    QFETCH(QSize, screen);
    QFETCH(double, left);
    QFETCH(double, top);
    // The screen size is fixed for a whole run, so a run checks the one row that matches, if there
    // is one, and skips the others.
    if (QGuiApplication::primaryScreen()->size() != screen)
        QSKIP("runs on that screen size only (see CMakeLists.txt)");
    Session session;
    // The window is never shown here, so loading alone has to have placed it.
    DemoformWindow& demo = Demoform.Get();
    QCOMPARE(demo.Width(), 3765.0);
    QCOMPARE(demo.Height(), 1380.0);
    QCOMPARE(demo.Left(), left);
    QCOMPARE(demo.Top(), top);
}

// Each row describes the state after that many ticks from a fresh load. The requests add up over
// the run, which is why the opening sound stays listed from step 1 on.
void DemoformTest::timeline_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("segments");  // Line1(1) to Line1(segments) shown, the rest hidden
    QTest::addColumn<bool>("labels");   // Label1 and Label2
    QTest::addColumn<int>("pose");      // the holder whose picture Image1 shows
    QTest::addColumn<QRectF>("stage");  // Image1's Left, Top, Width, Height
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("windowShown");
    QTest::addColumn<QStringList>("requests");

    const QStringList none;
    const QStringList opening{"MVDEMO.WAV:1"};
    // In pixels this is 8, 53, 37 by 37, the stage that the first-frame test expects.
    const QRectF front(120, 800, 555, 555);
    QTest::newRow("loaded") << 0 << 0 << false << 2 << front << 200 << true << none;
    QTest::newRow("step 0") << 1 << 0 << false << 2 << front << 200 << true << none;
    QTest::newRow("step 1: opening sound") << 2 << 0 << false << 2 << front << 200 << true << opening;
    QTest::newRow("step 3") << 4 << 0 << false << 2 << front << 200 << true << opening;
    QTest::newRow("step 4: M") << 5 << 2 << false << 3 << QRectF(50, 800, 645, 555) << 200 << true << opening;
    QTest::newRow("step 5: o") << 6 << 6 << false << 2 << front << 200 << true << opening;
    QTest::newRow("step 6: r") << 7 << 9 << false << 4 << QRectF(120, 50, 630, 1335) << 200 << true << opening;
    QTest::newRow("step 7: v") << 8 << 13 << false << 2 << front << 200 << true << opening;
    QTest::newRow("step 8: e") << 9 << 17 << false << 4 << QRectF(120, 50, 630, 1335) << 200 << true << opening;
    const QRectF last(140, 50, 870, 1320);
    QTest::newRow("step 9: l") << 10 << 19 << false << 5 << last << 200 << true << opening;
    QTest::newRow("step 12") << 13 << 19 << false << 5 << last << 200 << true << opening;
    QTest::newRow("step 13: year") << 14 << 19 << true << 5 << last << 200 << true << opening;
    QTest::newRow("step 22") << 23 << 19 << true << 5 << last << 200 << true << opening;
    // The end hides the window and sets the interval to 0, but leaves segments, labels and picture
    // as they were.
    QTest::newRow("step 23: end") << 24 << 19 << true << 5 << last << 0 << false << opening;
}

void DemoformTest::timeline()
{
    QFETCH(int, ticks);
    QFETCH(int, segments);
    QFETCH(bool, labels);
    QFETCH(int, pose);
    QFETCH(QRectF, stage);
    QFETCH(int, interval);
    QFETCH(bool, windowShown);
    QFETCH(QStringList, requests);

    Session session;
    // Declared after the Session, so it is destroyed first and the hook is gone before the Session
    // ends.
    Requests sound;
    DemoformWindow& demo = ShownDemo();
    Tick(demo, ticks);

    QCOMPARE(demo.StepCount, ticks);
    // Goes through all 19 segments, so one that shows too early fails as well as one that is
    // missing.
    for (int16_t i = 1; i <= 19; ++i)
        QVERIFY2(Shown(demo.Line1(i)) == (i <= segments), qPrintable(QString("Line1(%1)").arg(i)));
    QCOMPARE(Shown(demo.Label1), labels);
    QCOMPARE(Shown(demo.Label2), labels);
    QVERIFY(Shown(demo.Image1));
    // Null pixmaps share the cache key 0, so without this check two empty pictures would pass the
    // next comparison.
    QVERIFY(!Holder(demo, pose).GetPicture().isNull());
    // Copies of a pixmap keep its cache key, so this tells that Image1 holds that very picture
    // without comparing pixels.
    QCOMPARE(demo.Image1.GetPicture().cacheKey(), Holder(demo, pose).GetPicture().cacheKey());
    QCOMPARE(QRectF(demo.Image1.Left(), demo.Image1.Top(), demo.Image1.Width(), demo.Image1.Height()), stage);
    QCOMPARE(demo.Timer1.Interval(), interval);
    QCOMPARE(demo.Visible(), windowShown);
    QCOMPARE(sound.list, requests);
}

void DemoformTest::timerStopsAfterTheLastStep()
{
    // The real timer, end to end: 24 ticks, hidden, then no tick any more.
    Session session;
    Requests sound;
    DemoformWindow& demo = ShownDemo();
    // 24 ticks of 200 ms take about 4.8 seconds; the limit leaves room for a slow machine. The
    // wait runs the event loop, which is what lets the real timer fire.
    QTRY_VERIFY_WITH_TIMEOUT(!demo.Visible(), 15000);
    QCOMPARE(demo.StepCount, 24);
    // Four intervals long, so a timer still running would push StepCount past 24.
    QTest::qWait(800);
    QCOMPARE(demo.StepCount, 24);
    QVERIFY(!demo.Timer1.isActive());
    QCOMPARE(sound.list, QStringList{"MVDEMO.WAV:1"});
}

void DemoformTest::keyHandler_data()
{
    QTest::addColumn<int>("ticksBefore");
    QTest::addColumn<int>("keyCode");
    // Bits: 1 for Shift, 2 for Ctrl, 4 for Alt. So 7 is all three and 6 is Ctrl with Alt.
    QTest::addColumn<int>("shift");
    QTest::addColumn<QStringList>("requests");  // over the whole demo

    const QStringList opening{"MVDEMO.WAV:1"};
    // The opening sound is asked for on the second tick. A modifier before that leaves only the
    // Dummy.wav request; one after it adds Dummy.wav behind the opening.
    const QStringList silenced{"Dummy.wav:3"};
    const QStringList cutOff{"MVDEMO.WAV:1", "Dummy.wav:3"};
    QTest::newRow("no modifier, at load") << 0 << 65 << 0 << opening;
    QTest::newRow("no modifier, while playing") << 2 << 27 << 0 << opening;
    QTest::newRow("Shift, at load") << 0 << 16 << 1 << silenced;
    QTest::newRow("Ctrl, at load") << 0 << 17 << 2 << silenced;
    QTest::newRow("Alt, at step 0") << 1 << 18 << 4 << silenced;
    QTest::newRow("all three, with a letter") << 0 << 65 << 7 << silenced;
    QTest::newRow("Shift, while playing") << 2 << 16 << 1 << cutOff;
    // Key code 0 with modifier bits set: the bits decide, not the key.
    QTest::newRow("Ctrl+Alt, at step 9") << 10 << 0 << 6 << cutOff;
}

void DemoformTest::keyHandler()
{
    QFETCH(int, ticksBefore);
    QFETCH(int, keyCode);
    QFETCH(int, shift);
    QFETCH(QStringList, requests);

    Session session;
    Requests sound;
    DemoformWindow& demo = ShownDemo();
    Tick(demo, ticksBefore);
    demo.Form_KeyDown(static_cast<int16_t>(keyCode), static_cast<int16_t>(shift));
    QCOMPARE(demo.NoPlayMode, shift != 0);
    // Fills up to 24 ticks whenever the key came, so every row ends at the last step.
    Tick(demo, 24 - ticksBefore);

    QCOMPARE(sound.list, requests);
    // The animation runs as without the key.
    QCOMPARE(demo.StepCount, 24);
    QVERIFY(!demo.Visible());
    QCOMPARE(QPointF(demo.Image1.Left(), demo.Image1.Top()), QPointF(140, 50));
    QVERIFY(Shown(demo.Line1(19)) && Shown(demo.Label1));
}

void DemoformTest::keyEvents_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("held");
    QTest::addColumn<bool>("silences");

    // Platforms differ in whether a lone modifier press comes with its own
    // modifier bit; either way it counts.
    QTest::newRow("Shift alone") << int(Qt::Key_Shift) << Qt::KeyboardModifiers() << true;
    QTest::newRow("Shift alone, bit set") << int(Qt::Key_Shift) << Qt::KeyboardModifiers(Qt::ShiftModifier) << true;
    QTest::newRow("Ctrl alone, bit set") << int(Qt::Key_Control) << Qt::KeyboardModifiers(Qt::ControlModifier) << true;
    QTest::newRow("Alt alone, bit set") << int(Qt::Key_Alt) << Qt::KeyboardModifiers(Qt::AltModifier) << true;
    QTest::newRow("Ctrl alone") << int(Qt::Key_Control) << Qt::KeyboardModifiers() << true;
    QTest::newRow("Alt alone") << int(Qt::Key_Alt) << Qt::KeyboardModifiers() << true;
    QTest::newRow("Shift+A") << int(Qt::Key_A) << Qt::KeyboardModifiers(Qt::ShiftModifier) << true;
    QTest::newRow("Ctrl+Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers(Qt::ControlModifier) << true;
    QTest::newRow("Alt+F4") << int(Qt::Key_F4) << Qt::KeyboardModifiers(Qt::AltModifier) << true;
    QTest::newRow("A") << int(Qt::Key_A) << Qt::KeyboardModifiers() << false;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << false;
    // Meta is not among the three modifiers that silence, either alone or held with a letter.
    QTest::newRow("Meta alone") << int(Qt::Key_Meta) << Qt::KeyboardModifiers() << false;
    QTest::newRow("Meta+A") << int(Qt::Key_A) << Qt::KeyboardModifiers(Qt::MetaModifier) << false;
}

void DemoformTest::keyEvents()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, held);
    QFETCH(bool, silences);

    Session session;
    Requests sound;
    DemoformWindow& demo = ShownDemo();
    QKeyEvent press(QEvent::KeyPress, key, held);
    // Delivered directly and handled before the call returns, so neither focus nor the platform
    // plays a part. keysReachTheShownWindow covers that route.
    QCoreApplication::sendEvent(&demo, &press);
    // Two ticks reach step 1, where the opening sound is requested unless the key has silenced it.
    Tick(demo, 2);

    QCOMPARE(demo.NoPlayMode, silences);
    QCOMPARE(sound.list, silences ? QStringList{"Dummy.wav:3"} : QStringList{"MVDEMO.WAV:1"});
}

void DemoformTest::keysReachTheShownWindow()
{
    Session session;
    Requests sound;
    DemoformWindow& demo = ShownDemo();
    // An interval of 0 stops the timer. The wait below runs the event loop, and a tick reaching
    // step 1 before the key would add the opening sound to the list.
    demo.Timer1.SetInterval(0);
    QVERIFY(QTest::qWaitForWindowActive(&demo));
    // Nothing on it takes the focus away from the window.
    for (QWidget* child : demo.findChildren<QWidget*>())
        QCOMPARE(child->focusPolicy(), Qt::NoFocus);
    // Through the platform's window, as a real key press arrives.
    QTest::keyClick(demo.windowHandle(), Qt::Key_Shift);
    QVERIFY(demo.NoPlayMode);
    QCOMPARE(sound.list, QStringList{"Dummy.wav:3"});
}

void DemoformTest::windowIsBorderlessBlackWithItsOwnIcon()
{
    Session session;
    DemoformWindow& demo = ShownDemo();
    QCOMPARE(demo.Caption(), std::string("Morvel"));
    QVERIFY(demo.windowFlags() & Qt::FramelessWindowHint);
    // 3765 by 1380 twips at 15 to the pixel.
    QCOMPARE(demo.size(), QSize(251, 92));
    QCOMPARE(demo.palette().color(QPalette::Window), QColor(Qt::black));
    const QImage icon = demo.windowIcon().pixmap(32, 32).toImage();
    QVERIFY(!icon.isNull());
    QVERIFY(icon != QIcon(":/icons/velora.bmp").pixmap(32, 32).toImage());
}

void DemoformTest::lettersSpellTheNameInTheBand_data()
{
    QTest::addColumn<int>("letter");
    // Rows carry the index rather than the letter, so that the test can also reach the letter
    // before.
    for (int k = 0; k < int(std::size(kLetters)); ++k)
        QTest::newRow(kLetters[k].name) << k;
}

void DemoformTest::lettersSpellTheNameInTheBand()
{
    QFETCH(int, letter);
    const auto& [name, first, last, colour] = kLetters[letter];

    Session session;
    DemoformWindow& demo = Demoform.Get();
    // In pixels, as Crosses expects. The label has its place from loading on, though it shows only
    // at step 13.
    const QRect year(demo.Label1.geometry());
    for (int i = first; i <= last; ++i) {
        const DemoformWindow::Segment& s = DemoformWindow::Letters[static_cast<std::size_t>(i - 1)];
        const QString which = QString("segment %1").arg(i);
        QVERIFY2(toolkit::FromBGR(s.colour) == colour, qPrintable(which));
        for (double x : {s.x1, s.x2})
            QVERIFY2(x >= kBandLeft && x <= kBandRight, qPrintable(which));
        for (double y : {s.y1, s.y2})
            QVERIFY2(y >= kBandTop && y <= kBaseline, qPrintable(which));
        // Slanted strokes lean 240 twips; all others are horizontal bars.
        QVERIFY2(s.y1 == s.y2 || std::abs(s.x2 - s.x1) == 240, qPrintable(which));
        QVERIFY2(!Crosses(s, year), qPrintable(which + " runs into the year"));
        // The window draws what the table says.
        QCOMPARE(demo.Line1(static_cast<int16_t>(i)).geometry(), Box(s).adjusted(0, 0, 1, 1));
    }
    // In reading order: each letter starts right of the one before.
    if (letter > 0)
        QVERIFY(LeftOf(kLetters[letter]) > LeftOf(kLetters[letter - 1]));
}

void DemoformTest::firstFrameShowsOnlyTheFigure()
{
    Session session;
    DemoformWindow& demo = ShownDemo();
    // Both images go to RGB32, where alpha is always opaque, so raw pixel values can be compared
    // with each other and with qRgb.
    const QImage frame = demo.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage figure = demo.Image2.GetPicture().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect stage = demo.Image1.geometry();
    QCOMPARE(stage, QRect(8, 53, 37, 37));
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            // Inside the stage the picture is expected unscaled: frame pixel 8,53 is the picture's
            // 0,0. Everywhere else must be black, which also proves that no segment or label shows
            // yet.
            const QRgb expected = stage.contains(x, y) ? figure.pixel(x - stage.x(), y - stage.y()) : qRgb(0, 0, 0);
            if (frame.pixel(x, y) != expected)
                QFAIL(qPrintable(QString("pixel %1,%2").arg(x).arg(y)));
        }
}

void DemoformTest::lastFrameShowsNameAndYear()
{
    Session session;
    Requests sound;
    DemoformWindow& demo = ShownDemo();
    // The 14th tick runs step 13, the first at which the letters and the year show together.
    Tick(demo, 14);
    const QImage frame = demo.grab().toImage();
    // Every stroke shows in its colour, also where it crosses the picture.
    for (std::size_t i = 0; i < DemoformWindow::Letters.size(); ++i)
        QVERIFY2(DrawnAtMiddle(frame, DemoformWindow::Letters[i]), qPrintable(QString("segment %1").arg(i + 1)));
    // Green is also the colour of the letter o, but the letter test keeps all strokes out of the
    // year's rectangle, so green found here comes from the label.
    int green = 0;
    // Cut to the window, because the grabbed frame has no pixels beyond it.
    const QRect year = demo.Label1.geometry() & demo.rect();
    for (int y = year.top(); y <= year.bottom(); ++y)
        for (int x = year.left(); x <= year.right(); ++x)
            green += frame.pixelColor(x, y) == QColor(0, 255, 0);
    // Only pure green counts, so blended pixels at the edges of the digits add nothing. The bound
    // is low because the digits' shape depends on the font found.
    QVERIFY2(green > 40, "the year is drawn");
}

void DemoformTest::labelsShowWithTheirTextAndFonts_data()
{
    QTest::addColumn<int>("label");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("family");  // as designed; stand-ins follow it
    QTest::addColumn<double>("points");
    QTest::addColumn<bool>("italic");
    QTest::newRow("Label1, the year") << 1 << "2003"
                                      << "ＭＳ Ｐ明朝" << 14.25 << false;
    QTest::newRow("Label2") << 2 << ""
                            << "Times New Roman" << 9.75 << true;
}

// The labels are set up after the first frame, before step 13 shows them.
void DemoformTest::labelsShowWithTheirTextAndFonts()
{
    QFETCH(int, label);
    QFETCH(QString, text);
    QFETCH(QString, family);
    QFETCH(double, points);
    QFETCH(bool, italic);

    Session session;
    Requests sound;
    DemoformWindow& demo = ShownDemo();
    Tick(demo, 14);
    const toolkit::Label& shown = label == 1 ? demo.Label1 : demo.Label2;
    QVERIFY(Shown(shown));
    QCOMPARE(shown.text(), text);
    // Compares the first family asked for, not the font that the system ends up drawing with.
    // value(0) gives an empty string if the list is empty, so the test fails instead of crashing.
    QCOMPARE(shown.font().families().value(0), family);
    // The sizes have quarter points, which the whole-number pointSize() would lose.
    QCOMPARE(shown.font().pointSizeF(), points);
    QVERIFY(shown.font().bold());
    QCOMPARE(shown.font().italic(), italic);
}

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(DemoformTest)
#include "test_demoform.moc"
