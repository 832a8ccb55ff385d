// A window of the program: outer geometry in twips, show (modeless or modal),
// hide, unload, the user's close request; and FormRef, the one global
// instance per window that loads on first use.
#pragma once

#include "toolkit/Services.h"

#include <QElapsedTimer>
#include <QKeySequence>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class QEventLoop;

namespace toolkit {

enum class Border {
    None,         // no frame, no title bar
    FixedSingle,  // title bar, close box, minimize button
    FixedDialog,  // title bar and close box only
};

class Form : public QWidget {
public:
    Form(const char* name, Border border, double clientWidth, double clientHeight);
    ~Form() override;

    // Outer frame, in twips, exactly as last set.
    double Left() const { return left_; }
    double Top() const { return top_; }
    double Width() const { return width_; }
    double Height() const { return height_; }
    void SetLeft(double v);
    void SetTop(double v);
    void SetWidth(double v);
    void SetHeight(double v);
    // The window manager's frame counted in the outer size, in twips: 0 until
    // a manager has framed a window, and always for a borderless one.
    double FrameWidth() const;
    double FrameHeight() const;

    void SetCaption(const std::string& text) { setWindowTitle(Q(text)); }
    std::string Caption() const { return U(windowTitle()); }
    void SetBackColour(uint32_t bgr);
    // The icon in the resource `name`, loaded once and shared by every window
    // that shows it: Qt caches the pixmaps it hands the window manager under
    // the icon's identity, so an icon loaded anew for each window opened
    // would leave another set in that cache each time.
    void SetIcon(const char* name);

    // modal 1: returns when the window has closed, the window it came from
    // active again; the others take no input meanwhile.
    void Show(int modal = 0);
    void Hide();
    bool Visible() const { return isVisible(); }
    // Closes and releases the window (after the running handler returns);
    // the next use of its FormRef loads a new one.
    void Unload();
    bool Unloaded() const { return unloaded_; }

    // The user asked to close (close box, system menu, Alt+F4). Setting
    // cancel keeps the window; otherwise it unloads.
    virtual void Form_QueryUnload(int16_t& cancel, int16_t unloadMode);

    // `keys` pressed anywhere in the window run `action`; CloseOn closes the
    // window as its close box does.
    void OnKeys(const QKeySequence& keys, std::function<void()> action);
    void CloseOn(const QKeySequence& keys);

    std::function<void()> onUnload;  // set by FormRef

    // While one lives, the window's repaints come at most once a frame, what
    // changed meanwhile painted together with the next: a window filled step
    // by step with the events handled between the steps (a page of faces)
    // would otherwise be painted and sent to the display server once a step.
    // Its end paints what still waits at once. They nest.
    class FramedPaints {
    public:
        explicit FramedPaints(Form& form);
        ~FramedPaints();
        FramedPaints(const FramedPaints&) = delete;
        FramedPaints& operator=(const FramedPaints&) = delete;

    private:
        QPointer<Form> form_;
    };
    // A frame: one refresh of the window's screen.
    int FrameMilliseconds() const;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void Apply();
    void AdoptFrame();
    void PollFrame(int left);
    void PaintHeld();

    Border border_;
    QMargins frame_;  // the frame the outer figures count, in pixels
    double left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    QEventLoop* modalLoop_ = nullptr;
    bool unloaded_ = false;
    int framed_ = 0;            // FramedPaints alive
    bool paintHeld_ = false;    // a repaint waits for the next frame
    QElapsedTimer sincePaint_;  // since the last repaint ended
};

// The global instance of one window: created and loaded (Form_Load) on its
// first use, released by Unload, loaded anew on the next use.
template <class T>
class FormRef {
public:
    T* operator->() { return &Get(); }
    T& Get()
    {
        if (form_)
            return *form_;
        T* form = new T;
        form_ = form;
        form->onUnload = [this, form] {
            if (form_ == form)
                form_ = nullptr;
        };
        // Form_Load may pump events, and a handler may unload the window
        // meanwhile: the caller still gets this (unloaded) instance, whose
        // deletion waits for the event loop.
        form->Form_Load();
        return *form;
    }
    bool Loaded() const { return form_ != nullptr; }
    T* IfLoaded() const { return form_; }
    void Unload()
    {
        if (form_)
            form_->Unload();
    }

private:
    T* form_ = nullptr;
};

}  // namespace toolkit
