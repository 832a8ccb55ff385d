#include "program/Form3.h"

#include "program/Form1.h"

#include <QIcon>
#include <QShortcut>

using namespace toolkit;

Form3Window::Form3Window() : Form("Form3", Border::FixedDialog, 4680, 3090)
{
    SetCaption("Form3");
    setWindowIcon(QIcon(":/icons/velora.bmp"));
    Image1.Move(0, 0, 1215, 495);
    // Escape closes the window as its close box does.
    connect(new QShortcut(Qt::Key_Escape, this), &QShortcut::activated, this, [this] { close(); });
}

void Form3Window::Form_Load()
{
    SetCaption(Form1->Label1.Caption());
    Image1.SetPicture(Form1->Image1.GetPicture());
    Image1.setAccessibleName(Q(Caption()));
    SetWidth(Image1.Width());
    // 500 twips made room for the title bar; a known frame takes its real size, so no band shows.
    SetHeight(Image1.Height() + (FrameHeight() > 0 ? FrameHeight() : 500));
    SetTop(CentredOffset(ScreenHeight(), Height()));
    SetLeft(CentredOffset(ScreenWidth(), Width()));
}
