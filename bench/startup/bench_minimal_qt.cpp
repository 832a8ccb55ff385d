// The floor of the start-up benchmark: the least a Qt Widgets program does to show one
// frameless window of the demo's size.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.resize(251, 92);
    window.show();
    return app.exec();
}
