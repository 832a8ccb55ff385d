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
    void Image1_KeyDown(int key);

    toolkit::Image Image1{this, "Image1", true};
    toolkit::Label Label5{this, "Label5"};  // heading "キャラクタ名"
    toolkit::CommandButton Command1{this, "Command1"};
    toolkit::Label Label1{this, "Label1"};  // the name
    toolkit::Label Label6{this, "Label6"};  // heading "出身(代表)ソフト名"
    toolkit::Label Label3{this, "Label3"};  // the year of first appearance
    toolkit::Label Label8{this, "Label8"};  // "年", after the year
    toolkit::Label Label2{this, "Label2"};  // the game
    toolkit::Label Label4{this, "Label4"};  // the description
    toolkit::Label Label9{this, "Label9"};  // heading "&Name Search", access key of Combo1
    toolkit::ComboBox Combo1{this, "Combo1"};

private:
    void Image1_NameAfterCharacter();
    unsigned pictures_ = 0;  // pictures put into Image1: a profile shown meanwhile
};

inline toolkit::FormRef<Form1Window> Form1;

// Ctrl+Q in `window` ends the program, as closing the main window does.
void QuitOnCtrlQ(toolkit::Form& window);
