#include "program/Demoform.h"

#include "toolkit/Decoders.h"
#include "toolkit/Sound.h"

#include <QFontMetrics>
#include <QIcon>
#include <QKeyEvent>
#include <QTimer>

#include <iostream>

using namespace toolkit;

namespace {

constexpr const char* kOpeningSound = "MVDEMO.WAV";

constexpr uint32_t kBlack = 0x00000000;
constexpr uint32_t kCyan = 0x00FFFF00;
constexpr uint32_t kGreen = 0x0000FF00;
constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kRed = 0x000000FF;
constexpr uint32_t kMagenta = 0x00FF00FF;
constexpr uint32_t kYellow = 0x0000FFFF;
constexpr uint32_t kOrange = 0x000080FF;

// 1 Shift, 2 Ctrl, 4 Alt. A modifier key pressed by itself counts with its
// own bit, whatever the platform reports as held.
int16_t ShiftMask(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers held = event.modifiers();
    int16_t mask = 0;
    if (held & Qt::ShiftModifier || event.key() == Qt::Key_Shift)
        mask |= 1;
    if (held & Qt::ControlModifier || event.key() == Qt::Key_Control)
        mask |= 2;
    if (held & Qt::AltModifier || event.key() == Qt::Key_Alt)
        mask |= 4;
    return mask;
}

// Virtual key codes: letters, digits and space as in ASCII, the modifiers
// 16 to 18, anything else 0.
int16_t KeyCode(int key)
{
    switch (key) {
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Control:
        return 17;
    case Qt::Key_Alt:
        return 18;
    default:
        return key >= 0x20 && key < 0x7F ? static_cast<int16_t>(key) : int16_t{0};
    }
}

// Without a font that has Japanese glyphs every Japanese text is empty boxes,
// and nothing says why: one line says what to install.
void WarnWithoutJapaneseFont()
{
    if (!QFontMetrics(StandardFont()).inFontUcs4(U'名'))
        std::cerr << "velora: no installed font has Japanese characters, so Japanese text shows as empty boxes; "
                     "install the packages fonts-ipafont-gothic fonts-ipafont-mincho\n";
}

}  // namespace

// "Morvel" on the baseline y 1200: a tall caret for the M, then o r v e l,
// 720 high, every slanted stroke leaning 240. Everything stays left of the
// year (Label1 at 3000, 960), which follows the name on the same baseline.
const std::array<DemoformWindow::Segment, 19> DemoformWindow::Letters = {{
    {840, 1200, 1080, 240, kCyan},                                       // M
    {1080, 240, 1320, 1200, kCyan},    {1395, 1200, 1635, 480, kGreen},  // o
    {1635, 480, 1815, 480, kGreen},    {1815, 480, 1575, 1200, kGreen},  {1575, 1200, 1395, 1200, kGreen},
    {1650, 1200, 1890, 480, kWhite},                                                                     // r
    {1815, 705, 2055, 480, kWhite},    {2055, 480, 2100, 480, kWhite},   {2205, 480, 2445, 1200, kRed},  // v
    {2445, 1200, 2685, 480, kRed},     {2175, 480, 2235, 480, kRed},     {2655, 480, 2715, 480, kRed},
    {2550, 1200, 2790, 480, kMagenta},  // e
    {2790, 480, 2955, 480, kMagenta},  {2670, 840, 2805, 840, kMagenta}, {2550, 1200, 2715, 1200, kMagenta},
    {2790, 1200, 3030, 480, kYellow},  // l
    {2790, 1200, 2910, 1200, kYellow},
}};

DemoformWindow::DemoformWindow() : Form("Demoform", Border::None, 3765, 1380)
{
    SetCaption("Morvel");
    SetBackColour(kBlack);
    setWindowIcon(QIcon(LoadResourcePicture(":/icons/demo.bmp").Pixels()));
    // No control takes the focus: the keys go to the window.
    setFocusPolicy(Qt::StrongFocus);

    // The holders lie right of the client area and are never seen.
    Image2.Move(4440, 120, 570, 555);
    Image2.SetPicture(LoadResourcePicture(":/demo/image2.bmp"));
    Image3.Move(4320, 720, 645, 555);
    Image3.SetPicture(LoadResourcePicture(":/demo/image3.bmp"));
    Image4.Move(5040, 0, 630, 1335);
    Image4.SetPicture(LoadResourcePicture(":/demo/image4.bmp"));
    Image5.Move(4680, 1440, 870, 1320);
    Image5.SetPicture(LoadResourcePicture(":/demo/image5.bmp"));
    Image1.Move(120, 240, 0, 0);
    // Never seen, so never shown: the first child widget shown starts the
    // accessibility bridge (a D-Bus round trip), which is left until the
    // window is on its way to the display (see setVisible).
    for (Image* holder : {&Image2, &Image3, &Image4, &Image5})
        holder->setVisible(false);

    Label1.Move(3000, 960, 855, 300);
    Label1.SetColours(kBlack, kGreen);

    Label2.Move(2040, 0, 1695, 255);
    Label2.SetColours(kBlack, kOrange);
    Label2.setAutoFillBackground(false);
    Label2.setVisible(false);

    // Made last, so the strokes lie above the stage picture where they meet.
    for (int16_t i = Line1.LBound; i <= Line1.UBound; ++i) {
        const Segment& s = Letters[static_cast<std::size_t>(i - Line1.LBound)];
        auto* line = new Line(this, "Line1");
        line->Set(s.x1, s.y1, s.x2, s.y2, s.colour);
        Line1.Set(i, line);
    }

    connect(&Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });
}

void DemoformWindow::Form_Load()
{
    // Centred exactly, halves of a twip kept.
    SetLeft(ScreenWidth() / 2 - Width() / 2);
    SetTop(ScreenHeight() / 2 - Height() / 2);
    Label1.setVisible(false);
    for (int16_t i = Line1.LBound; i <= Line1.UBound; ++i)
        Line1(i).setVisible(false);
    Image1.SetPicture(Image2.GetPicture());
    Image1.SetTop(800);
    Image1.setVisible(false);  // shown with the window, after it (see setVisible)
    Timer1.SetInterval(200);
}

void DemoformWindow::Timer1_Timer()
{
    switch (StepCount) {
    case 0:
        // The labels show from step 13 on. The first text of the run starts
        // the font system, so their text and fonts wait for the first frame.
        Label1.SetCaption("2003");
        Label1.setFont(DesignFont("ＭＳ Ｐ明朝", 14.25, Bold));
        Label2.setFont(DesignFont("Times New Roman", 9.75, Bold | Italic));
        break;
    case 1:
        if (!NoPlayMode)
            PlaySound(kOpeningSound, SND_ASYNC);
        break;
    case 4:
        Reveal(1, 2, -70, 0, Image3);
        break;
    case 5:
        Reveal(3, 6, 70, 0, Image2);
        break;
    case 6:
        Reveal(7, 9, 0, -750, Image4);
        break;
    case 7:
        Reveal(10, 13, 0, 750, Image2);
        break;
    case 8:
        Reveal(14, 17, 0, -750, Image4);
        break;
    case 9:
        Reveal(18, 19, 20, 0, Image5);
        break;
    case 13:
        Label1.setVisible(true);
        Label2.setVisible(true);
        break;
    case 23:
        Timer1.SetInterval(0);
        Hide();
        break;
    default:
        break;
    }
    StepCount = CheckedInt16(StepCount + 1);
}

void DemoformWindow::Reveal(int16_t first, int16_t last, double dLeft, double dTop, const Image& pose)
{
    for (int16_t i = first; i <= last; ++i)
        Line1(i).setVisible(true);
    Image1.setVisible(false);
    if (dLeft != 0)
        Image1.SetLeft(Image1.Left() + dLeft);
    if (dTop != 0)
        Image1.SetTop(Image1.Top() + dTop);
    Image1.SetPicture(pose.GetPicture());
    Image1.setVisible(true);
}

void DemoformWindow::Form_KeyDown(int16_t, int16_t shift)
{
    if (shift == 0)
        return;
    PlaySound("Dummy.wav", SND_ASYNC | SND_NODEFAULT);
    NoPlayMode = true;
}

void DemoformWindow::Form_QueryUnload(int16_t& cancel, int16_t)
{
    // A close request (Alt+F4) ends the demo as running out does: stopped and
    // hidden but still loaded, so that the start-up's next look at it does not
    // load a fresh demo whose timer would play the sound a second time.
    cancel = 1;
    Timer1.SetInterval(0);
    Hide();
}

void DemoformWindow::keyPressEvent(QKeyEvent* event)
{
    Form_KeyDown(KeyCode(event->key()), ShiftMask(*event));
}

void DemoformWindow::showEvent(QShowEvent* event)
{
    Form::showEvent(event);
    // The window has no focusable control and no title bar to click: make it
    // the active one so that the modifier keys reach it.
    activateWindow();
}

void DemoformWindow::setVisible(bool visible)
{
    Form::setVisible(visible);
    // The window's map has gone to the display; the figure is shown before
    // the first frame, which is drawn from the event loop.
    if (visible && StepCount == 0)
        Image1.setVisible(true);
}

void DemoformWindow::paintEvent(QPaintEvent* event)
{
    Form::paintEvent(event);
    // The sound device starts once the first frame is out, off its way and in
    // time for the sound two steps later.
    if (!soundPrepared_) {
        soundPrepared_ = true;
        QTimer::singleShot(0, this, [] { PrepareSound(kOpeningSound); });
        // Also after the first frame: the font system takes a while to start.
        WhenIdle(WarnWithoutJapaneseFont);
        // The picture decoders start meanwhile, ready for the first profile.
        WhenIdle([] { WarmDecoders(); });
    }
}
