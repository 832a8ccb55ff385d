#include "toolkit/Form.h"

#include "toolkit/Controls.h"
#include "toolkit/WindowTitle.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHash>
#include <QIcon>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QWindow>

namespace toolkit {

namespace {

// The window manager's frame is only known once a framed window is on
// screen; later windows use the last one seen (none at all under a bare X
// server or offscreen).
QMargins gKnownFrame;

// The window a modal one belongs to: the active one, else the first framed one on screen.
QWidget* OwnerOf(const QWidget* modal)
{
    auto fits = [modal](const QWidget* w) {
        return w && w != modal && w->isVisible() && !(w->windowFlags() & Qt::FramelessWindowHint) &&
               dynamic_cast<const Form*>(w);
    };
    QWidget* active = QApplication::activeWindow();
    if (fits(active))
        return active;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (fits(w))
            return w;
    return nullptr;
}

// Keys sent to a window as X events (automation tools, XSendEvent) reach it
// whether it is active or not, and Qt's shortcuts (access keys, Escape) answer
// only in the active window: such a key makes its window the active one
// first, as typing finds it. Keys for a window a modal one blocks stay lost.
class ActivateOnKeys : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
            object->isWidgetType()) {
            QWidget* window = static_cast<QWidget*>(object)->window();
            QWidget* modal = QApplication::activeModalWidget();
            if (dynamic_cast<Form*>(window) && window->isVisible() && !window->isActiveWindow() &&
                (!modal || modal == window)) {
                QApplication::setActiveWindow(window);
                window->activateWindow();
            }
        }
        return false;
    }
};

}  // namespace

Form::Form(const char* name, Border border, double clientWidth, double clientHeight) : QWidget(nullptr), border_(border)
{
    setObjectName(name);
    // Once per application, and going with it.
    if (!qApp->findChild<QObject*>(QStringLiteral("toolkitActivateOnKeys"), Qt::FindDirectChildrenOnly)) {
        auto* activate = new ActivateOnKeys;
        activate->setObjectName(QStringLiteral("toolkitActivateOnKeys"));
        activate->setParent(qApp);
        qApp->installEventFilter(activate);
    }
    // A fixed dialog is a dialog, so managers stack it with the window it belongs to.
    Qt::WindowFlags flags = border == Border::FixedDialog ? Qt::Dialog : Qt::Window;
    switch (border) {
    case Border::None:
        flags |= Qt::FramelessWindowHint;
        break;
    case Border::FixedSingle:
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
        break;
    case Border::FixedDialog:
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        break;
    }
    setWindowFlags(flags);
    setAttribute(Qt::WA_DeleteOnClose, false);
    KeepWindowNameLegible(this);  // every caption set, now or later
    if (border != Border::None)
        frame_ = gKnownFrame;
    width_ = clientWidth + FrameWidth();
    height_ = clientHeight + FrameHeight();
    Apply();
}

Form::~Form() = default;

double Form::FrameWidth() const
{
    return (frame_.left() + frame_.right()) * TwipsPerPixel();
}

double Form::FrameHeight() const
{
    return (frame_.top() + frame_.bottom()) * TwipsPerPixel();
}

void Form::SetLeft(double v)
{
    left_ = v, Apply();
}
void Form::SetTop(double v)
{
    top_ = v, Apply();
}
void Form::SetWidth(double v)
{
    width_ = v, Apply();
}
void Form::SetHeight(double v)
{
    height_ = v, Apply();
}

void Form::Apply()
{
    // A top-level move places the frame; the size is the client's.
    move(ToPixels(left_), ToPixels(top_));
    setFixedSize(std::max(1, ToPixels(width_ - FrameWidth())), std::max(1, ToPixels(height_ - FrameHeight())));
}

void Form::SetBackColour(uint32_t bgr)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, FromBGR(bgr));
    setPalette(p);
    setAutoFillBackground(true);
}

void Form::SetIcon(const char* name)
{
    static QHash<QString, QIcon> loaded;
    const QString key = QString::fromUtf8(name);
    auto icon = loaded.constFind(key);
    if (icon == loaded.cend())
        icon = loaded.insert(key, QIcon(key));
    setWindowIcon(*icon);
}

void Form::Show(int modal)
{
    if (unloaded_)
        return;
    if (modal != 1) {
        show();
        return;
    }
    if (modalLoop_)
        return;
    setWindowModality(Qt::ApplicationModal);
    if (!windowHandle())
        winId();  // the native window, to name its owner before it is mapped
    QPointer<QWidget> owner = OwnerOf(this);
    if (owner)
        windowHandle()->setTransientParent(owner->windowHandle());
    show();
    {
        LoopScope running;
        QEventLoop loop;
        modalLoop_ = &loop;
        QPointer<Form> self(this);
        loop.exec(QEventLoop::DialogExec);
        if (self)
            modalLoop_ = nullptr;
    }
    // Without a window manager X gives the focus to no window when this one
    // goes: the keyboard would be dead until a click.
    if (owner && owner->isVisible())
        owner->activateWindow();
}

void Form::Hide()
{
    hide();
    if (modalLoop_)
        modalLoop_->quit();
}

void Form::Unload()
{
    if (unloaded_)
        return;
    unloaded_ = true;
    if (onUnload)
        onUnload();
    Hide();
    ReleaseLater(this);
}

void Form::Form_QueryUnload(int16_t&, int16_t) {}

void Form::OnKeys(const QKeySequence& keys, std::function<void()> action)
{
    connect(new QShortcut(keys, this), &QShortcut::activated, this, std::move(action));
}

void Form::CloseOn(const QKeySequence& keys)
{
    OnKeys(keys, [this] { close(); });
}

void Form::closeEvent(QCloseEvent* event)
{
    event->ignore();
    int16_t cancel = 0;
    Form_QueryUnload(cancel, 0);
    if (!cancel)
        Unload();
}

void Form::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The focus shows from the start, not only after the first Tab.
    setAttribute(Qt::WA_KeyboardFocusChange);
    AdoptFrame();
    // The manager frames the window after it is mapped and tells only the
    // platform: look again for a while (under a bare X server it never comes).
    if (border_ != Border::None && frame_.isNull() && QGuiApplication::platformName() == QLatin1String("xcb"))
        PollFrame(100);
}

void Form::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    AdoptFrame();  // reparenting into the frame moves the client
}

void Form::PollFrame(int left)
{
    QTimer::singleShot(20, this, [this, left] {
        AdoptFrame();
        if (frame_.isNull() && left > 1 && isVisible())
            PollFrame(left - 1);
    });
}

void Form::AdoptFrame()
{
    if (border_ == Border::None || !windowHandle() || !isVisible())
        return;
    const QMargins frame = windowHandle()->frameMargins();
    if (frame.isNull() || frame == frame_)
        return;
    gKnownFrame = frame;
    // Placed before the frame was known: keep the client's size and the
    // window's offset from the centred position, the outer size now counting
    // the real frame (every window centres itself).
    const double dx = left_ - CentredOffset(ScreenWidth(), width_);
    const double dy = top_ - CentredOffset(ScreenHeight(), height_);
    const double clientWidth = width_ - FrameWidth(), clientHeight = height_ - FrameHeight();
    frame_ = frame;
    width_ = clientWidth + FrameWidth();
    height_ = clientHeight + FrameHeight();
    left_ = CentredOffset(ScreenWidth(), width_) + dx;
    top_ = CentredOffset(ScreenHeight(), height_) + dy;
    Apply();
}

Form::FramedPaints::FramedPaints(Form& form) : form_(&form)
{
    ++form.framed_;
}

Form::FramedPaints::~FramedPaints()
{
    if (form_ && --form_->framed_ == 0)
        form_->PaintHeld();
}

int Form::FrameMilliseconds() const
{
    // Screens that say nothing of their rate (virtual ones) count as 60 Hz.
    const QScreen* on = screen();
    const double hertz = on && on->refreshRate() >= 24 ? on->refreshRate() : 60;
    return std::max(1, qRound(1000 / hertz));
}

bool Form::event(QEvent* event)
{
    if (event->type() != QEvent::UpdateRequest)
        return QWidget::event(event);
    // The window's repaint: Qt posts one and marks the rest dirty until it
    // has run, so one held here waits with everything that changes meanwhile
    // for the PaintHeld that posts it again.
    const qint64 left = sincePaint_.isValid() ? FrameMilliseconds() - sincePaint_.elapsed() : 0;
    if (framed_ > 0 && left > 0) {
        if (!paintHeld_)
            QTimer::singleShot(int(left), this, [this] { PaintHeld(); });
        paintHeld_ = true;
        return true;
    }
    paintHeld_ = false;
    const bool done = QWidget::event(event);
    // Counted from its end: however long a paint takes, the window has a
    // frame for its events before the next.
    sincePaint_.start();
    return done;
}

void Form::PaintHeld()
{
    if (!paintHeld_)
        return;
    paintHeld_ = false;  // held again if it comes early
    QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

}  // namespace toolkit
