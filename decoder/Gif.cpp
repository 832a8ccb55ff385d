#include "decoder/Gif.h"

#include <QRect>

namespace decoder {

namespace {

int Word(const QByteArray& b, qsizetype at)
{
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}

// Where the first frame lies on the screen; invalid when the file ends first.
QRect FirstFrame(const QByteArray& b)
{
    if (b.size() < 13)
        return {};
    const int flags = static_cast<unsigned char>(b[10]);
    qsizetype at = 13 + (flags & 0x80 ? 3 << ((flags & 7) + 1) : 0);  // after the global colour table
    while (at < b.size()) {
        const char block = b[at];
        if (block == ',') {
            if (at + 9 > b.size())
                return {};
            return {Word(b, at + 1), Word(b, at + 3), Word(b, at + 5), Word(b, at + 7)};
        }
        if (block != '!' || at + 2 > b.size())
            return {};
        // An extension: its label, then sub-blocks up to an empty one.
        at += 2;
        while (at < b.size() && b[at] != 0)
            at += 1 + static_cast<unsigned char>(b[at]);
        ++at;
    }
    return {};
}

}  // namespace

QImage UncoveredClear(QImage image, const QByteArray& bytes)
{
    const QRect frame = FirstFrame(bytes);
    if (!frame.isValid() || frame.contains(image.rect()))
        return image;
    if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (!frame.contains(x, y))
                line[x] = 0;
        }
    }
    return image;
}

}  // namespace decoder
