// upscale_icon: enlarges the 32 x 32 program icon for the larger sizes of the
// icon theme, pixel by pixel, so the hand-drawn pixels stay crisp instead of
// being blurred by the desktop's own smooth scaling.
//
//   upscale_icon IN.png SIZE OUT.png
#include <QImage>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: upscale_icon IN.png SIZE OUT.png\n");
        return 2;
    }
    const QImage in(QString::fromLocal8Bit(argv[1]));
    const int size = std::atoi(argv[2]);
    if (in.isNull()) {
        std::fprintf(stderr, "upscale_icon: cannot read %s\n", argv[1]);
        return 1;
    }
    if (size < in.width() || in.width() != in.height()) {
        std::fprintf(stderr, "upscale_icon: cannot enlarge %s to %s pixels\n", argv[1], argv[2]);
        return 1;
    }
    // Each source pixel becomes a square block: nearest neighbour, no blending.
    // A size between whole factors (48 from 32) is the next whole factor up,
    // smoothed down: the blocks blur by less than a pixel.
    const int whole = (size + in.width() - 1) / in.width() * in.width();
    const QImage src = in.convertToFormat(QImage::Format_ARGB32);
    QImage out(whole, whole, QImage::Format_ARGB32);
    for (int y = 0; y < whole; ++y)
        for (int x = 0; x < whole; ++x)
            out.setPixel(x, y, src.pixel(x * src.width() / whole, y * src.height() / whole));
    if (whole != size)
        out = out.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (!out.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "upscale_icon: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
