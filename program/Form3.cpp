#include "program/Form3.h"

#include "program/Form1.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

using namespace toolkit;

namespace {

// The screen's area less its panels and docks, in twips.
QRectF Available()
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const double tpp = TwipsPerPixel();
    return {area.x() * tpp, area.y() * tpp, area.width() * tpp, area.height() * tpp};
}

// The logical pixels a picture may take there with the title allowance below
// it (the window's outer width is the picture's), so that the frame and its
// close box stay on screen.
QSize Room(const QRectF& area, double allowance)
{
    const double tpp = TwipsPerPixel();
    const auto whole = [](double pixels) { return std::max(1, static_cast<int>(std::floor(pixels + 1e-6))); };
    return {whole(area.width() / tpp), whole((area.height() - allowance) / tpp)};
}

// The picture scaled down to fit `room`, its aspect kept: decoded at that
// size (a photo's memory is a screenful, not the photo), once, not on every
// paint.
Picture Fitted(const Picture& picture, QSize room, qreal dpr)
{
    const QSize shown = picture.size().scaled(room, Qt::KeepAspectRatio).expandedTo({1, 1});
    // In device pixels, so that a high-density screen paints them as they are.
    QPixmap pixels = picture.PixelsAt(shown * dpr);
    if (pixels.isNull())
        return {};
    pixels.setDevicePixelRatio(dpr);
    return Picture(std::move(pixels));
}

}  // namespace

Form3Window::Form3Window() : Form("Form3", Border::FixedDialog, 4680, 3090)
{
    SetCaption("Form3");
    SetIcon(":/icons/velora.bmp");
    Image1.Move(0, 0, 1215, 495);
    // Escape and Ctrl+W close the window as its close box does.
    CloseOn(Qt::Key_Escape);
    CloseOn(QKeySequence(Qt::CTRL | Qt::Key_W));
    QuitOnCtrlQ(*this);
}

void Form3Window::Form_Load()
{
    SetCaption(Form1->Label1.Caption());
    // 500 twips made room for the title bar; a known frame takes its real size, so no band shows.
    const double allowance = FrameHeight() > 0 ? FrameHeight() : 500;
    const Picture& picture = Form1->Image1.GetPicture();
    const QRectF area = Available();
    const QSize room = Room(area, allowance);
    const QSize natural = picture.size();
    if (natural.isValid() && (natural.width() > room.width() || natural.height() > room.height()))
        Image1.SetPicture(Fitted(picture, room, devicePixelRatioF()));
    else
        Image1.SetPicture(picture);
    Image1.setAccessibleName(Q(Caption()));
    SetWidth(Image1.Width());
    SetHeight(Image1.Height() + allowance);
    // Centred on the screen, moved into its available area where a panel would cover it.
    SetTop(std::clamp(CentredOffset(ScreenHeight(), Height()), area.top(),
                      std::max(area.top(), area.bottom() - Height())));
    SetLeft(
        std::clamp(CentredOffset(ScreenWidth(), Width()), area.left(), std::max(area.left(), area.right() - Width())));
}
