// The enlarged picture: the picture on show at its natural size, or scaled
// down to fit a screen too small for it.
#pragma once

#include "toolkit/Controls.h"
#include "toolkit/Form.h"

class Form3Window : public toolkit::Form {
public:
    Form3Window();

    void Form_Load();

    toolkit::Image Image1{this, "Image1", false};
};

inline toolkit::FormRef<Form3Window> Form3;
