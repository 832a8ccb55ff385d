// What a decode says of a picture it shows only partly, for every use: the
// words are ours, whatever Qt's readers wrote, and Qt's messages outside a
// decode still go where they went.
#include "decoder/Warnings.h"

#include "decoder/Decode.h"
#include "tests/checker/BrokenPictures.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using decoder::Use;

// A JPEG with stray bytes between two markers, as some cameras write them:
// libjpeg warns, every pixel is there.
QByteArray StrayBytesJpeg()
{
    QByteArray jpeg = broken::Encoded(broken::Noise(96, 72), "jpeg");
    jpeg.insert(jpeg.lastIndexOf(QByteArrayView("\xFF\xDA")), QByteArray("\x00\x00\x00", 3));
    return jpeg;
}

// A scan with a marker where its data should be, its end intact.
QByteArray DamagedJpeg()
{
    QByteArray jpeg = broken::Encoded(broken::Noise(96, 72), "jpeg");
    const qsizetype scan = jpeg.lastIndexOf(QByteArrayView("\xFF\xDA"));
    jpeg.replace((scan + jpeg.size()) / 2, 2, QByteArray("\xFF\xD0"));
    return jpeg;
}

struct Case {
    const char* id;
    std::function<QByteArray()> bytes;
    std::string warning;
};

const Case Cases[] = {
    {"CutJpeg", [] { return broken::Cut(broken::Encoded(broken::Noise(96, 72), "jpeg")); }, decoder::EndsEarly},
    {"DamagedJpeg", DamagedJpeg, decoder::DamagedData},
    {"StrayBytesJpeg", StrayBytesJpeg, ""},
    {"WholeJpeg", [] { return broken::Encoded(broken::Noise(96, 72), "jpeg"); }, ""},
    {"CutGif", [] { return broken::Cut(broken::Gif(broken::Noise(96, 72))); }, decoder::EndsEarly},
    {"WholeGif", [] { return broken::Gif(broken::Noise(96, 72)); }, ""},
};

class WarningsTest : public ::testing::TestWithParam<Case> {};

TEST_P(WarningsTest, EveryUseSaysTheSame)
{
    const QByteArray bytes = GetParam().bytes();
    for (const Use use : {Use::Thumbnail, Use::View, Use::Natural, Use::Probe}) {
        const decoder::Result result = decoder::Decode(bytes, {use, QSize(40, 30)});
        EXPECT_EQ(result.error, "") << int(use);
        EXPECT_EQ(result.warning, GetParam().warning) << int(use);
        EXPECT_EQ(result.image.isNull(), use == Use::Probe) << int(use);
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, WarningsTest, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.id); });

// Qt's messages that reach the handler installed before any decode.
std::vector<QString> HandedOn;
[[maybe_unused]] const QtMessageHandler Before = qInstallMessageHandler(
    [](QtMsgType, const QMessageLogContext&, const QString& message) { HandedOn.push_back(message); });

TEST(QtWarnings, OnlyThoseOfADecodeAreKept)
{
    HandedOn.clear();
    {
        decoder::QtWarnings scope;
        qWarning("within");
    }
    qWarning("outside");
    decoder::Decode(broken::Cut(broken::Encoded(broken::Noise(96, 72), "jpeg")), {Use::Thumbnail, QSize(40, 30)});
    qWarning("after");
    EXPECT_EQ(HandedOn, (std::vector<QString>{"outside", "after"}));
}

}  // namespace
