// The thumbnail browser: twenty faces a page, in catalogue order.
#pragma once

#include "toolkit/Controls.h"
#include "toolkit/Form.h"

// The page's shape: twenty faces, five columns by four rows, filled row by
// row; where each face stands, in twips.
namespace BrowserPage {
constexpr int16_t Columns = 5;
constexpr int16_t Rows = 4;
constexpr int16_t Size = Columns * Rows;
constexpr double FirstLeft = 120, FirstTop = 120;  // face 0
constexpr double StepLeft = 1320, StepTop = 1200;  // to the next column, row
constexpr double FaceWidth = 1215, FaceHeight = 1155;
constexpr double FaceLeft(int16_t k)
{
    return FirstLeft + StepLeft * (k % Columns);
}
constexpr double FaceTop(int16_t k)
{
    return FirstTop + StepTop * (k / Columns);
}
}  // namespace BrowserPage

class Form2Window : public toolkit::Form {
public:
    Form2Window();

    void Form_Load();
    void thumset();
    void Command1_Click();
    void Command2_Click();
    void Image1_Click(int16_t index);
    // Arrows move between the faces, Home and End to the first and last,
    // Page Down and Page Up turn the page; Enter and Space choose one as a
    // click does.
    void Image1_KeyDown(int16_t index, int key);

    toolkit::ControlArray<toolkit::Image, 0, BrowserPage::Size> Image1{"Image1"};
    toolkit::CommandButton Command1{this, "Command1"};  // tab index 0: has the focus on opening
    toolkit::CommandButton Command2{this, "Command2"};

private:
    void MoveTabStop(int16_t index);
    void FocusFace(int from, int step);
    static std::string PageNumber();
    void DescribePage();
    // Counts the fills begun: one begun meanwhile (a page turned while this
    // one waited for a slow disk) makes the earlier one stop.
    unsigned fills_ = 0;
};

inline toolkit::FormRef<Form2Window> Form2;
