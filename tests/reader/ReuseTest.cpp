// Loading a file whose bytes have not changed since the last load reuses that load's table:
// the result is exactly a fresh load's, and any change to the bytes is seen.
#include "ReaderFixture.h"

#include <filesystem>
#include <tuple>

namespace readertest {
namespace {

using namespace MVXMLParser;

const std::string Two = DataFile(Character("あかり", "a.bmp", "星の海", "1996", "\r\n弓道部\r\n") +
                                 Character("みどり", "m.bmp", "月の庭", "1998", "喫茶店"));

// The whole observable result of a load: rows, capacity and walk state.
auto Result()
{
    return std::tuple(LoadedRows(), TagList.size(), LastTag, TagCursor, CurrentLevel, AtEnd);
}

// The catalogue walk, which moves every part of the walk state.
std::vector<std::string> Names()
{
    std::vector<std::string> names;
    while (!AtEnd) {
        names.push_back(GetAttributeValue("キャラクタ", "名前").value_or("-"));
        GetAttributeValue("データ", "ファイル");
        SkipToNextParent();
    }
    return names;
}

TEST_F(ReaderTest, UnchangedFileLoadsAsAFreshLoadDoes)
{
    const std::string path = dir.Write("Velora.XML", Two);
    ASSERT_TRUE(LoadTagList(path));
    const auto fresh = Result();
    const auto names = Names();
    TagList[1].Text = "walked over";  // what a caller does to its table stays its own
    ReleaseTagList();

    for (int again = 0; again < 2; ++again) {
        ASSERT_TRUE(LoadTagList(path));
        EXPECT_EQ(Result(), fresh);
        EXPECT_EQ(Names(), names);
        ReleaseTagList();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"あかり", "みどり"}));
    EXPECT_TRUE(Messages.empty());
}

struct ChangeCase {
    const char* id;
    std::string after;  // the file's new bytes
    std::vector<std::string> names;
    std::string year;  // of the first character
};

void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.id;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    return text.replace(text.find(from), from.size(), to);
}

class ChangeTest : public ReaderTest, public ::testing::WithParamInterface<ChangeCase> {};

// The file is rewritten in place, its size and modification time kept where they can be:
// only the bytes tell the change.
TEST_P(ChangeTest, ChangedBytesAreReadAfresh)
{
    const std::string path = dir.Write("Velora.XML", Two);
    ASSERT_TRUE(LoadTagList(path));
    ReleaseTagList();
    const auto written = std::filesystem::last_write_time(path);
    dir.Write("Velora.XML", GetParam().after);
    std::filesystem::last_write_time(path, written);

    ASSERT_TRUE(LoadTagList(path));
    const auto fresh = Result();
    EXPECT_EQ(Names(), GetParam().names);
    RewindTagList();
    CurrentLevel = 0;
    AtEnd = false;
    GetAttributeValue("キャラクタ", "名前");
    GetAttributeValue("データ", "ファイル");
    GetAttributeValue("データ", "ゲーム");
    EXPECT_EQ(GetAttributeValue("データ", "登場年"), GetParam().year);
    ReleaseTagList();

    // The same bytes under another name: the table just built, reused.
    const std::string elsewhere = dir.Write("other.XML", GetParam().after);
    ASSERT_TRUE(LoadTagList(elsewhere));
    EXPECT_EQ(Result(), fresh);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangeTest,
    ::testing::Values(
        ChangeCase{"OneDigitSameSize", Replaced(Two, "1996", "1997"), {"あかり", "みどり"}, "1997"},
        ChangeCase{"LastCharacterRenamedSameSize", Replaced(Two, "みどり", "ひかり"), {"あかり", "ひかり"}, "1996"},
        ChangeCase{"CharacterAdded",
                   Replaced(Two, "</名鑑>", Character("そら", "s", "g", "2001", "d") + "</名鑑>"),
                   {"あかり", "みどり", "そら"},
                   "1996"},
        ChangeCase{"CharacterRemoved",
                   DataFile(Character("みどり", "m.bmp", "月の庭", "1998", "喫茶店")),
                   {"みどり"},
                   "1998"}),
    [](const auto& info) { return std::string(info.param.id); });

// A file that can no longer be read, or no longer parses, fails as it would without an
// earlier load; once it is whole again it loads again.
TEST_F(ReaderTest, ChangeToABrokenOrMissingFileIsNotHiddenByTheLastLoad)
{
    const std::string path = dir.Write("Velora.XML", Two);
    ASSERT_TRUE(LoadTagList(path));
    const auto fresh = Result();
    ReleaseTagList();

    testing::internal::CaptureStderr();
    dir.Write("Velora.XML", Replaced(Two, "</名鑑>", "</名鑑"));
    EXPECT_FALSE(LoadTagList(path));
    std::filesystem::remove(path);
    EXPECT_FALSE(LoadTagList(path));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Contains(err, "No such file or directory")) << err;
    ASSERT_EQ(Messages.size(), 2u);
    EXPECT_EQ(Messages[1].text, FileOpenMessage(path));

    dir.Write("Velora.XML", Two);
    ASSERT_TRUE(LoadTagList(path));
    EXPECT_EQ(Result(), fresh);
}

}  // namespace
}  // namespace readertest
