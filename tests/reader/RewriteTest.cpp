// An editor that saves in place truncates the file, then writes it: a load in between reads
// a half-written file. A file written a moment before that gives no table is read once more;
// a broken file left alone is refused at once.
#include "ReaderFixture.h"

#include <chrono>
#include <optional>

namespace readertest {
namespace {

using namespace MVXMLParser;
using namespace std::chrono_literals;

const std::string Whole = DataFile(Character("あかり", "a.bmp", "星の海", "1996", "\r\n弓道部\r\n") +
                                   Character("みどり", "m.bmp", "月の庭", "1998", "喫茶店"));
const std::string Half = Whole.substr(0, Whole.size() / 2);

struct RewriteCase {
    const char* id;
    std::string first;                // what the first read finds
    std::chrono::seconds age;         // how long before the load it was written
    std::optional<std::string> then;  // what the editor has written by a second read
    bool readAgain;
    bool loads;
};

void PrintTo(const RewriteCase& c, std::ostream* os)
{
    *os << c.id;
}

class RewriteTest : public ReaderTest, public ::testing::WithParamInterface<RewriteCase> {};

TEST_P(RewriteTest, ReadAgainOnlyWhileItMayBeBeingWritten)
{
    const RewriteCase& c = GetParam();
    const std::string path = dir.Write("Velora.XML", c.first);
    if (c.age > 0s)
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - c.age);
    BeforeReadingAgain = [&] {
        ++ReadsAgain;
        if (c.then)
            dir.Write("Velora.XML", *c.then);
    };

    if (c.loads) {
        ASSERT_TRUE(LoadTagList(path));
        const auto rows = LoadedRows();
        ASSERT_TRUE(LoadTagList(dir.Write("fresh.XML", Whole)));
        EXPECT_EQ(rows, LoadedRows());
        EXPECT_TRUE(Messages.empty());
    } else {
        ExpectRefused(path, {"line "});
    }
    EXPECT_EQ(ReadsAgain, c.readAgain ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RewriteTest,
    ::testing::Values(RewriteCase{"HalfWrittenAMomentAgo", Half, 0s, Whole, true, true},
                      RewriteCase{"EmptiedAMomentAgo", "", 0s, Whole, true, true},
                      // FAT keeps times to 2 s, rounded down.
                      RewriteCase{"HalfWrittenTwoSecondsAgoByItsTime", Half, 2s, Whole, true, true},
                      RewriteCase{"StillHalfWrittenAtTheSecondRead", Half, 0s, std::nullopt, true, false},
                      // Its change time is now (setting the time changed it): only writing counts.
                      RewriteCase{"BrokenAMinuteAgo", Half, 60s, Whole, false, false},
                      RewriteCase{"WholeAMomentAgo", Whole, 0s, std::nullopt, false, true}),
    [](const auto& info) { return std::string(info.param.id); });

}  // namespace
}  // namespace readertest
