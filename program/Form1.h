// The main window: the profile on show and the two ways to choose a character.
#pragma once

#include "toolkit/Controls.h"
#include "toolkit/Form.h"

class Form1Window : public toolkit::Form {
public:
    Form1Window();

    void Form_Load();
    void Form_QueryUnload(int16_t& cancel, int16_t unloadMode) override;
    void Combo1_Click();
    void Command1_Click();
    void Image1_DblClick();

    toolkit::Image Image1{this, true};
    toolkit::Label Label5{this};
    toolkit::CommandButton Command1{this};
    toolkit::Label Label1{this};
    toolkit::Label Label6{this};
    toolkit::Label Label3{this};
    toolkit::Label Label8{this};
    toolkit::Label Label2{this};
    toolkit::Label Label4{this};
    toolkit::Label Label9{this};
    toolkit::ComboBox Combo1{this};
};

inline toolkit::FormRef<Form1Window> Form1;
