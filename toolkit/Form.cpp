#include "toolkit/Form.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QWindow>

#include "toolkit/Controls.h"

namespace toolkit {

namespace {

// The window manager's frame is only known once a framed window is on
// screen; later windows use the last one seen (none at all under a bare X
// server or offscreen).
QMargins gKnownFrame;

}  // namespace

Form::Form(const char* name, Border border, double clientWidth, double clientHeight)
    : QWidget(nullptr), border_(border)
{
    setObjectName(name);
    Qt::WindowFlags flags = Qt::Window;
    switch (border) {
    case Border::None:
        flags |= Qt::FramelessWindowHint;
        break;
    case Border::FixedSingle:
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
        break;
    case Border::FixedDialog:
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint;
        break;
    }
    setWindowFlags(flags);
    setAttribute(Qt::WA_DeleteOnClose, false);
    width_ = clientWidth + FrameWidth();
    height_ = clientHeight + FrameHeight();
    Apply();
}

Form::~Form() = default;

double Form::FrameWidth() const
{
    return border_ == Border::None ? 0 : (gKnownFrame.left() + gKnownFrame.right()) * TwipsPerPixel;
}

double Form::FrameHeight() const
{
    return border_ == Border::None ? 0 : (gKnownFrame.top() + gKnownFrame.bottom()) * TwipsPerPixel;
}

void Form::SetLeft(double v) { left_ = v, Apply(); }
void Form::SetTop(double v) { top_ = v, Apply(); }
void Form::SetWidth(double v) { width_ = v, Apply(); }
void Form::SetHeight(double v) { height_ = v, Apply(); }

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
    show();
    LoopScope running;
    QEventLoop loop;
    modalLoop_ = &loop;
    QPointer<Form> self(this);
    loop.exec(QEventLoop::DialogExec);
    if (self)
        modalLoop_ = nullptr;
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
    if (border_ != Border::None && windowHandle()) {
        const QMargins frame = windowHandle()->frameMargins();
        if (!frame.isNull())
            gKnownFrame = frame;
    }
}

}  // namespace toolkit
