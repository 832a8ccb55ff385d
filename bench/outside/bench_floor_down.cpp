// The floor of the Down benchmark seen from outside: the least a Qt Widgets program
// does to show the next picture of a list on Down, its pictures ready as pixmaps of
// the main window's picture frame (225 x 225 at 8, 8). Home shows the first one.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <vector>

namespace {

constexpr int Count = 64, Side = 225;

class Floor : public QWidget {
public:
    Floor()
    {
        setWindowTitle("Floor Down");
        resize(621, 276);
        picture_.setGeometry(8, 8, Side, Side);
        for (int k = 0; k < Count; ++k) {
            QPixmap pixmap(Side, Side);
            pixmap.fill(QColor::fromHsv(k * 360 / Count, 200, 220));
            QPainter painter(&pixmap);
            painter.drawText(pixmap.rect(), Qt::AlignCenter, QString::number(k));
            pixmaps_.push_back(pixmap);
        }
        Show(0);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Down)
            Show(std::min(shown_ + 1, Count - 1));
        else if (event->key() == Qt::Key_Up)
            Show(std::max(shown_ - 1, 0));
        else if (event->key() == Qt::Key_Home)
            Show(0);
    }

private:
    void Show(int k)
    {
        shown_ = k;
        picture_.setPixmap(pixmaps_[std::size_t(k)]);
    }
    QLabel picture_{this};
    std::vector<QPixmap> pixmaps_;
    int shown_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Floor window;
    window.show();
    return app.exec();
}
