#include "core/toolkit/Services.h"

#include <QApplication>
#include <QImageReader>
#include <QMessageBox>
#include <QScreen>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace toolkit {

double ScreenWidth() { return QGuiApplication::primaryScreen()->size().width() * TwipsPerPixel; }
double ScreenHeight() { return QGuiApplication::primaryScreen()->size().height() * TwipsPerPixel; }

double CentredOffset(double screen, double window)
{
    const double difference = std::nearbyint(screen - window);  // default mode: halves to even
    return static_cast<double>(static_cast<long long>(difference) / 2);
}

void DoEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void WaitEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents); }

void End(int status)
{
    if (EndHook) {
        EndHook(status);
        return;
    }
    std::fflush(nullptr);
    std::_Exit(status);
}

void MsgBox(const std::string& text, int style, const std::string& title)
{
    if (MsgBoxHook) {
        MsgBoxHook(text, style, title);
        return;
    }
    QMessageBox box(style == vbExclamation ? QMessageBox::Warning : QMessageBox::NoIcon, Q(title), Q(text),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

Picture LoadPicture(const std::string& path, QSize decodeSize)
{
    if (path.empty())
        return {};
    QImageReader reader(Q(path));
    reader.setAutoTransform(true);
    if (decodeSize.isValid()) {
        // Decoding straight to the shown size is far cheaper than a full decode.
        reader.setScaledSize(decodeSize);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        std::cerr << "velora: cannot show picture \"" << path << "\": " << U(reader.errorString()) << '\n';
        return {};
    }
    return QPixmap::fromImage(std::move(image));  // adopts the pixels, no copy
}

int16_t CheckedInt16(long long value)
{
    if (value < INT16_MIN || value > INT16_MAX)
        throw std::overflow_error("16-bit overflow");
    return static_cast<int16_t>(value);
}

}  // namespace toolkit
