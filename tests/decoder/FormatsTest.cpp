// Old Windows formats (TGA, PCX, ICO, the 52- and 56-byte BMP headers, 16-bit
// BMPs), what the decoder says of formats it does not show, and what Qt's
// readers left wrong in what is shown: indexed thumbnails, a GIF's uncovered
// screen, PNG's and WebP's EXIF turns, turned JPEG thumbnails. The pictures
// are made here (FormatFiles.h).
#include "decoder/Decode.h"
#include "tests/decoder/FormatFiles.h"
#include "tests/toolkit/PictureFixtures.h"
#include "toolkit/Pictures.h"

#include <QGuiApplication>
#include <QImage>
#include <QTransform>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using decoder::Decode;
using decoder::Use;

namespace {

using namespace files;

// ---- Indexed thumbnails ----------------------------------------------------

struct Indexed {
    // Becomes the last part of the test's name through the lambda below, so gtest needs it unique
    // in the suite and made of letters and digits.
    const char* name;
    // Passed to Encoded as the format to write. The reader under test has to work it out from the
    // bytes, since Thumbnail and Natural get nothing else.
    const char* format;
    QImage::Format pixels;  // reduced to it with error diffusion
    double leastDb;         // against the 24-bit version's thumbnail
};

class IndexedThumbnail : public testing::TestWithParam<Indexed> {};

// Measured against the 24-bit version's thumbnail: sampled by nearest pixels
// the 256-colour ones came to 18.5 dB and the 1-bit one to 5.7; scaled
// smoothly, 40.6 and 14.7.
TEST_P(IndexedThumbnail, IsAsSmoothAsTheFullColourOne)
{
    // Five times the thumbnail each way (480 / 96 and 360 / 72), so the shape is kept and each
    // thumbnail pixel stands for a block of 5 x 5.
    const QImage drawing = Drawing(480, 360);
    const QSize size(96, 72);
    // Error diffusion puts the lost colour into the neighbouring pixels. Only a mean over a block
    // gives the colour back; a single sampled pixel carries its own error into the thumbnail.
    const QByteArray indexed =
        Encoded(drawing.convertToFormat(GetParam().pixels, Qt::DiffuseDither), GetParam().format);
    // PNG is lossless, so this reference differs from the indexed file only by what the reduction
    // to a palette took away.
    const QImage fullColour = Thumbnail(Encoded(drawing, "png"), size);
    const QImage thumbnail = Thumbnail(indexed, size);
    // Stops here on a wrong size, as the comparisons below set pixel against pixel.
    ASSERT_EQ(thumbnail.size(), size);
    // The profile's way: decoded whole, made 32 bits, then scaled.
    const QImage profile = Natural(indexed)
                               .convertToFormat(QImage::Format_RGB32)
                               .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_GT(Psnr(thumbnail, profile), 45);
    // Without a transformation mode scaled() samples the nearest pixels. The figure is not
    // checked; it goes into the failure message, to show whether the thumbnail has fallen back to
    // that level.
    const double nearest = Psnr(Natural(indexed).scaled(size), fullColour);
    EXPECT_GT(Psnr(thumbnail, fullColour), GetParam().leastDb)
        << "against the 24-bit version's; sampled by nearest pixels " << nearest << " dB";
}

// The limits lie between the two figures measured above: 35 between 18.5 and 40.6 for 256 colours,
// 12 between 5.7 and 14.7 for one bit. A return to nearest pixels fails, while small changes in
// scaling pass.
INSTANTIATE_TEST_SUITE_P(Formats, IndexedThumbnail,
                         testing::Values(Indexed{"Bmp256", "bmp", QImage::Format_Indexed8, 35},
                                         Indexed{"PngPalette", "png", QImage::Format_Indexed8, 35},
                                         Indexed{"TiffPalette", "tiff", QImage::Format_Indexed8, 35},
                                         Indexed{"BmpOneBit", "bmp", QImage::Format_Mono, 12},
                                         Indexed{"PngOneBit", "png", QImage::Format_Mono, 12}),
                         [](const auto& info) { return info.param.name; });

// ---- 16-bit BMP ------------------------------------------------------------

// Every 5-bit red level of a 5-5-5 and a 5-6-5 file, and full white: widened
// by repeating the top bits, 31 is 255 and 16 is 132.
TEST(Bmp16, ChannelsWidenToFullRange)
{
    for (const bool rgb565 : {false, true}) {
        // One row of 33 pixels: the 32 red levels, with green and blue at zero, then white. Red is
        // the top field in both layouts, starting at bit 11 in 5-6-5 and at bit 10 in 5-5-5.
        std::vector<quint16> pixels;
        for (int v = 0; v < 32; ++v)
            pixels.push_back(quint16(rgb565 ? v << 11 : v << 10));
        // White sets every colour bit: all 16 in 5-6-5, but 15 in 5-5-5, whose top bit belongs to
        // no colour. It is also the one pixel here that tests green and blue.
        pixels.push_back(rgb565 ? 0xffff : 0x7fff);
        const QImage image = Natural(Bmp16(pixels, rgb565));
        ASSERT_EQ(image.width(), 33);
        // Level 10, for example, must come out as 10 << 3 | 10 >> 2 = 80 | 2 = 82. A plain shift
        // would give 80, and would leave level 31 at 248.
        for (int v = 0; v < 32; ++v)
            EXPECT_EQ(qRed(image.pixel(v, 0)), v << 3 | v >> 2) << (rgb565 ? "565 " : "555 ") << v;
        EXPECT_EQ(image.pixel(32, 0), qRgb(255, 255, 255)) << (rgb565 ? "565" : "555");
    }
}

// ---- BMP with a 52- or 56-byte header --------------------------------------

TEST(BmpV3, ReadWithItsAlpha)
{
    // Not premultiplied, so a pixel of alpha 0 keeps its colour: (0, 1) is (0, 100, 90) with alpha
    // 0, and the comparison below expects that colour back as well.
    QImage image(5, 3, QImage::Format_ARGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            image.setPixel(x, y, qRgba(x * 50, y * 100, 90, x == y ? 255 : 64 * x));
    for (const int infoBytes : {52, 56}) {
        // The size has to come out of the header alone, without an error, for both header lengths.
        const decoder::Result probe = Decode(BmpV3(image, infoBytes), {Use::Probe, QSize(5, 3)});
        EXPECT_EQ(probe.error, "") << infoBytes;
        EXPECT_EQ(probe.natural, QSize(5, 3)) << infoBytes;
        const QImage read = Natural(BmpV3(image, infoBytes));
        ASSERT_EQ(read.size(), image.size()) << infoBytes;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                // The 56-byte header adds an alpha mask to the three colour masks of the 52-byte
                // one. Without that mask the fourth byte means nothing, and the pixel must read as
                // opaque.
                const QRgb want = infoBytes == 56 ? image.pixel(x, y) : (image.pixel(x, y) | 0xff000000u);
                EXPECT_EQ(read.pixel(x, y), want) << infoBytes << " at " << x << "," << y;
            }
    }
}

// ---- GIF -------------------------------------------------------------------

TEST(Gif, UncoveredScreenIsTransparent)
{
    // Covers columns 2 to 4 and rows 1 to 2 of a 6 x 4 screen, which leaves uncovered pixels on
    // all four sides.
    const QRect frame(2, 1, 3, 2);
    const QByteArray gif = Gif(QSize(6, 4), frame);
    // Each use is asked for the screen's own size, so no scaling blends the frame's edge and the
    // pixels can be compared exactly.
    for (const Use use : {Use::Natural, Use::View, Use::Thumbnail}) {
        // One known format for all three uses: an uncovered pixel must then be 0 in all four
        // channels, not just have an alpha of 0.
        const QImage image = Decode(gif, {use, QSize(6, 4)}).image.convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(6, 4));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                EXPECT_EQ(image.pixel(x, y), frame.contains(x, y) ? qRgb(0, 0, 255) : 0u)
                    << "use " << int(use) << " at " << x << "," << y;
    }
}

// ---- EXIF turns of PNG and WebP --------------------------------------------

struct Turn {
    const char* name;
    // Writes the picture into a container with the given EXIF orientation, so that one test body
    // serves PNG and WebP alike.
    std::function<QByteArray(const QImage&, int)> file;
    // EXIF's number: 2 mirrors left to right, 3 is a half turn, 6 a quarter clockwise, 7 a mirror
    // across the other diagonal, 8 three quarters clockwise. From 5 on, width and height change
    // places.
    int orientation;
};

class ExifTurn : public testing::TestWithParam<Turn> {};

// Four quadrants of their own colour, turned as EXIF's orientation says: each
// corner must end where Qt puts a JPEG's.
TEST_P(ExifTurn, AppliedAsForJpeg)
{
    // Twice as wide as high, so a turn that fails to swap the sides already shows in the size:
    // orientation 6 must give 4 x 8.
    QImage image(8, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            image.setPixel(x, y, fixtures::Quadrants[(y >= 2 ? 2 : 0) + (x >= 4 ? 1 : 0)]);
    const QByteArray file = GetParam().file(image, GetParam().orientation);
    // What the same turn makes of a JPEG, which Qt turns itself.
    const QImage want = Natural(JpegWithExif(image, GetParam().orientation));
    // A probe must report the size after the turn, since callers lay the picture out by it.
    const decoder::Result probe = Decode(file, {Use::Probe, QSize(8, 8)});
    EXPECT_EQ(probe.natural, want.size());
    const QImage got = Natural(file);
    ASSERT_EQ(got.size(), want.size());
    // The corners are enough to tell the orientations apart, as each quadrant has its own colour.
    // The wanted colour comes out of a lossy JPEG, so it is compared for nearness and not for
    // equality.
    for (const QPoint at : {QPoint(0, 0), QPoint(got.width() - 1, 0), QPoint(0, got.height() - 1),
                            QPoint(got.width() - 1, got.height() - 1)})
        EXPECT_TRUE(fixtures::MeanNear(got, QRect(at, QSize(1, 1)), want.pixel(at))) << at.x() << "," << at.y();
    // The size asked for is that of the upright picture: for orientation 6 it is 2 x 4, although
    // the file stores 8 x 4.
    const QImage view = Decode(file, {Use::View, want.size() / 2}).image;
    EXPECT_EQ(view.size(), want.size() / 2);
}

INSTANTIATE_TEST_SUITE_P(Containers, ExifTurn,
                         testing::Values(Turn{"PngMirrored", PngWithExif, 2}, Turn{"PngHalfTurn", PngWithExif, 3},
                                         Turn{"PngQuarter", PngWithExif, 6}, Turn{"PngTransverse", PngWithExif, 7},
                                         Turn{"WebpQuarter", WebpWithExif, 6},
                                         Turn{"WebpThreeQuarters", WebpWithExif, 8}),
                         [](const auto& info) { return info.param.name; });

// ---- Turned JPEG thumbnails ------------------------------------------------

// A JPEG turned by its EXIF block is decoded small at the stored size that
// becomes the one asked for, not stretched back: its thumbnail is as close
// to the whole picture scaled as an unturned one's.
TEST(JpegThumbnail, TurnedIsAsSharpAsUnturned)
{
    // Orientation 6 makes this 480 x 640 upright, eight times the thumbnail each way. The stored
    // size to decode at is therefore 80 x 60, the sides of the size asked for swapped.
    const QImage stored = Drawing(640, 480);
    const QSize size(60, 80);  // upright
    // Each file is measured against its own whole picture, so the different JPEG losses of the two
    // files do not count. The size check is an EXPECT because an ASSERT returns without a value,
    // which a lambda returning a double cannot do.
    const auto sharpness = [&](const QByteArray& file) {
        const QImage whole = Natural(file);
        EXPECT_EQ(whole.size(), QSize(480, 640));
        return Psnr(Thumbnail(file, size), whole.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    };
    const double turned = sharpness(JpegWithExif(stored, 6));
    // The same upright picture, but with the pixels themselves turned before encoding, so that no
    // EXIF turn is needed.
    const double unturned = sharpness(Encoded(stored.transformed(QTransform().rotate(90)), "jpeg", 90));
    EXPECT_GT(turned, unturned - 1.5) << "turned " << turned << " dB, unturned " << unturned << " dB";
}

// ---- TGA -------------------------------------------------------------------

class TgaRead : public testing::TestWithParam<Tga> {};

TEST_P(TgaRead, DecodesAsWritten)
{
    const Tga t = GetParam();
    // Column 3 is fully transparent below the first row, to test the alpha of the depths that
    // store it. In the other rows neighbouring pixels differ, so RLE has to use raw packets there
    // too.
    QImage source(7, 5, QImage::Format_ARGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)  // runs along the first row, for RLE's run packets
            source.setPixel(x, y,
                            y == 0 ? qRgba(248, 0, 8, 255) : qRgba(x * 36, y * 60, 200 - x * 8, x == 3 ? 0 : 255));
    QImage image = source;
    // TGA's RLE types are the plain ones plus 8, so the low three bits give the kind: 1 and 9
    // palette, 2 and 10 true colour, 3 and 11 grey. The expected pixels are taken from the
    // converted image, so colours lost to the palette are not blamed on the decoder.
    if ((t.type & 7) == 1)
        image = source.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    if ((t.type & 7) == 3)
        image = source.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_Indexed8);
    const QByteArray file = TgaFile(image, t);
    const decoder::Result probe = Decode(file, {Use::Probe, QSize(7, 5)});
    EXPECT_EQ(probe.error, "");
    EXPECT_EQ(probe.format, "tga");
    EXPECT_EQ(probe.natural, QSize(7, 5));
    const QImage read = Natural(file);
    ASSERT_EQ(read.size(), QSize(7, 5));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            QRgb want = image.pixel(x, y);
            if ((t.type & 7) == 3)
                want = qRgb(qRed(want), qRed(want), qRed(want));
            // A red of 36, for example, is stored as 36 >> 3 = 4 and must be read as 4 << 3 | 4 >>
            // 2 = 33; 248 is stored as 31 and becomes 255.
            if (t.bits == 16) {  // five bits a channel, widened; one of alpha
                const auto five = [](int c) { return (c >> 3) << 3 | (c >> 3) >> 2; };
                want = qRgba(five(qRed(want)), five(qGreen(want)), five(qBlue(want)), qAlpha(want) > 127 ? 255 : 0);
            }
            // The other depths carry no alpha, so the transparent column must come out opaque
            // there, with its colour.
            if (t.bits != 32 && t.bits != 16)
                want |= 0xff000000u;
            // The colour under a fully transparent pixel does not show, so both sides are reduced
            // to 0 before they are compared.
            if (qAlpha(want) == 0)
                want = 0;
            const QRgb got = qAlpha(read.pixel(x, y)) == 0 ? 0 : read.pixel(x, y);
            EXPECT_EQ(got, want) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TgaRead,
                         testing::Values(Tga{2, 24, false, false}, Tga{2, 32, true, true}, Tga{2, 16, false, false},
                                         Tga{10, 24, false, true}, Tga{10, 32, true, false}, Tga{1, 8, false, false},
                                         Tga{9, 8, true, false}, Tga{3, 8, false, false}, Tga{11, 8, true, true}),
                         [](const auto& info) {
                             // Joins all four fields, since gtest refuses a suite in which two
                             // cases have the same name.
                             const Tga& t = info.param;
                             return "Type" + std::to_string(t.type) + "Bits" + std::to_string(t.bits) +
                                    (t.topDown ? "TopDown" : "BottomUp") + (t.footer ? "Footer" : "");
                         });

// TGA's header has no magic bytes: files that are not one are not taken for
// one, and one whose rows the file lacks is not either.
TEST(Tga, WeakHeadersAreNotTaken)
{
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(Qt::red);
    // Uncompressed and without a footer, so the file ends in its pixels and the three bytes cut
    // below are one 24-bit pixel.
    const QByteArray whole = TgaFile(image, {2, 24, false, false});
    EXPECT_NE(Decode(whole.left(whole.size() - 3), {Use::Probe, QSize(7, 5)}).format, "tga");
    // Byte 16 of the header holds the bits per pixel, and 20 is not a depth TGA has.
    QByteArray badDepth = whole;
    badDepth[16] = 20;
    EXPECT_NE(Decode(badDepth, {Use::Probe, QSize(7, 5)}).error, "");
    // The other way round: real files of other formats must keep their own. An ICO comes closest,
    // as it begins with 0 0 1 0, which a TGA reader would see as image type 1, a palette picture.
    for (const char* format : {"png", "bmp", "jpeg", "tiff", "ico", "webp"})
        EXPECT_NE(Decode(Encoded(image, format), {Use::Probe, QSize(7, 5)}).format, "tga") << format;
}

// A cut-short RLE file shows what it holds, with a warning.
TEST(Tga, RleCutShortWarns)
{
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // A colour of its own in the first pixel proves that the part before the cut was really
    // decoded. Stored bottom up, this pixel would lie in the last row, where the cut falls.
    image.setPixel(0, 0, qRgb(1, 2, 3));
    const QByteArray file = TgaFile(image, {10, 24, true, false});
    const decoder::Result r = Decode(file.left(file.size() - 4), {Use::Natural, {}});
    EXPECT_EQ(r.error, "");
    EXPECT_NE(r.warning, "");
    EXPECT_EQ(r.image.pixel(0, 0), qRgb(1, 2, 3));
}

class PcxRead : public testing::TestWithParam<Pcx> {};

TEST_P(PcxRead, DecodesAsWritten)
{
    const Pcx p = GetParam();
    // PCX rows take an even number of bytes: 37 pixels need 5 bytes at one bit and are padded to
    // 6, and 37 bytes at eight bits are padded to 38. A reader that ignores the padding shifts
    // each row further.
    const QImage drawing = Drawing(37, 11);  // odd: rows padded
    QImage image = drawing;
    // Three planes of eight bits hold the colours themselves. The other kinds need a palette of 1
    // << (bits * planes) entries: 2, 16 or 256.
    if (p.planes != 3) {
        QVector<QRgb> colours;
        // The factors are odd, so no two of up to 256 entries share a value in any channel, and a
        // mixed-up index or plane shows. Entry 30, for example, is (86, 181, 170). One-bit files
        // use plain black and white instead.
        for (int k = 0; k < (1 << (p.bits * p.planes)); ++k)
            colours.push_back(p.bits * p.planes == 1 ? (k ? qRgb(255, 255, 255) : qRgb(0, 0, 0))
                                                     : qRgb(k * 37 % 256, 255 - k * 11 % 256, k * 91 % 256));
        image = drawing.convertToFormat(QImage::Format_Indexed8, colours);
    }
    const QByteArray file = PcxFile(image, p);
    const decoder::Result probe = Decode(file, {Use::Probe, QSize(8, 8)});
    EXPECT_EQ(probe.error, "");
    EXPECT_EQ(probe.format, "pcx");
    EXPECT_EQ(probe.natural, image.size());
    const QImage read = Natural(file);
    ASSERT_EQ(read.size(), image.size());
    // PCX has no alpha, so opaque pixels are expected. The ASSERT ends the test at the first wrong
    // pixel, where a shifted row would otherwise report hundreds.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(read.pixel(x, y), image.pixel(x, y) | 0xff000000u) << x << "," << y;
    // Keeps the 128-byte header and a third of what follows, so the size is still known and only
    // picture data is missing. In the 256-colour kind the palette at the file's end is lost too,
    // and that must also end in a warning, not an error.
    const decoder::Result cut = Decode(file.left(128 + (file.size() - 128) / 3), {Use::Natural, {}});
    EXPECT_EQ(cut.error, "");
    EXPECT_NE(cut.warning, "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, PcxRead, testing::Values(Pcx{1, 1}, Pcx{1, 4}, Pcx{4, 1}, Pcx{8, 1}, Pcx{8, 3}),
                         [](const auto& info) {
                             return "Bits" + std::to_string(info.param.bits) + "Planes" +
                                    std::to_string(info.param.planes);
                         });

// ---- ICO -------------------------------------------------------------------

TEST(Ico, LargestImageShown)
{
    QImage small(16, 16, QImage::Format_ARGB32), large(48, 48, QImage::Format_ARGB32),
        mid(32, 32, QImage::Format_ARGB32);
    small.fill(Qt::red);
    large.fill(Qt::blue);
    mid.fill(Qt::green);
    // The largest image stands in the middle, then first, so a reader that takes the first image
    // fails on one icon and a reader that takes the last fails on both.
    for (const QByteArray& icon : {Icon({small, large, mid}), Icon({large, small})}) {
        const decoder::Result probe = Decode(icon, {Use::Probe, QSize(8, 8)});
        EXPECT_EQ(probe.format, "ico");
        EXPECT_EQ(probe.natural, QSize(48, 48));
        const QImage image = Natural(icon);
        ASSERT_EQ(image.size(), QSize(48, 48));
        EXPECT_EQ(image.pixel(24, 24), qRgb(0, 0, 255));
        EXPECT_EQ(Thumbnail(icon, QSize(12, 12)).size(), QSize(12, 12));
    }
}

// ---- Formats refused -------------------------------------------------------

struct Refused {
    const char* name;
    QByteArray bytes;
    // Compared as a whole, so a change of wording in the decoder has to be made here as well.
    std::string message;
};

class RefusedFormat : public testing::TestWithParam<Refused> {};

// What the stderr line and velora-check say: the same for a probe and a decode.
TEST_P(RefusedFormat, SaysWhatToDo)
{
    for (const Use use : {Use::Probe, Use::Thumbnail, Use::Natural}) {
        const decoder::Result r = Decode(GetParam().bytes, {use, QSize(8, 8)});
        EXPECT_TRUE(r.image.isNull());
        EXPECT_EQ(r.error, GetParam().message) << "use " << int(use);
    }
}

// Signatures that contain zero bytes are given with their length, or QByteArray would end at the
// first zero. The cursor differs from an ICO only in its type word, 2 instead of 1.
INSTANTIATE_TEST_SUITE_P(
    Formats, RefusedFormat,
    testing::Values(
        Refused{"Svg", "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>",
                "SVG drawings are not supported; save it as PNG"},
        Refused{"Psd", Padded("8BPS\0\1"), "Photoshop documents (PSD) are not supported; save the picture as PNG"},
        Refused{"Icns", Padded("icns\0\0\1\0"), "Mac icons (ICNS) are not supported; convert it to PNG"},
        Refused{"Jpeg2000", Padded(QByteArray("\0\0\0\x0cjP  \r\n\x87\n", 12)),
                "JPEG 2000 pictures are not supported; convert it to JPEG or PNG"},
        Refused{"Xpm", "/* XPM */\nstatic char* x[] = {\"1 1 1 1\", \"a c #000000\", \"a\"};\n",
                "X Window pictures (XPM, XBM) are not supported; convert it to PNG"},
        Refused{"Ppm", "P6\n1 1\n255\n\1\2\3", "Netpbm pictures (PBM, PGM, PPM) are not supported; convert it to PNG"},
        Refused{"Cursor", Padded(QByteArray("\0\0\2\0\1\0", 6)), "cursors (CUR) are not supported; convert it to PNG"},
        Refused{"Text", "just some words\n",
                "not a picture the program reads (AVIF, BMP, GIF, HEIC, ICO, JPEG, JPEG XL, PCX, PNG, TGA, TIFF "
                "or WebP)"}),
    [](const auto& info) { return info.param.name; });

// ---- Through the confined decoder ------------------------------------------

// The new formats and fixes where the program decodes: in velora-decoder,
// confined, its readers loaded before. A reader that needs a forbidden call
// there kills the decoder, and the picture comes back empty.
TEST(ConfinedDecoder, ShowsTheNewFormats)
{
    // QGuiApplication keeps references to argc and argv, so these must live as long as it does,
    // and it stays until the process ends.
    static int argc = 1;
    static char name[] = "formats";
    static char* argv[] = {name, nullptr};
    // Has to be set before the application is made, which picks its platform then. A platform
    // chosen from outside is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    const fixtures::Scratch scratch;
    QImage drawing = Drawing(120, 90);
    QImage rgba = drawing.convertToFormat(QImage::Format_ARGB32);
    scratch.Write("a.tga", TgaFile(drawing, {10, 24, false, false}));
    scratch.Write("a.ico", Icon({drawing.scaled(16, 16), drawing.scaled(64, 48)}));
    scratch.Write("a.bmp", BmpV3(rgba, 56));
    scratch.Write("a.png", PngWithExif(drawing, 6));
    scratch.Write("a8.bmp", Encoded(drawing.convertToFormat(QImage::Format_Indexed8), "bmp"));
    scratch.Write("a.psd", Padded("8BPS\0\1"));
    scratch.Write("a.pcx", PcxFile(drawing, {8, 3}));
    struct Case {
        const char* path;
        QSize natural;
    };
    // The sizes are those shown: the larger of the icon's two images, and the PNG's sides swapped
    // by orientation 6. The thumbnail is 40 x 30 even for that upright picture, as the size asked
    // for is filled without regard to shape.
    for (const Case& c : {Case{"a.tga", {120, 90}}, Case{"a.ico", {64, 48}}, Case{"a.bmp", {120, 90}},
                          Case{"a.png", {90, 120}}, Case{"a8.bmp", {120, 90}}, Case{"a.pcx", {120, 90}}}) {
        EXPECT_EQ(toolkit::LoadPicture(c.path).toImage().size(), c.natural) << c.path;
        EXPECT_EQ(toolkit::LoadPicture(c.path, QSize(40, 30)).toImage().size(), QSize(40, 30)) << c.path;
    }
    // Compared with the drawing before its reduction to 256 colours, so the palette's own loss
    // counts here too and the limit is lower than the 35 above.
    const QImage thumbnail = toolkit::LoadPicture("a8.bmp", QSize(40, 30)).toImage();
    EXPECT_GT(Psnr(thumbnail, drawing.scaled(40, 30, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)), 30);
    // Made only now, after the other pictures are loaded. All lines are joined and compared, so
    // the refusal must be the single line written for this load.
    const fixtures::StderrLines stderrLines;
    EXPECT_TRUE(toolkit::LoadPicture("a.psd").toImage().isNull());
    EXPECT_EQ(stderrLines.Lines().join('\n').toStdString(),
              "velora: cannot show picture \"a.psd\": Photoshop documents (PSD) are not supported; save the picture "
              "as PNG");
}

}  // namespace
