// The standard controls, placed in twips: label, drop-down list, push button,
// image view, line segment, timer, and control arrays indexed by int16_t.
#pragma once

#include "toolkit/Accessible.h"
#include "toolkit/Pictures.h"
#include "toolkit/Services.h"

#include <QComboBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace toolkit {

// Colours as the design writes them: &H00BBGGRR.
QColor FromBGR(uint32_t bgr);

enum FontStyle { Regular = 0, Bold = 1, Italic = 2 };
// A font asked for by its designed name first, then its free stand-in
// (ＭＳ ゴシック → IPAGothic ...), then the system's.
QFont DesignFont(const char* family, double points, int style = Regular);
// The standard user-interface font of the windows.
QFont StandardFont();

// Twips geometry kept exactly as set; the widget follows on whole pixels.
class Placement {
public:
    double Left() const { return left_; }
    double Top() const { return top_; }
    double Width() const { return width_; }
    double Height() const { return height_; }
    void Move(double left, double top, double width, double height);
    void SetLeft(double v) { Move(v, top_, width_, height_); }
    void SetTop(double v) { Move(left_, v, width_, height_); }

protected:
    explicit Placement(QWidget* widget) : widget_(widget) { InstallAccessibility(); }
    virtual ~Placement() = default;
    void Apply();

    QWidget* widget_;
    double left_ = 0, top_ = 0, width_ = 0, height_ = 0;
};

class Label : public QLabel, public Placement {
public:
    Label(QWidget* parent, const char* name);
    // The caption is kept as set; CR LF line breaks show as line breaks.
    void SetCaption(const std::string& text);
    const std::string& Caption() const { return caption_; }
    void SetColours(uint32_t back, uint32_t fore);
    void SetBackColour(uint32_t back);
    // "&" marks the access key; it moves the focus to `buddy`.
    void SetAccessKeyTarget(QWidget* buddy) { setBuddy(buddy); }
    // Lays `text` out now, as the label would paint it, so that a repaint
    // with it as the caption only copies its pixels. Laying out a new text
    // took a fifth of a millisecond with the caches cold after decodes ahead.
    // The last two texts prepared are kept.
    void Prepare(const std::string& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // A text laid out, and what it was laid out for.
    struct Prepared {
        QString text;
        QPixmap pixels;
        qint64 palette;
        QString font;
        bool enabled;
    };
    bool Fits(const Prepared& prepared) const;

    std::string caption_;
    std::vector<Prepared> prepared_;
};

class ComboBox : public QComboBox, public Placement {
public:
    ComboBox(QWidget* parent, const char* name);
    // Rows the open list shows at most, fewer where the screen holds fewer.
    static constexpr int ListRows = 16;
    // Inserted at its sorted place; the list keeps no selection while filling.
    void AddItem(const std::string& utf8);
    std::string Text() const { return U(currentText()); }
    void SetColours(uint32_t back, uint32_t fore);
    // Off: takes no input, yet keeps the focus (Qt's setEnabled(false) gives
    // it away, and a screen reader announces every move). isEnabled() reads it.
    void SetEnabled(bool on);
    bool Enabled() const { return isEnabled(); }
    // Japanese collation, ties broken by code point: a total order.
    static bool Before(const QString& a, const QString& b);
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
};

class CommandButton : public QPushButton, public Placement {
public:
    CommandButton(QWidget* parent, const char* name);
    void SetCaption(const std::string& text) { setText(Q(text)); }

protected:
    // Enter and keypad Enter press the button, as Space does.
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // The access key presses at once, as a click does (Qt's own waits 100 ms).
    bool event(QEvent* event) override;
};

// Shows a picture stretched to its frame, or at the picture's natural size
// (then Width and Height follow the picture; an empty view keeps its own).
// A natural-size view holds the natural pixels itself, decoded from the
// picture's bytes where it has only smaller ones: they go with the view.
class Image : public QWidget, public Placement {
    Q_OBJECT
public:
    Image(QWidget* parent, const char* name, bool stretch);
    void SetPicture(const Picture& picture);
    const Picture& GetPicture() const { return picture_; }
    void SetBorder(bool single)
    {
        border_ = single;
        update();
    }
    // A pressable view is a button to assistive tools; their press is a Click.
    void SetPressable(bool on) { pressable_ = on; }
    bool Pressable() const { return pressable_; }
    // Device pixels a stretched picture fills: what it is decoded to.
    QSize PictureSize() const;

signals:
    void Click();
    void DblClick();
    // A key pressed while the view has the focus (see setFocusPolicy).
    void KeyDown(int key, Qt::KeyboardModifiers modifiers);
    void PictureChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void DrawPicture(QPainter& painter, const QRect& frame);

    Picture picture_;
    QPixmap shown_;   // what a natural-size view paints
    QPixmap scaled_;  // what a stretching view paints when the pixels are not its size
    qint64 scaledKey_ = 0;
    bool stretch_;
    bool border_ = false;
    bool pressable_ = false;
};

// A one-pixel solid segment between two points given in twips.
class Line : public QWidget {
public:
    Line(QWidget* parent, const char* name);
    void Set(double x1, double y1, double x2, double y2, uint32_t colour);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPoint from_, to_;
    QColor colour_;
};

class Timer : public QTimer {
public:
    Timer(QObject* parent, const char* name) : QTimer(parent) { setObjectName(name); }
    // 0 stops the timer; anything else (re)starts it with that period.
    void SetInterval(int ms);
    int Interval() const { return isActive() ? interval() : 0; }
};

// Members reached by a 16-bit index from First to First + N - 1, each named
// after the array and its index ("Image1(3)").
template <class C, int16_t First, std::size_t N>
class ControlArray {
public:
    explicit ControlArray(const char* name) : name_(name) {}
    C& operator()(int16_t index) const { return *at(index); }
    C& operator[](int16_t index) const { return *at(index); }
    void Set(int16_t index, C* control)
    {
        slot(index) = control;
        control->setObjectName(QStringLiteral("%1(%2)").arg(QLatin1String(name_)).arg(index));
    }
    static constexpr int16_t LBound = First;
    static constexpr int16_t UBound = First + static_cast<int16_t>(N) - 1;

private:
    C* at(int16_t index) const { return const_cast<ControlArray*>(this)->slot(index); }
    C*& slot(int16_t index)
    {
        if (index < LBound || index > UBound)
            throw std::out_of_range("control array index");
        return members_[static_cast<std::size_t>(index - First)];
    }
    const char* name_;
    std::array<C*, N> members_{};
};

}  // namespace toolkit
