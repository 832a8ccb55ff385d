// What the picture tests share: photo-like pictures made here, and the lines the
// loader writes to stderr.
#pragma once

#include "toolkit/Pictures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

namespace fixtures {

// The quadrants' colours: top left, top right, bottom left, bottom right.
inline const QRgb Quadrants[4] = {qRgb(200, 40, 40), qRgb(40, 190, 40), qRgb(40, 60, 210), qRgb(220, 210, 60)};

// Fine noise over four quadrants of their own colour: every pixel differs from
// its neighbours as in a photo (so size and decode time are a photo's), and a
// decode at any scale still shows which part of the picture went where.
inline QImage Photo(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    uint32_t state = 0x9E3779B9u;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const QRgb base = Quadrants[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
            const auto noisy = [&](int value, int shift) {
                return std::clamp(value + int((state >> shift) & 63) - 32, 0, 255);
            };
            line[x] = qRgb(noisy(qRed(base), 0), noisy(qGreen(base), 8), noisy(qBlue(base), 16));
        }
    }
    return image;
}

// Encoded as `format`; low quality keeps a large JPEG quick to make.
inline QByteArray Encoded(const QImage& image, const char* format, int quality = 10)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A 40 Mpx photo as a JPEG (7800 x 5200: more than Qt decodes by default), made
// once per test program.
inline const QSize BigPhotoSize(7800, 5200);
inline const QByteArray& BigPhotoJpeg()
{
    static const QByteArray bytes = Encoded(Photo(BigPhotoSize.width(), BigPhotoSize.height()), "JPEG");
    return bytes;
}

// Whether the mean colour of `area` of `image` is near `colour`.
inline bool MeanNear(const QImage& image, const QRect& area, QRgb colour)
{
    long r = 0, g = 0, b = 0, n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x, ++n) {
            const QRgb p = image.pixel(x, y);
            r += qRed(p), g += qGreen(p), b += qBlue(p);
        }
    return n > 0 && std::abs(r / n - qRed(colour)) <= 30 && std::abs(g / n - qGreen(colour)) <= 30 &&
           std::abs(b / n - qBlue(colour)) <= 30;
}

// Whether `image` shows the four quadrants where they belong, judged by the
// middle of each.
inline bool ShowsQuadrants(const QImage& shown)
{
    if (shown.isNull())
        return false;
    const QImage image = shown.convertToFormat(QImage::Format_RGB32);
    const int w = image.width() / 2, h = image.height() / 2;
    for (int q = 0; q < 4; ++q) {
        const QRect middle((q % 2) * w + w / 4, (q / 2) * h + h / 4, std::max(1, w / 2), std::max(1, h / 2));
        if (!MeanNear(image, middle, Quadrants[q]))
            return false;
    }
    return true;
}

// A field of /proc/self/status, in kilobytes ("VmRSS:", "VmPeak:").
inline long StatusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return 0;
}

// A JPEG whose frame header claims width x height; its data is that of 16 x 16 pixels.
inline QByteArray JpegClaiming(uint16_t width, uint16_t height)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes = Encoded(image, "JPEG", 75);
    const qsizetype frame = bytes.indexOf("\xff\xc0");  // baseline frame: length, precision, height, width
    bytes[frame + 5] = char(height >> 8), bytes[frame + 6] = char(height);
    bytes[frame + 7] = char(width >> 8), bytes[frame + 8] = char(width);
    return bytes;
}

// The lines written to std::cerr while it lives.
// Writes `bytes` over the file at `path` in place, then gives it back its
// access and modification times: only its change time tells.
inline bool RewriteKeepingTimes(const QString& path, const QByteArray& bytes)
{
    struct stat before {};
    if (stat(QFile::encodeName(path).constData(), &before) != 0)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    const timespec times[2] = {before.st_atim, before.st_mtim};
    return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// A working directory of its own, left again at the end.
class Scratch {
public:
    Scratch() : previous_(QDir::currentPath())
    {
        if (!dir_.isValid() || !QDir::setCurrent(dir_.path()))
            qFatal("no scratch directory");
    }
    ~Scratch() { QDir::setCurrent(previous_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    QString Dir() const { return dir_.path(); }
    void Write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(dir_.path() + '/' + name);  // not filePath(): it takes ":/..." for a resource
        QDir().mkpath(QFileInfo(file).absolutePath());
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write fixture");
    }

private:
    QTemporaryDir dir_;
    QString previous_;
};

class StderrLines {
public:
    StderrLines() : previous_(std::cerr.rdbuf(out_.rdbuf())) {}
    ~StderrLines() { std::cerr.rdbuf(previous_); }
    StderrLines(const StderrLines&) = delete;
    StderrLines& operator=(const StderrLines&) = delete;
    QStringList Lines() const { return QString::fromStdString(out_.str()).split('\n', Qt::SkipEmptyParts); }

private:
    std::ostringstream out_;
    std::streambuf* previous_;
};

// Holds back the reading of one file until released: a disk that is slow.
class SlowFile {
public:
    explicit SlowFile(std::string path) : path_(std::move(path))
    {
        toolkit::PictureReadHook = [this](const std::string& read) {
            if (read != path_)
                return;
            std::unique_lock<std::mutex> lock(mutex_);
            ++reads_;
            // Not for ever: a test that fails before it releases the file fails, not hangs.
            released_.wait_for(lock, std::chrono::seconds(30), [&] { return free_; });
        };
    }
    ~SlowFile()
    {
        Release();
        toolkit::WaitForPrefetches();
        toolkit::PictureReadHook = nullptr;
    }
    SlowFile(const SlowFile&) = delete;
    SlowFile& operator=(const SlowFile&) = delete;
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            free_ = true;
        }
        released_.notify_all();
    }
    int Reads()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return reads_;
    }

private:
    std::string path_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool free_ = false;
    int reads_ = 0;
};

}  // namespace fixtures
