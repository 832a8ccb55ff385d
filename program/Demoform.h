// The opening demo: the maker's name drawn letter by letter beside a small
// animated figure, with an opening sound that a modifier key silences.
#pragma once

#include "toolkit/Controls.h"
#include "toolkit/Form.h"

#include <array>
#include <cstdint>

class DemoformWindow : public toolkit::Form {
public:
    DemoformWindow();

    void Form_Load();
    void Form_KeyDown(int16_t keyCode, int16_t shift);
    void Form_QueryUnload(int16_t& cancel, int16_t unloadMode) override;
    void Timer1_Timer();

    // True: the opening sound is not to be started.
    bool NoPlayMode = false;
    // Ticks handled so far; advanced only by Timer1_Timer.
    int16_t StepCount = 0;

    // One stroke of the maker's name, in twips; colour &H00BBGGRR.
    struct Segment {
        double x1, y1, x2, y2;
        uint32_t colour;
    };
    // Line1(i) draws Letters[i - 1].
    static const std::array<Segment, 19> Letters;

    toolkit::Timer Timer1{this, "Timer1"};
    toolkit::Image Image2{this, "Image2", true};
    toolkit::Image Image3{this, "Image3", true};
    toolkit::Image Image4{this, "Image4", true};
    toolkit::Image Image5{this, "Image5", true};
    toolkit::Image Image1{this, "Image1", false};
    toolkit::Label Label1{this, "Label1"};
    toolkit::Label Label2{this, "Label2"};
    toolkit::ControlArray<toolkit::Line, 1, 19> Line1{"Line1"};

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void setVisible(bool visible) override;

private:
    bool soundPrepared_ = false;  // the first paint has started the sound device

    // Shows segments first..last, then moves the stage picture by (dLeft,
    // dTop) and gives it the picture of `pose`.
    void Reveal(int16_t first, int16_t last, double dLeft, double dTop, const toolkit::Image& pose);
};

inline toolkit::FormRef<DemoformWindow> Demoform;
