// velora-message TEXT: shows TEXT in the program's message box, for the
// launcher when it has no terminal to say it on (started from the menu).
#include "toolkit/Services.h"

#include <QApplication>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    int qtArgc = 1;  // Qt sees no option: the text is not one
    QApplication app(qtArgc, argv);
    toolkit::MsgBox(argv[1], toolkit::vbExclamation, "velora-launch");
    return 0;
}
