#include "program/Form2.h"

#include "program/Form1.h"
#include "program/VELORA1.h"

#include <algorithm>

using namespace toolkit;
using BrowserPage::Columns;
using BrowserPage::Size;
using VELORA1::PageStart;

namespace {

// Catalogue entries past its end read as empty: the last page of a full
// catalogue holds one character, and nothing reads beyond entry 200.
const std::string& PictureAt(int index)
{
    static const std::string none;
    return index >= 0 && index <= VELORA1::CatalogueLast ? VELORA1::PictureFiles[index] : none;
}

const std::string& NameAt(int index)
{
    static const std::string none;
    return index >= 0 && index <= VELORA1::CatalogueLast ? VELORA1::CharacterNames[index] : none;
}

// Names and descriptions are set only when they change: a screen reader drops
// news that comes in a flood, a page's worth for each turn.
void Name(QWidget& widget, const QString& name)
{
    if (widget.accessibleName() != name)
        widget.setAccessibleName(name);
}

void Describe(QWidget& widget, const QString& description)
{
    if (widget.accessibleDescription() != description)
        widget.setAccessibleDescription(description);
}

}  // namespace

Form2Window::Form2Window() : Form("Form2", Border::FixedDialog, 6780, 5355)
{
    SetCaption("サムネイル検索");
    SetBackColour(0x00FFC0C0);
    SetIcon(":/icons/velora.bmp");
    setFont(StandardFont());

    for (int16_t k = 0; k < Size; ++k) {
        auto* view = new Image(this, "Image1", true);
        view->Move(BrowserPage::FaceLeft(k), BrowserPage::FaceTop(k), BrowserPage::FaceWidth, BrowserPage::FaceHeight);
        view->SetBorder(true);
        view->SetPressable(true);
        view->setEnabled(false);  // a blank slot until thumset fills it
        Image1.Set(k, view);
        connect(view, &Image::Click, this, [this, k] { Image1_Click(k); });
        connect(view, &Image::KeyDown, this, [this, k](int key, Qt::KeyboardModifiers modifiers) {
            if (!(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
                Image1_KeyDown(k, key);
        });
    }
    Command2.Move(5160, 5040, 615, 255);
    Command2.SetCaption("<-");
    Command2.setAccessibleName("前のページ");
    Command1.Move(6000, 5040, 615, 255);
    Command1.SetCaption("->");
    Command1.setAccessibleName("次のページ");
    // "->", "<-", then the faces as one stop (built after the buttons, so last).
    setTabOrder(&Command1, &Command2);

    // Escape and Ctrl+W close the window as its close box does.
    CloseOn(Qt::Key_Escape);
    CloseOn(QKeySequence(Qt::CTRL | Qt::Key_W));
    QuitOnCtrlQ(*this);

    connect(&Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(&Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
}

void Form2Window::Form_Load()
{
    SetLeft(CentredOffset(ScreenWidth(), Width()));
    SetTop(CentredOffset(ScreenHeight(), Height()));
    DoEvents();
    thumset();
}

void Form2Window::thumset()
{
    std::vector<std::string> page;
    page.reserve(Size);
    for (int k = 0; k < Size; ++k)
        page.push_back(PictureAt(PageStart + k));
    PictureQueue pictures(page, Image1(0).PictureSize());
    // Events are handled while the pictures come. Once the window is on
    // screen its keys, buttons and close box answer: a face chosen meanwhile
    // closes the window, a page turned fills anew, either ends this fill.
    // Before that (the first page) the user's input waits for the page.
    const bool shown = isVisible();
    const unsigned fill = ++fills_;
    const auto wanted = [this, fill] { return !Unloaded() && fills_ == fill; };
    // The page still shows filling, a frame at a time.
    const FramedPaints frames(*this);
    for (int16_t k = 0; k < Size; ++k) {
        const int i = PageStart + k;
        Picture picture = pictures.Take(k, PictureAt(i), shown, wanted);
        if (!wanted())
            return;
        Image& view = Image1(k);
        view.SetPicture(std::move(picture));
        Name(view, Q(PictureAt(i).empty() ? std::string() : NameAt(i)));
        // What a click can choose takes the focus and presses; a blank slot
        // neither, and is no control to a screen reader.
        view.setEnabled(!PictureAt(i).empty());
        SetHiddenFromAssistiveTools(view, PictureAt(i).empty());
        if (shown)
            DoEvents();
        else
            DoEventsExceptInput();
        if (!wanted())
            return;
    }
    // The focused face keeps the tab stop; otherwise the first face takes it.
    int16_t stop = -1;
    for (int16_t k = 0; k < Size; ++k)
        if (Image1(k).isEnabled() && (stop < 0 || Image1(k).hasFocus()))
            stop = k;
    MoveTabStop(stop);
    SetCaption("サムネイル検索 (" + PageNumber() + ")");
    DescribePage();
}

std::string Form2Window::PageNumber()
{
    return std::to_string(PageStart / Size + 1) + "/" + std::to_string(VELORA1::LastCharacter / Size + 1);
}

// What a screen reader says of the page: the page buttons tell the page
// shown and its first face, as a notification does at each turn; each face
// tells its place on the page.
void Form2Window::DescribePage()
{
    std::vector<int16_t> faces;
    for (int16_t k = 0; k < Size; ++k)
        if (Image1(k).isEnabled())
            faces.push_back(k);
    const std::string page = "ページ " + PageNumber();
    const QString first = Q(faces.empty() ? page : page + "、最初は " + NameAt(PageStart + faces.front()));
    Describe(Command1, first);
    Describe(Command2, first);
    for (int16_t k = 0; k < Size; ++k) {
        const auto at = std::find(faces.begin(), faces.end(), k);
        Describe(Image1(k), at == faces.end()
                                ? QString()
                                : QStringLiteral("%1 人中 %2 人目").arg(faces.size()).arg(at - faces.begin() + 1));
    }
    // A page turned on screen is news; the first page comes with the window's title.
    if (isVisible())
        Announce(*this, first);
}

// The faces are one stop in the tab order, on the face last moved to; the
// arrow keys move between them.
void Form2Window::MoveTabStop(int16_t index)
{
    for (int16_t k = 0; k < Size; ++k)
        Image1(k).setFocusPolicy(k == index ? Qt::StrongFocus : Qt::ClickFocus);
}

void Form2Window::Image1_KeyDown(int16_t index, int key)
{
    int step = 0;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        Image1_Click(index);
        return;
    case Qt::Key_Left:
        step = -1;
        break;
    case Qt::Key_Right:
        step = 1;
        break;
    case Qt::Key_Up:
        step = -Columns;
        break;
    case Qt::Key_Down:
        step = Columns;
        break;
    case Qt::Key_Home:
        FocusFace(0, 1);
        return;
    case Qt::Key_End:
        FocusFace(Size - 1, -1);
        return;
    case Qt::Key_PageDown:
    case Qt::Key_PageUp:
        // The page turns as with its button; the focus goes to its first face.
        if (key == Qt::Key_PageDown)
            Command1_Click();
        else
            Command2_Click();
        if (!Unloaded())
            FocusFace(0, 1);
        return;
    default:
        return;
    }
    // Left and right go on across the rows, up and down keep to the column;
    // blank slots are passed over, and the edges stop.
    FocusFace(index + step, step);
}

// The first face from `from` on in steps of `step` takes the focus, if any.
void Form2Window::FocusFace(int from, int step)
{
    for (int k = from; k >= 0 && k < Size; k += step) {
        Image& face = Image1(static_cast<int16_t>(k));
        if (face.isEnabled()) {
            MoveTabStop(static_cast<int16_t>(k));
            face.setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void Form2Window::Command1_Click()
{
    PageStart = PictureAt(PageStart + Size).empty() ? int16_t{0} : CheckedInt16(PageStart + Size);
    thumset();
}

void Form2Window::Command2_Click()
{
    if (PageStart < 1)
        PageStart = VELORA1::LastCharacter < 0 ? int16_t{0} : CheckedInt16(VELORA1::LastCharacter / Size * Size);
    else
        PageStart = CheckedInt16(PageStart - Size);
    thumset();
}

void Form2Window::Image1_Click(int16_t index)
{
    const int i = PageStart + index;
    if (PictureAt(i).empty())
        return;
    VELORA1::SelectedName = NameAt(i);
    VELORA1::ShowCharacter();
    Unload();
}
