// The opening demo: the maker's name drawn letter by letter beside a small
// animated figure, with an opening sound.
#pragma once

#include "core/toolkit/Controls.h"
#include "core/toolkit/Form.h"

class DemoformWindow : public toolkit::Form {
public:
    DemoformWindow();

    void Form_Load();
};

inline toolkit::FormRef<DemoformWindow> Demoform;
