// decoder::CheckReply, the program's check of a decoder's reply before a
// pixel of it is read: a decoder taken over by a picture may say anything,
// and the pixels lie in a mapping of the size the reply claims.
#include "decoder/Protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace {

using decoder::ReplyMessage;
using decoder::Request;
using decoder::Use;

// The natural size of the picture every reply is about.
const QSize Natural(100, 80);

// The size of the mapping travels beside the message because CheckReply takes it as its own
// argument. No memfd is ever made here: mapped is just a number, so a case can claim gigabytes at
// no cost. Zero and -1 differ: 0 stands for a mapping that came but is empty, -1 for none at all.
struct Reply {
    ReplyMessage message;
    qint64 mapped = -1;  // the size of the memfd sent with it; -1: none
};

// Pixels of `width` x `height` in `format`, rows as short as they may be, in
// a mapping that holds them exactly.
void SetPixels(Reply& r, int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    r.message.width = width;
    r.message.height = height;
    r.message.format = format;
    // RowBytes gives the shortest row with its rounding to four bytes: 100 pixels of RGB32 take
    // 400, and 99 pixels of RGB888 take 300 rather than 297.
    r.message.stride = decoder::RowBytes(format, width);
    // For 100 x 80 in RGB32 this is 400 * 80 = 32000 bytes, with none to spare, so taking one byte
    // away is enough to make the mapping too small.
    r.mapped = r.message.stride * height;
}

// What an honest decoder answers to `request`.
Reply Honest(const Request& request)
{
    // The magic is not set here, so an honest reply relies on the one ReplyMessage starts with.
    Reply r;
    r.message.naturalWidth = Natural.width();
    r.message.naturalHeight = Natural.height();
    std::strcpy(r.message.formatName, "png");
    if (request.use == Use::Thumbnail || request.use == Use::View)
        SetPixels(r, request.size.width(), request.size.height());
    else if (request.use == Use::Natural)
        SetPixels(r, Natural.width(), Natural.height());
    // A probe matches neither branch and leaves with the natural size and format name alone,
    // mapped still at -1.
    return r;
}

// Thumbnail and View ask for the same 20 x 10, so that the use alone decides whether a turned 10 x
// 20 is accepted (a thumbnail) or refused (a view).
const Request Thumbnail{Use::Thumbnail, QSize(20, 10)};
const Request View{Use::View, QSize(20, 10)};
const Request Whole{Use::Natural, {}};
const Request Probe{Use::Probe, {}};

struct Case {
    const char* id;
    Request request;
    // A plain function pointer, so the lambdas in the table cannot capture; what a lie needs, it
    // works out from the reply it is given.
    void (*lie)(Reply&);  // what the reply says other than the honest one
    const char* refused;  // why, after "the decoder's reply "; nullptr: accepted
    // The natural size expected in the result of an accepted reply. It differs from the default
    // where the reply leaves the size unknown.
    QSize natural = Natural;
};

// The refusal text is compared whole, so a lie must keep the other fields plausible or another
// check may answer first. RowsNotAMultipleOfFour, for instance, makes rows of 402 bytes and adds 2
// * 80 = 160 to the mapping, which leaves the row length as the sole fault. For 100 pixels of
// RGB32, rows of 400 to 464 bytes pass and 468 is refused. NaturalPastTheBoundAskedFor sets the
// bound at 7999, one below the 100 * 80 = 8000 pixels sent.
const Case Cases[] = {
    // Honest replies.
    {"ThumbnailAsAsked", Thumbnail, [](Reply&) {}, nullptr},
    {"ThumbnailTurnedByItsExifOrientation", Thumbnail, [](Reply& r) { SetPixels(r, 10, 20); }, nullptr},
    {"ViewAsAsked", View, [](Reply&) {}, nullptr},
    {"NaturalAsTheHeaderSays", Whole, [](Reply&) {}, nullptr},
    {"NaturalScaledDownToTheBound", Whole, [](Reply& r) { SetPixels(r, 50, 40); }, nullptr},
    {"NaturalSizeUnknownTakesThePixels", Whole,
     [](Reply& r) {
         // Both sides at -1 mean that the size is unknown, and the result then takes it from the
         // pixels, here 30 x 20. One side alone at -1 is refused, and so are both at -5.
         r.message.naturalWidth = r.message.naturalHeight = -1;
         SetPixels(r, 30, 20);
     },
     nullptr, QSize(30, 20)},
    {"ProbeAnswered", Probe, [](Reply&) {}, nullptr},
    {"RowsPaddedToTheMost", Whole, [](Reply& r) { r.message.stride += 64, r.mapped = r.message.stride * 80; }, nullptr},
    {"MappingLargerThanThePixels", Whole, [](Reply& r) { r.mapped += 4096; }, nullptr},
    {"RowsOf24BitsRoundedToFourBytes", Whole, [](Reply& r) { SetPixels(r, 99, 80, QImage::Format_RGB888); }, nullptr},
    {"Grey", Whole, [](Reply& r) { SetPixels(r, 100, 80, QImage::Format_Grayscale8); }, nullptr},
    // Sizes.
    {"ThumbnailOfAnotherSize", Thumbnail, [](Reply& r) { SetPixels(r, 21, 10); }, "is not of the size asked for"},
    {"ThumbnailOfTheNaturalSize", Thumbnail, [](Reply& r) { SetPixels(r, 100, 80); }, "is not of the size asked for"},
    {"ViewTurned", View, [](Reply& r) { SetPixels(r, 10, 20); }, "is not of the size asked for"},
    {"NaturalWiderThanThePicture", Whole, [](Reply& r) { SetPixels(r, 101, 80); }, "is larger than the picture"},
    {"NaturalTallerThanThePicture", Whole, [](Reply& r) { SetPixels(r, 100, 81); }, "is larger than the picture"},
    {"NaturalPastTheBoundAskedFor", Request{Use::Natural, {}, 7999}, [](Reply&) {}, "is larger than the picture"},
    {"NoPixels", Whole, [](Reply& r) { SetPixels(r, 0, 0); }, "gives an impossible size"},
    {"NegativeHeight", Thumbnail, [](Reply& r) { r.message.height = -10; }, "gives an impossible size"},
    {"SidePastAnyPicture", Whole, [](Reply& r) { SetPixels(r, (1 << 24) + 1, 1); }, "gives an impossible size"},
    {"NaturalWidthZero", Whole, [](Reply& r) { r.message.naturalWidth = 0; }, "gives an impossible natural size"},
    {"NaturalHeightAloneUnknown", Whole, [](Reply& r) { r.message.naturalWidth = -1; },
     "gives an impossible natural size"},
    {"NaturalSizePastAnyPicture", Probe, [](Reply& r) { r.message.naturalHeight = (1 << 24) + 1; },
     "gives an impossible natural size"},
    {"NaturalSizeNegative", Thumbnail, [](Reply& r) { r.message.naturalWidth = r.message.naturalHeight = -5; },
     "gives an impossible natural size"},
    // Rows.
    {"RowsOneByteShort", Whole, [](Reply& r) { r.message.stride -= 1; }, "has an impossible row length"},
    {"RowsOneWordShort", Whole, [](Reply& r) { r.message.stride -= 4; }, "has an impossible row length"},
    {"RowsNotAMultipleOfFour", Whole, [](Reply& r) { r.message.stride += 2, r.mapped += 160; },
     "has an impossible row length"},
    {"RowsOf24BitsUnpadded", Whole,
     [](Reply& r) {
         SetPixels(r, 99, 80, QImage::Format_RGB888);
         // The mapping keeps its 300 * 80 = 24000 bytes, more than rows of 297 need, so that the
         // row length is what gets refused.
         r.message.stride = 297;
     },
     "has an impossible row length"},
    {"RowsPaddedPastTheMost", Whole, [](Reply& r) { r.message.stride += 68, r.mapped = r.message.stride * 80; },
     "has an impossible row length"},
    {"RowsAbsurdlyLong", Whole,
     [](Reply& r) { r.message.stride = r.mapped = std::numeric_limits<std::int64_t>::max() / 4 * 4; },
     "has an impossible row length"},
    {"RowsNegative", Whole, [](Reply& r) { r.message.stride = -400; }, "has an impossible row length"},
    // Formats.
    {"ColourTable8Bits", Whole, [](Reply& r) { SetPixels(r, 100, 80, QImage::Format_Indexed8); },
     "has a format it may not carry"},
    {"ColourTable1Bit", Whole, [](Reply& r) { SetPixels(r, 100, 80, QImage::Format_Mono); },
     "has a format it may not carry"},
    {"ColourTable1BitLeastFirst", Whole, [](Reply& r) { SetPixels(r, 100, 80, QImage::Format_MonoLSB); },
     "has a format it may not carry"},
    {"FormatInvalid", Whole, [](Reply& r) { r.message.format = QImage::Format_Invalid; },
     "has a format it may not carry"},
    {"FormatUnknownToQt", Whole, [](Reply& r) { r.message.format = 9999; }, "has a format it may not carry"},
    {"FormatNegative", Whole, [](Reply& r) { r.message.format = -1; }, "has a format it may not carry"},
    // Mappings.
    {"MappingOneByteShort", Whole, [](Reply& r) { r.mapped -= 1; }, "holds fewer pixels than it claims"},
    {"MappingEmpty", Thumbnail, [](Reply& r) { r.mapped = 0; }, "holds fewer pixels than it claims"},
    {"NoMapping", View, [](Reply& r) { r.mapped = -1; }, "holds fewer pixels than it claims"},
    {"MappingOneRowShortOfPaddedRows", Whole,
     [](Reply& r) {
         r.message.stride += 64;
         // 464 * 79 = 36656 bytes would hold 80 rows of 400 but not 80 of 464. The check must
         // therefore count with the stride claimed, not with the shortest row.
         r.mapped = r.message.stride * 79;
     },
     "holds fewer pixels than it claims"},
    // Pixels where there may be none.
    {"PixelsWithAnError", Whole, [](Reply& r) { std::strcpy(r.message.error, "Unable to read image data"); },
     "sends pixels it should not"},
    {"MappingWithAnError", Whole,
     [](Reply& r) {
         std::strcpy(r.message.error, "Unable to read image data");
         r.message.width = 0;
         // Even an empty mapping counts as pixels sent: next to an error, mapped has to be -1.
         r.mapped = 0;
     },
     "sends pixels it should not"},
    {"PixelsWithAProbe", Probe, [](Reply& r) { SetPixels(r, 100, 80); }, "sends pixels it should not"},
    {"MappingWithAProbe", Probe, [](Reply& r) { r.mapped = 4096; }, "sends pixels it should not"},
    {"NotAReply", Whole, [](Reply& r) { r.message.magic = decoder::HelloMagic; }, "is not one"},
};

class ReplyCheck : public ::testing::TestWithParam<Case> {};

TEST_P(ReplyCheck, AcceptsOnlyWhatIsPossible)
{
    const Case& c = GetParam();
    Reply reply = Honest(c.request);
    // The lie is told on top of a complete honest reply, so a case states just what differs from
    // it.
    c.lie(reply);
    decoder::Result out;
    // Stale text that an accepted reply has to clear; the last check of this test would find it.
    out.error = "left from before";
    std::string error;
    const bool accepted = decoder::CheckReply(c.request, reply.message, reply.mapped, out, error);
    if (c.refused) {
        EXPECT_FALSE(accepted);
        EXPECT_EQ(error, std::string("the decoder's reply ") + c.refused);
        // After a refusal nothing is asked of the result, so callers cannot count on its contents
        // from this test.
        return;
    }
    ASSERT_TRUE(accepted) << error;
    EXPECT_EQ(out.natural, c.natural);
    EXPECT_EQ(out.format, "png");
    EXPECT_EQ(out.error, "");
}

// The id becomes part of the test's name, so it must be unique in the table and made of letters,
// digits or underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Replies, ReplyCheck, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.id); });

// An error without pixels is the picture's error, as the decoder gives it;
// texts that fill their field without an end are read to the field's end.
TEST(ReplyTexts, ErrorIsThePicturesOwn)
{
    Reply reply = Honest(Whole);
    SetPixels(reply, 0, 0);
    // This must follow SetPixels, which sets mapped to a size; an error that comes with a mapping
    // is refused.
    reply.mapped = -1;
    std::memset(reply.message.error, 'e', sizeof reply.message.error);
    std::memset(reply.message.formatName, 'f', sizeof reply.message.formatName);
    decoder::Result out;
    std::string error;
    // The check returns true although the picture failed: the reply itself is in order. The
    // picture's error lands in out.error, while error is for the reason of a refusal.
    ASSERT_TRUE(decoder::CheckReply(Whole, reply.message, reply.mapped, out, error)) << error;
    // The expected text is as long as the whole field, so a reader that stopped a byte early or
    // ran on past the end would fail here.
    EXPECT_EQ(out.error, std::string(sizeof reply.message.error, 'e'));
    EXPECT_EQ(out.format, std::string(sizeof reply.message.formatName, 'f'));
    EXPECT_TRUE(out.image.isNull());
}

}  // namespace
