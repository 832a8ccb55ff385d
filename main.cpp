#include "program/VELORA1.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Lets docks match the window to its menu entry.
    QGuiApplication::setDesktopFileName("org.velorax.Velora");
    // Only Form1's close ends the program, explicitly.
    app.setQuitOnLastWindowClosed(false);
    VELORA1::Main();
    return app.exec();
}
