#include "program/Form1.h"

#include "program/Form2.h"
#include "program/VELORA1.h"

using namespace toolkit;

namespace {
constexpr uint32_t kHeadingBack = 0x00FFFFC0;
constexpr uint32_t kFieldBack = 0x00C0FFC0;
constexpr uint32_t kWindowText = 0x00000000;
}  // namespace

Form1Window::Form1Window() : Form("Form1", Border::FixedSingle, 9360, 4395)
{
    SetCaption("Velora/X   Morvel 女の子キャラクター名鑑");
    SetBackColour(0x00E0E0E0);
    SetIcon(":/icons/velora.bmp");
    setFont(StandardFont());

    Image1.Move(120, 120, 3375, 3375);
    Image1.SetBorder(true);
    Image1.setFocusPolicy(Qt::StrongFocus);

    Label5.Move(3720, 120, 1695, 255);
    Label5.SetCaption("キャラクタ名");
    Label5.SetColours(kHeadingBack, kWindowText);

    Command1.Move(8040, 120, 1215, 255);
    Command1.SetCaption("&Face Search");

    Label1.Move(3720, 480, 5535, 375);
    Label1.SetColours(kFieldBack, 0x00800000);
    Label1.setFont(DesignFont("ＭＳ ゴシック", 18, Bold | Italic));

    Label6.Move(3720, 960, 1695, 255);
    Label6.SetCaption("出身(代表)ソフト名");
    Label6.SetColours(kHeadingBack, kWindowText);

    Label3.Move(5640, 960, 735, 255);
    Label3.SetColours(kFieldBack, kWindowText);
    Label3.setFont(DesignFont("ＭＳ 明朝", 12));

    Label8.Move(6480, 1000, 255, 195);
    Label8.SetCaption("年");
    Label8.SetColours(kFieldBack, kWindowText);

    Label2.Move(3720, 1320, 5535, 375);
    Label2.SetColours(kFieldBack, 0x00800080);
    Label2.setFont(DesignFont("ＭＳ ゴシック", 15.75));

    Label4.Move(3720, 1800, 5535, 2415);
    Label4.SetColours(0x00E0FFFF, kWindowText);
    Label4.setFont(DesignFont("ＭＳ Ｐ明朝", 9.75));

    Label9.Move(120, 3600, 1575, 255);
    Label9.SetCaption("&Name Search");
    Label9.SetColours(0x00C0E0FF, kWindowText);
    Label9.SetAccessKeyTarget(&Combo1);

    Combo1.Move(120, 3960, 3495, 300);
    Combo1.SetColours(0x00FFFFFF, 0x00FF0000);
    Combo1.setAccessibleName("Name Search");

    // Value labels read out with their headings; the year and the description
    // have none on screen.
    SetHeading(Label1, &Label5);
    SetHeading(Label2, &Label6);
    SetHeading(Label3, nullptr, "登場年");
    SetHeading(Label4, nullptr, "説明");

    // Tab goes from the button to the list, then round to the picture (made
    // first); the button has the focus on opening.
    setTabOrder(&Command1, &Combo1);
    Command1.setFocus();

    QuitOnCtrlQ(*this);

    connect(&Combo1, &QComboBox::activated, this, [this] { Combo1_Click(); });
    connect(&Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(&Image1, &Image::DblClick, this, [this] { Image1_DblClick(); });
    connect(&Image1, &Image::KeyDown, this, [this](int key, Qt::KeyboardModifiers) { Image1_KeyDown(key); });
    // Named after the character on show: the profile puts the name first.
    connect(&Image1, &Image::PictureChanged, this, [this] { Image1_NameAfterCharacter(); });
    Image1_NameAfterCharacter();
}

void Form1Window::Image1_KeyDown(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        Image1_DblClick();
}

void QuitOnCtrlQ(Form& window)
{
    window.OnKeys(QKeySequence(Qt::CTRL | Qt::Key_Q), [] { Form1->close(); });
}

void Form1Window::Image1_NameAfterCharacter()
{
    ++pictures_;
    const std::string& name = Label1.Caption();
    Image1.setAccessibleName(name.empty() ? QStringLiteral("キャラクタの絵") : Q(name));
}

void Form1Window::Form_Load()
{
    SetLeft(CentredOffset(ScreenWidth(), Width()));
    SetTop(CentredOffset(ScreenHeight(), Height()) - 50);
}

void Form1Window::Form_QueryUnload(int16_t&, int16_t)
{
    End(0);
}

void Form1Window::Combo1_Click()
{
    const std::string text = Combo1.Text();
    if (text.empty())
        return;
    VELORA1::SelectedName = text;
    Combo1.SetEnabled(false);
    VELORA1::ShowCharacter();
    Combo1.SetEnabled(true);
    Combo1.setFocus();
}

void Form1Window::Command1_Click()
{
    VELORA1::PageStart = 0;
    const unsigned before = pictures_;
    Form2->Show(1);
    // A face chosen: the picture takes the focus, and with it its name, the
    // character now shown, is read out (the name list keeps the last name).
    if (pictures_ != before)
        Image1.setFocus(Qt::OtherFocusReason);
}

void Form1Window::Image1_DblClick()
{
    std::string name = Label1.Caption();
    const auto first = name.find_first_not_of(' ');
    if (first == std::string::npos)
        return;
    VELORA1::ShowEnlarged();
}
