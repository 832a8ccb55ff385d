#include "toolkit/Controls.h"

#include <QAbstractItemView>
#include <QCollator>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShortcutEvent>
#include <QStylePainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace toolkit {

QColor FromBGR(uint32_t bgr)
{
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

namespace {

struct StandIn {
    const char* designed;
    std::initializer_list<const char*> free;
};

// The designed fonts are not on a free system; these read alike.
const StandIn kStandIns[] = {
    {"ＭＳ ゴシック", {"IPAGothic", "Noto Sans Mono CJK JP", "Noto Sans CJK JP"}},
    {"ＭＳ Ｐゴシック", {"IPAPGothic", "Noto Sans CJK JP"}},
    {"ＭＳ 明朝", {"IPAMincho", "Noto Serif CJK JP"}},
    {"ＭＳ Ｐ明朝", {"IPAPMincho", "Noto Serif CJK JP"}},
    {"Times New Roman", {"Liberation Serif", "DejaVu Serif"}},
};

}  // namespace

QFont DesignFont(const char* family, double points, int style)
{
    QStringList families{QString::fromUtf8(family)};
    for (const StandIn& s : kStandIns) {
        if (std::string_view(s.designed) == family)
            for (const char* f : s.free)
                families << QString::fromUtf8(f);
    }
    QFont font;
    font.setFamilies(families);
    font.setPointSizeF(points);
    font.setBold(style & Bold);
    font.setItalic(style & Italic);
    return font;
}

QFont StandardFont()
{
    return DesignFont("ＭＳ Ｐゴシック", 9);
}

void Placement::Move(double left, double top, double width, double height)
{
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    Apply();
}

void Placement::Apply()
{
    const int x = ToPixels(left_), y = ToPixels(top_);
    widget_->setGeometry(x, y, std::max(0, ToPixels(left_ + width_) - x), std::max(0, ToPixels(top_ + height_) - y));
}

Label::Label(QWidget* parent, const char* name) : QLabel(parent), Placement(this)
{
    setObjectName(name);
    // Texts come from the data file: never markup, never an access key of their own.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
}

namespace {
QString Shown(const std::string& caption)
{
    return Q(caption).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}
}  // namespace

void Label::SetCaption(const std::string& text)
{
    caption_ = text;
    setText(Shown(text));
}

bool Label::Fits(const Prepared& prepared) const
{
    return prepared.text == text() && prepared.pixels.size() == size() * devicePixelRatioF() &&
           prepared.pixels.devicePixelRatio() == devicePixelRatioF() && prepared.palette == palette().cacheKey() &&
           prepared.font == font().key() && prepared.enabled == isEnabled();
}

// Painted by a label of its own made like this one: the same layout, the
// same pixels.
void Label::Prepare(const std::string& caption)
{
    const QString shown = Shown(caption);
    if (shown == text() || width() <= 0 || height() <= 0)
        return;  // shown already, or nowhere to show it
    Prepared prepared{shown, QPixmap(size() * devicePixelRatioF()), palette().cacheKey(), font().key(), isEnabled()};
    QLabel twin;
    twin.setTextFormat(textFormat());
    twin.setWordWrap(wordWrap());
    twin.setAlignment(alignment());
    twin.setAutoFillBackground(autoFillBackground());
    twin.setFont(font());
    twin.setPalette(palette());
    twin.setEnabled(isEnabled());
    twin.resize(size());
    twin.setText(prepared.text);
    prepared.pixels.setDevicePixelRatio(devicePixelRatioF());
    twin.render(&prepared.pixels);
    if (prepared_.size() >= 2)
        prepared_.erase(prepared_.begin());
    prepared_.push_back(std::move(prepared));
}

void Label::paintEvent(QPaintEvent* event)
{
    for (const Prepared& prepared : prepared_) {
        if (Fits(prepared)) {
            QPainter painter(this);
            painter.drawPixmap(0, 0, prepared.pixels);
            return;
        }
    }
    QLabel::paintEvent(event);
}

void Label::SetBackColour(uint32_t back)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, FromBGR(back));
    setPalette(p);
}

void Label::SetColours(uint32_t back, uint32_t fore)
{
    SetBackColour(back);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, FromBGR(fore));
    setPalette(p);
}

namespace {

// Fills strips `width` pixels wide along the inside of `r`. Filled, not drawn
// as lines: at a fractional device pixel ratio a line rounds outside the
// widget or under the picture; a strip of at least one device pixel is always
// inside and is painted.
void FillEdges(QPainter& painter, const QRectF& r, qreal width, const QColor& colour)
{
    painter.fillRect(QRectF(r.left(), r.top(), r.width(), width), colour);
    painter.fillRect(QRectF(r.left(), r.bottom() - width, r.width(), width), colour);
    painter.fillRect(QRectF(r.left(), r.top(), width, r.height()), colour);
    painter.fillRect(QRectF(r.right() - width, r.top(), width, r.height()), colour);
}

// The ring round the control with the focus, seen on any picture or button
// from the first moment: `width` pixels of the highlight, then white inside.
void DrawFocusRing(QPainter& painter, const QRectF& r, const QPalette& palette, qreal width)
{
    FillEdges(painter, r, width, palette.color(QPalette::Highlight));
    FillEdges(painter, r.adjusted(width, width, -width, -width), 1, Qt::white);
}

}  // namespace

ComboBox::ComboBox(QWidget* parent, const char* name) : QComboBox(parent), Placement(this)
{
    setObjectName(name);
    setEditable(false);
    setMaxVisibleItems(ListRows);
    // Up and Down on the closed list: the name now shown is read out.
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        if (!view()->isVisible())
            FocusCurrentItem(*this);
    });
}

void ComboBox::focusInEvent(QFocusEvent* event)
{
    QComboBox::focusInEvent(event);
    // After Qt tells of the list's focus: then the name it shows.
    QTimer::singleShot(0, this, [this] { FocusCurrentItem(*this); });
}

void ComboBox::SetEnabled(bool on)
{
    // The attribute alone: Qt then drops this control's mouse and key input,
    // and no focus moves.
    setAttribute(Qt::WA_Disabled, !on);
}

void ComboBox::paintEvent(QPaintEvent*)
{
    // As QComboBox paints, but the style shades a closed list as a button:
    // its field is flat in the list's own background colour.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    painter.fillRect(field, option.palette.color(QPalette::Base));
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void ComboBox::showPopup()
{
    // No more rows than the screen holds, frame and margins aside.
    const int row = std::max(1, view()->sizeHintForRow(0));
    const int room = screen()->availableGeometry().height() - 16;
    setMaxVisibleItems(std::clamp(room / row, 1, ListRows));
    QComboBox::showPopup();
}

bool ComboBox::Before(const QString& a, const QString& b)
{
    static const QCollator collator = [] {
        QCollator c(QLocale(QLocale::Japanese, QLocale::Japan));
        c.setCaseSensitivity(Qt::CaseSensitive);
        return c;
    }();
    const int order = collator.compare(a, b);
    if (order != 0)
        return order < 0;
    return a.toUcs4() < b.toUcs4();
}

void ComboBox::AddItem(const std::string& utf8)
{
    const QString text = Q(utf8);
    int low = 0, high = count();
    while (low < high) {  // after every equal item, so equal names keep file order
        const int mid = (low + high) / 2;
        if (Before(text, itemText(mid)))
            high = mid;
        else
            low = mid + 1;
    }
    const bool noSelection = currentIndex() < 0;
    insertItem(low, text);
    if (noSelection)
        setCurrentIndex(-1);
}

void ComboBox::SetColours(uint32_t back, uint32_t fore)
{
    QPalette p = palette();
    for (auto role : {QPalette::Base, QPalette::Button, QPalette::Window})
        p.setColor(role, FromBGR(back));
    for (auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        p.setColor(role, FromBGR(fore));
    setPalette(p);
    // combobox-popup 0: the list drops below the box and keeps to
    // maxVisibleItems. (A style sheet that paints the box itself costs memory
    // on every choice; paintEvent makes it white instead.)
    setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
}

CommandButton::CommandButton(QWidget* parent, const char* name) : QPushButton(parent), Placement(this)
{
    setObjectName(name);
    setAutoDefault(false);
}

namespace {

// The style keeps the pixmaps it draws a button from in Qt's pixmap cache,
// named after the palette's identity, and each window opened gives its
// buttons new palettes, however alike. Drawn with one palette per set of
// colours, a window opened again finds its buttons' pixmaps there instead of
// adding a new set each time.
QPalette Shared(const QPalette& palette)
{
    static std::vector<QPalette> seen;
    auto same = std::find(seen.begin(), seen.end(), palette);
    if (same == seen.end())
        same = seen.insert(same, palette);
    QPalette shared = *same;
    shared.setCurrentColorGroup(palette.currentColorGroup());
    return shared;
}

}  // namespace

void CommandButton::paintEvent(QPaintEvent*)
{
    // As QPushButton paints, with the shared palette.
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.palette = Shared(option.palette);
    painter.drawControl(QStyle::CE_PushButton, option);
    if (hasFocus())
        DrawFocusRing(painter, QRectF(rect()), palette(), 2);  // room for the caption
}

bool CommandButton::event(QEvent* event)
{
    if (event->type() == QEvent::Shortcut && !static_cast<QShortcutEvent*>(event)->isAmbiguous() && isEnabled()) {
        setFocus(Qt::ShortcutFocusReason);
        window()->setAttribute(Qt::WA_KeyboardFocusChange);
        click();
        return true;
    }
    return QPushButton::event(event);
}

void CommandButton::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        if (!event->isAutoRepeat())  // held down: one press, as with Space
            click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

Image::Image(QWidget* parent, const char* name, bool stretch) : QWidget(parent), Placement(this), stretch_(stretch)
{
    setObjectName(name);
}

void Image::SetPicture(const Picture& picture)
{
    picture_ = picture;
    scaled_ = {};
    shown_ = {};
    if (!stretch_) {
        shown_ = picture_.NaturalPixels();
        if (!shown_.isNull()) {
            const QSizeF natural = shown_.deviceIndependentSize();
            Move(left_, top_, natural.width() * TwipsPerPixel(), natural.height() * TwipsPerPixel());
        }
    }
    // A stretched picture without transparency covers the frame: the window
    // need not paint its background under it first, a fifth of a repaint.
    const QPixmap& pixels = picture_.Pixels();
    setAttribute(Qt::WA_OpaquePaintEvent, stretch_ && !pixels.isNull() && !pixels.hasAlphaChannel());
    update();
    emit PictureChanged();
}

QSize Image::PictureSize() const
{
    const QRect frame = border_ ? rect().adjusted(1, 1, -1, -1) : rect();
    return frame.size() * devicePixelRatioF();
}

void Image::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect frame = border_ ? rect().adjusted(1, 1, -1, -1) : rect();
    DrawPicture(painter, frame);
    // The frame goes on top: the picture, rounded up to whole device pixels,
    // may reach under it.
    if (border_)
        FillEdges(painter, rect(), 1, Qt::black);
    if (hasFocus())
        DrawFocusRing(painter, QRectF(frame), palette(), 3);
}

void Image::DrawPicture(QPainter& painter, const QRect& frame)
{
    if (!stretch_) {
        if (!shown_.isNull())
            painter.drawPixmap(frame.topLeft(), shown_);
        return;
    }
    const QPixmap& pixels = picture_.Pixels();
    if (pixels.isNull())
        return;
    const QSize target = frame.size() * devicePixelRatioF();
    if (pixels.size() == target) {  // decoded at the size it is drawn
        painter.drawPixmap(frame, pixels);
        return;
    }
    // Scaled once per picture and size, not on every repaint: a large picture
    // costs milliseconds to scale.
    if (scaled_.size() != target || scaledKey_ != picture_.cacheKey()) {
        scaled_ = pixels.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaled_.setDevicePixelRatio(devicePixelRatioF());
        scaledKey_ = picture_.cacheKey();
    }
    painter.drawPixmap(frame.topLeft(), scaled_);
}

void Image::keyPressEvent(QKeyEvent* event)
{
    emit KeyDown(event->key(), event->modifiers());
}

void Image::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Click();
}

void Image::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit DblClick();
}

Line::Line(QWidget* parent, const char* name) : QWidget(parent)
{
    setObjectName(name);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void Line::Set(double x1, double y1, double x2, double y2, uint32_t colour)
{
    const QPoint a(ToPixels(x1), ToPixels(y1)), b(ToPixels(x2), ToPixels(y2));
    const QRect box = QRect(a, b).normalized().adjusted(0, 0, 1, 1);
    setGeometry(box);
    from_ = a - box.topLeft();
    to_ = b - box.topLeft();
    colour_ = FromBGR(colour);
    update();
}

void Line::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(QPen(colour_, 1));
    painter.drawLine(from_, to_);
}

void Timer::SetInterval(int ms)
{
    if (ms <= 0)
        stop();
    else
        start(ms);
}

}  // namespace toolkit
