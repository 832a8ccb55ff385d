// HEIC, AVIF and JPEG XL as Debian's encoders write them (heif-enc, avifenc,
// cjxl) from pictures made here: their colours, sizes and turns, thumbnails,
// broken and lying files, in this process and through the confined decoder.
#include "decoder/Decode.h"
#include "decoder/Heif.h"
#include "decoder/Jxl.h"
#include "toolkit/Pictures.h"

#include <QBuffer>
#include <QColorSpace>
#include <QColorTransform>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

using decoder::Decode;
using decoder::Result;
using decoder::Use;

// Four flat quadrants: top left, top right, bottom left, bottom right. Where
// each colour lands tells a turn or a mirror.
const QRgb Quadrants[4] = {qRgb(200, 40, 40), qRgb(40, 190, 40), qRgb(40, 60, 210), qRgb(220, 210, 60)};
const QSize Stored(64, 48);
using Order = std::array<int, 4>;  // which of Quadrants shows in each quadrant
constexpr Order AsStored = {0, 1, 2, 3};
// Lossy coding at the encoders' default quality, chroma halved.
constexpr int Tolerance = 14;

QImage Quartered()
{
    QImage image(Stored, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, Quadrants[(y >= image.height() / 2 ? 2 : 0) + (x >= image.width() / 2 ? 1 : 0)]);
    return image;
}

// The mean colour of the middle half of each quadrant of `image` against the
// colours `order` puts there.
void ExpectQuadrants(const QImage& image, const Order& order)
{
    ASSERT_FALSE(image.isNull());
    const int w = image.width() / 2, h = image.height() / 2;
    for (int q = 0; q < 4; ++q) {
        const QRect area(q % 2 * w + w / 4, q / 2 * h + h / 4, std::max(1, w / 2), std::max(1, h / 2));
        long sum[3] = {};
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb p = image.pixel(x, y);
                sum[0] += qRed(p), sum[1] += qGreen(p), sum[2] += qBlue(p);
            }
        const long n = long(area.width()) * area.height();
        const QRgb want = Quadrants[order[std::size_t(q)]];
        const int got[3] = {int(sum[0] / n), int(sum[1] / n), int(sum[2] / n)};
        const int wanted[3] = {qRed(want), qGreen(want), qBlue(want)};
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], wanted[c], Tolerance) << "quadrant " << q << ", channel "
                                                      << "rgb"[c];
    }
}

// A JPEG of `image` whose Exif says it is to be turned a quarter clockwise
// (orientation 6), as a phone camera held upright writes it.
QByteArray JpegTurnedByExif(const QImage& image)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    // TIFF header, one entry: Orientation (0x0112), SHORT, 1 value, 6.
    const QByteArray tiff("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 26);
    const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(exif.size()) + 2;
    const QByteArray app1 = QByteArray("\xff\xe1") + char(length >> 8) + char(length & 0xff) + exif;
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

struct Encoder {
    const char* tool;
    const char* format;  // Result::format of what it writes
    const char* suffix;
    QStringList arguments;  // "IN" and "OUT" stand for the files
};

const Encoder Heic{"heif-enc", "heif", "heic", {"-q", "90", "IN", "-o", "OUT"}};
const Encoder Avif{"avifenc", "avif", "avif", {"-s", "10", "--min", "0", "--max", "20", "IN", "OUT"}};
const Encoder Jxl{"cjxl", "jxl", "jxl", {"IN", "OUT", "-d", "1"}};

// What `tool` writes to `out`; empty, with a failure, when it fails.
QByteArray RunTool(const QString& tool, const QStringList& arguments, const QString& out)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        ADD_FAILURE() << tool.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    QFile written(out);
    return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
}

std::string Missing(const char* tool)
{
    if (!QStandardPaths::findExecutable(tool).isEmpty())
        return {};
    return std::string(tool) + " is not installed (scripts/install-deps test installs it)";
}

// What `encoder` writes of `input` (PNG or JPEG bytes), with `extra`
// arguments; empty, with the reason in `skip`, when it is not installed.
QByteArray Encode(const Encoder& encoder, const QByteArray& input, const QStringList& extra, std::string& skip)
{
    skip = Missing(encoder.tool);
    if (!skip.empty())
        return {};
    QTemporaryDir dir;
    const bool jpeg = input.startsWith("\xff\xd8");
    const QString in = dir.filePath(jpeg ? "in.jpg" : "in.png"), out = dir.filePath(QString("out.") + encoder.suffix);
    QFile file(in);
    if (!file.open(QIODevice::WriteOnly) || file.write(input) != input.size())
        return {};
    file.close();
    QStringList arguments;
    for (const QString& a : encoder.arguments)
        arguments << (a == "IN" ? in : a == "OUT" ? out : a);
    return RunTool(encoder.tool, arguments + extra, out);
}

QByteArray Png(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The quartered picture as `encoder` writes it, made once for each.
const QByteArray& Made(const Encoder& encoder, std::string& skip)
{
    static std::map<std::string, std::pair<QByteArray, std::string>> made;
    auto it = made.find(encoder.tool);
    if (it == made.end()) {
        std::string why;
        QByteArray bytes = Encode(encoder, Png(Quartered()), {}, why);
        it = made.emplace(encoder.tool, std::make_pair(bytes, why)).first;
    }
    skip = it->second.second;
    return it->second.first;
}

class PhoneFormats : public testing::TestWithParam<const Encoder*> {
protected:
    void SetUp() override
    {
        std::string skip;
        bytes = Made(*GetParam(), skip);
        if (!skip.empty())
            GTEST_SKIP() << skip;
        ASSERT_FALSE(bytes.isEmpty());
    }
    QByteArray bytes;
};

std::string Name(const testing::TestParamInfo<const Encoder*>& info)
{
    return info.param->suffix;
}

TEST_P(PhoneFormats, DecodesToItsColoursAtItsNaturalSize)
{
    const Result got = Decode(bytes, {Use::Natural, {}});
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.format, GetParam()->format);
    EXPECT_EQ(got.natural, Stored);
    EXPECT_EQ(got.image.size(), Stored);
    ExpectQuadrants(got.image, AsStored);
}

TEST_P(PhoneFormats, ThumbnailsAndViewsHaveTheSizeAsked)
{
    for (const auto& [use, size] : {std::pair{Use::Thumbnail, QSize(16, 12)}, std::pair{Use::View, QSize(40, 20)},
                                    std::pair{Use::Thumbnail, QSize(100, 90)}}) {
        const Result got = Decode(bytes, {use, size});
        EXPECT_EQ(got.error, "");
        EXPECT_EQ(got.natural, Stored);
        EXPECT_EQ(got.image.size(), size);
        ExpectQuadrants(got.image, AsStored);
    }
}

TEST_P(PhoneFormats, NaturalWithinFewerPixelsIsScaledDown)
{
    const Result got = Decode(bytes, {Use::Natural, {}, 32 * 24});
    EXPECT_EQ(got.natural, Stored);
    EXPECT_LE(qint64(got.image.width()) * got.image.height(), 32 * 24);
    ExpectQuadrants(got.image, AsStored);
}

TEST_P(PhoneFormats, ProbeReadsTheSizeAndDecodesNothing)
{
    const Result got = Decode(bytes, {Use::Probe, {}});
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.format, GetParam()->format);
    EXPECT_EQ(got.natural, Stored);
    EXPECT_TRUE(got.image.isNull());
}

// Cut anywhere before its end, a file shows nothing, with a reason.
TEST_P(PhoneFormats, CutShortGivesNoPictureAndAnError)
{
    for (const qsizetype kept : {qsizetype(12), qsizetype(40), bytes.size() / 2, bytes.size() - 8}) {
        for (const Use use : {Use::Natural, Use::View, Use::Thumbnail}) {
            const Result got = Decode(bytes.left(kept), {use, QSize(16, 12)});
            EXPECT_TRUE(got.image.isNull()) << kept << " bytes kept";
            EXPECT_NE(got.error, "") << kept << " bytes kept";
        }
    }
}

// Damage anywhere may leave a picture of the right size or none, but never a
// picture without its size, nor an error with a picture.
TEST_P(PhoneFormats, DamagedDataNeverCrashes)
{
    for (qsizetype at = 0; at < bytes.size(); at += std::max<qsizetype>(1, bytes.size() / 97)) {
        QByteArray damaged = bytes;
        damaged[at] = char(damaged[at] ^ 0x5a);
        damaged[damaged.size() - 1 - at] = char(~damaged[damaged.size() - 1 - at]);
        for (const Use use : {Use::Natural, Use::Thumbnail}) {
            const Result got = Decode(damaged, {use, QSize(16, 12)});
            EXPECT_EQ(got.image.isNull(), !got.error.empty()) << "damaged at " << at << ": " << got.error;
            if (!got.image.isNull() && use == Use::Natural) {
                EXPECT_EQ(got.image.size(), got.natural) << "damaged at " << at;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Encoders, PhoneFormats, testing::Values(&Heic, &Avif, &Jxl), Name);

// `bytes` of a HEIF file with every image's ispe box claiming `size`.
QByteArray ClaimingIspe(QByteArray bytes, QSize size)
{
    for (qsizetype at = bytes.indexOf("ispe"); at >= 0 && at + 16 <= bytes.size(); at = bytes.indexOf("ispe", at + 4)) {
        for (int k = 0; k < 4; ++k) {  // after the box's version and flags
            bytes[at + 8 + k] = char(quint32(size.width()) >> (24 - 8 * k));
            bytes[at + 12 + k] = char(quint32(size.height()) >> (24 - 8 * k));
        }
    }
    return bytes;
}

// A JPEG XL codestream whose header claims `size` (30-bit sides, default
// metadata), and no picture after it.
QByteArray ClaimingJxl(QSize size)
{
    std::vector<bool> bits;
    const auto put = [&](quint32 value, int count) {
        for (int k = 0; k < count; ++k)
            bits.push_back(value >> k & 1);
    };
    put(0, 1);                                       // not a small size
    put(3, 2), put(quint32(size.height() - 1), 30);  // height
    put(0, 3);                                       // no ratio: the width follows
    put(3, 2), put(quint32(size.width() - 1), 30);
    put(1, 1);  // the metadata all default
    QByteArray bytes("\xff\x0a");
    for (std::size_t k = 0; k < bits.size(); k += 8) {
        int byte = 0;
        for (std::size_t b = 0; b < 8 && k + b < bits.size(); ++b)
            byte |= int(bits[k + b]) << b;
        bytes += char(byte);
    }
    return bytes + QByteArray(64, '\0');
}

// A header claiming more pixels than are ever shown, or more than its bytes
// can hold, is refused before a pixel is decoded.
TEST(PhoneFormatsLimits, HeadersClaimingTooManyPixelsAreRefused)
{
    for (const QSize claim : {QSize(60000, 60000), QSize(12000, 9000)}) {
        std::vector<std::pair<const char*, QByteArray>> files = {{"jxl", ClaimingJxl(claim)}};
        for (const Encoder* encoder : {&Heic, &Avif}) {
            std::string skip;
            const QByteArray& bytes = Made(*encoder, skip);
            if (skip.empty())
                files.emplace_back(encoder->suffix, ClaimingIspe(bytes, claim));
        }
        for (const auto& [name, bytes] : files) {
            for (const Use use : {Use::Probe, Use::Thumbnail, Use::View, Use::Natural}) {
                const Result got = Decode(bytes, {use, QSize(16, 12)});
                EXPECT_EQ(got.error, decoder::Unreadable)
                    << name << " claiming " << claim.width() << "x" << claim.height();
                EXPECT_TRUE(got.image.isNull());
            }
        }
    }
}

// What a file's first bytes declare, for the memory its decode is given: the
// size as stored, before any turn; nothing from bytes that do not tell.
TEST(PhoneFormatsHeaders, DeclareTheirSize)
{
    std::string skip;
    for (const Encoder* encoder : {&Heic, &Avif, &Jxl})
        if (!Missing(encoder->tool).empty())
            GTEST_SKIP() << Missing(encoder->tool);
    const QByteArray heic = Made(Heic, skip), avif = Made(Avif, skip), jxl = Made(Jxl, skip);
    const QByteArray turnedAvif = Encode(Avif, Png(Quartered()), {"--irot", "1"}, skip);
    const QByteArray jxlContainer = Encode(Jxl, JpegTurnedByExif(Quartered()), {}, skip);  // with its JPEG's data
    ASSERT_FALSE(jxlContainer.startsWith("\xff\x0a"));
    const QSize big(12000, 9000);
    struct Row {
        const char* name;
        QSize (*declared)(const QByteArray&);
        QByteArray head;
        QSize size;
    };
    const Row rows[] = {
        {"heic", decoder::HeifDeclaredSize, heic, QSize(64, 64)},  // coded whole, cut to 48 rows (clap)
        {"avif", decoder::HeifDeclaredSize, avif, Stored},
        {"avif turned", decoder::HeifDeclaredSize, turnedAvif, Stored},
        {"heic claiming", decoder::HeifDeclaredSize, ClaimingIspe(heic, big), big},
        {"heic cut before its boxes", decoder::HeifDeclaredSize, heic.left(32), QSize()},
        {"jxl", decoder::JxlDeclaredSize, jxl, Stored},
        {"jxl container", decoder::JxlDeclaredSize, jxlContainer, Stored},
        {"jxl claiming", decoder::JxlDeclaredSize, ClaimingJxl(big), big},
        {"jxl cut in its header", decoder::JxlDeclaredSize, ClaimingJxl(big).left(4), QSize()},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.declared(row.head), row.size) << row.name;
}

// A file says how it is to be turned; the picture comes upright, turned once.
struct Turn {
    const char* name;
    const Encoder* encoder;
    bool exifJpeg;  // made from a JPEG whose Exif says "turn a quarter clockwise"
    QStringList extra;
    QSize natural;
    Order order;
};

const Turn Turns[] = {
    // irot 1: a quarter anticlockwise
    {"avif_irot", &Avif, false, {"--irot", "1"}, Stored.transposed(), {1, 3, 0, 2}},
    {"avif_imir_left_right", &Avif, false, {"--imir", "1"}, Stored, {1, 0, 3, 2}},
    {"avif_imir_top_bottom", &Avif, false, {"--imir", "0"}, Stored, {2, 3, 0, 1}},
    // A phone's file: irot and Exif say the same turn, made once.
    {"avif_irot_and_exif", &Avif, true, {"--irot", "3"}, Stored.transposed(), {2, 0, 3, 1}},
    // heif-enc 1.15 keeps the Exif and writes no irot: HEIF readers follow
    // irot alone, so the file shows as stored.
    {"heic_exif_alone", &Heic, true, {}, Stored, AsStored},
    // cjxl makes the Exif turn the codestream's orientation.
    {"jxl_exif", &Jxl, true, {}, Stored.transposed(), {2, 0, 3, 1}},
};

class PhoneTurns : public testing::TestWithParam<Turn> {};

TEST_P(PhoneTurns, ComeUpright)
{
    const Turn& turn = GetParam();
    std::string skip;
    const QImage picture = Quartered();
    const QByteArray bytes =
        Encode(*turn.encoder, turn.exifJpeg ? JpegTurnedByExif(picture) : Png(picture), turn.extra, skip);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    const Result natural = Decode(bytes, {Use::Natural, {}});
    EXPECT_EQ(natural.natural, turn.natural);
    ExpectQuadrants(natural.image, turn.order);
    for (const Use use : {Use::Probe, Use::View, Use::Thumbnail})
        EXPECT_EQ(Decode(bytes, {use, QSize(24, 24)}).natural, turn.natural);
    const Result view = Decode(bytes, {Use::View, QSize(30, 40)});
    EXPECT_EQ(view.image.size(), QSize(30, 40));
    ExpectQuadrants(view.image, turn.order);
}

INSTANTIATE_TEST_SUITE_P(Files, PhoneTurns, testing::ValuesIn(Turns),
                         [](const testing::TestParamInfo<Turn>& info) { return info.param.name; });

// A JPEG XL thumbnail at an eighth of the picture or less stops at its 1/8
// detail, upright and in its colours all the same.
TEST(PhoneJxlThumbnails, StopAtTheDetailTheyShow)
{
    std::string skip;
    const QImage large = Quartered().scaled(320, 240);
    const QByteArray plain = Encode(Jxl, Png(large), {}, skip);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    const QByteArray turned = Encode(Jxl, JpegTurnedByExif(large), {}, skip);
    for (const auto& [bytes, order] : {std::pair{plain, AsStored}, std::pair{turned, Order{2, 0, 3, 1}}}) {
        const Result got = Decode(bytes, {Use::Thumbnail, QSize(30, 20)});
        EXPECT_EQ(got.image.size(), QSize(30, 20));
        ExpectQuadrants(got.image, order);
    }
}

// An animation shows its first frame: the quartered picture, then the same
// turned half round.
TEST(PhoneAnimations, ShowTheirFirstFrame)
{
    QTemporaryDir dir;
    const QString first = dir.filePath("1.png"), second = dir.filePath("2.png"), gif = dir.filePath("a.gif");
    Quartered().save(first);
    Quartered().mirrored(true, true).save(second);
    struct Made {
        const char* name;
        std::string skip;
        std::function<QByteArray()> make;
    };
    const Made files[] = {
        {"avif", Missing("avifenc"),
         [&] {
             return RunTool("avifenc", {"-s", "10", "--fps", "10", first, second, dir.filePath("a.avif")},
                            dir.filePath("a.avif"));
         }},
        {"jxl", Missing("cjxl") + Missing("convert"),
         [&] {
             RunTool("convert", {"-delay", "10", first, second, gif}, gif);
             return RunTool("cjxl", {gif, dir.filePath("a.jxl")}, dir.filePath("a.jxl"));
         }},
    };
    for (const Made& file : files) {
        if (!file.skip.empty()) {
            std::cout << "skipped " << file.name << ": " << file.skip << "\n";
            continue;
        }
        const Result got = Decode(file.make(), {Use::Natural, {}});
        EXPECT_EQ(got.error, "") << file.name;
        ExpectQuadrants(got.image, AsStored);
    }
}

// A picture in Display P3, as phones take them, comes in sRGB: by the ICC
// profile the file carries (the PNG's, which each encoder keeps), or by the
// nclx codes of an AVIF made from the same pixels untagged.
struct Profiled {
    const char* name;
    const Encoder* encoder;
    bool icc;  // else the pixels are said to be P3 by nclx
    QStringList extra;
};

const Profiled ProfiledFiles[] = {
    {"heic_icc", &Heic, true, {}},
    {"avif_icc", &Avif, true, {}},
    {"jxl_icc_lossy", &Jxl, true, {}},  // XYB: libjxl makes it sRGB itself
    {"jxl_icc_lossless", &Jxl, true, {"-d", "0"}},
    {"avif_nclx", &Avif, false, {"--cicp", "12/13/6"}},  // P3 primaries, sRGB's curve
};

class PhoneColours : public testing::TestWithParam<Profiled> {};

TEST_P(PhoneColours, ComeInSrgb)
{
    const Profiled& file = GetParam();
    const QRgb p3 = qRgb(200, 100, 50);
    // 66 pixels a row: 198 bytes, which libheif and Qt pad to different lengths.
    QImage picture(66, 50, QImage::Format_RGB32);
    picture.fill(p3);
    if (file.icc)
        picture.setColorSpace(QColorSpace::DisplayP3);  // written as the PNG's iCCP
    std::string skip;
    const QByteArray bytes = Encode(*file.encoder, Png(picture), file.extra, skip);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    const QRgb srgb = QColorSpace(QColorSpace::DisplayP3).transformationToColorSpace(QColorSpace::SRgb).map(p3);
    for (const Use use : {Use::Natural, Use::Thumbnail}) {
        const QImage image = Decode(bytes, {use, QSize(16, 12)}).image;
        ASSERT_FALSE(image.isNull());
        const QRgb got = image.pixel(image.width() / 2, image.height() / 2);
        EXPECT_NEAR(qRed(got), qRed(srgb), 4);
        EXPECT_NEAR(qGreen(got), qGreen(srgb), 4);
        EXPECT_NEAR(qBlue(got), qBlue(srgb), 4);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PhoneColours, testing::ValuesIn(ProfiledFiles),
                         [](const testing::TestParamInfo<Profiled>& info) { return info.param.name; });

// Through the confined decoder, as the program loads them: a library that
// needs a call its filter forbids kills the decoder, and shows no picture.
TEST(PhoneFormatsConfined, ShowWholeAndAsThumbnails)
{
    static int argc = 1;
    static char name[] = "test_phone_formats";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(argc, argv);  // lives as long as the process, as the decoders do
    }
    QTemporaryDir dir;
    std::string skip;
    for (const Encoder* encoder : {&Heic, &Avif, &Jxl})
        if (!Missing(encoder->tool).empty())
            GTEST_SKIP() << Missing(encoder->tool);
    const QImage small = Quartered().scaled(32, 24);
    const struct {
        const char* name;
        QByteArray bytes;
        QSize size;
    } files[] = {
        {"picture.heic", Made(Heic, skip), Stored},
        {"picture.avif", Made(Avif, skip), Stored},
        {"picture.jxl", Made(Jxl, skip), Stored},
        // heif-enc makes a picture under 64 pixels a grid of one tile, as
        // phones make theirs of many: libheif decodes tiles on threads of its own.
        {"grid.heic", Encode(Heic, Png(small), {}, skip), small.size()},
        // Its thumbnail stops at the 1/8 detail.
        {"large.jxl", Encode(Jxl, Png(Quartered().scaled(320, 240)), {}, skip), QSize(320, 240)},
    };
    for (const auto& [name, bytes, size] : files) {
        const std::string path = dir.filePath(name).toStdString();
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        const toolkit::Picture whole = toolkit::LoadPicture(path);
        EXPECT_EQ(whole.size(), size) << name;
        ExpectQuadrants(whole.toImage(), AsStored);
        const toolkit::Picture thumbnail = toolkit::LoadPicture(path, QSize(16, 12));
        EXPECT_EQ(thumbnail.Pixels().size(), QSize(16, 12)) << name;
        ExpectQuadrants(thumbnail.toImage(), AsStored);
    }
}

}  // namespace
