// The catalogue's and the profile's walks of the tag list, without a window: what
// each would show, and why an item shows empty.
#include "program/Profile.h"

#include "reader/MVXMLParser.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using profile::Reason;

constexpr Reason Shown = Reason::Shown, Blank = Reason::Blank, Missing = Reason::Missing,
                 NoCharacter = Reason::NoCharacter;

// A character of the items given as markup, in the order given.
std::string Chara(const std::string& name, const std::string& items)
{
    return "<キャラクタ 名前=\"" + name + "\">" + items + "</キャラクタ>";
}

std::string Items(const std::string& picture, const std::string& game, const std::string& year,
                  const std::string& description)
{
    return "<データ ファイル=\"" + picture + "\"/><データ ゲーム=\"" + game + "\"/><データ 登場年=\"" + year +
           "\"/><説明>" + description + "</説明>";
}

// The body of the root element, loaded as the tag list for the test's lifetime.
class Loaded {
public:
    explicit Loaded(const std::string& body)
    {
        std::string dir = (fs::temp_directory_path() / "velora-profile-XXXXXX").string();
        if (!mkdtemp(dir.data()))
            throw std::runtime_error("no temporary directory");
        dir_ = dir;
        std::ofstream(dir_ / "Velora.XML", std::ios::binary)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><名鑑>" << body << "</名鑑>";
        loaded_ = MVXMLParser::LoadTagList((dir_ / "Velora.XML").string());
    }
    ~Loaded()
    {
        MVXMLParser::ReleaseTagList();
        fs::remove_all(dir_);
    }
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;
    bool Ok() const { return loaded_; }

private:
    fs::path dir_;
    bool loaded_ = false;
};

struct ProfileCase {
    const char* id;
    std::string body;
    std::string name;
    std::array<std::string, profile::ItemCount> texts;  // picture, game, year, description
    std::array<Reason, profile::ItemCount> why;
};

const ProfileCase ProfileCases[] = {
    {"EachItemFromItsOwnElement",
     Chara("A", Items("a.png", "星の海", "1996", "\n一行目\n  二行目\n")),
     "A",
     {"a.png", "星の海", "1996", "一行目\r\n  二行目"},
     {Shown, Shown, Shown, Shown}},
    {"EmptyValuesAreBlank", Chara("A", Items("", "", "", "")), "A", {}, {Blank, Blank, Blank, Blank}},
    {"EscapedTextIsShownAsItsCharacters",
     Chara("Tom &amp; &#x30B8;ェリー", Items("R&amp;B.png", "&lt;対&gt;", "&#49;999", "<![CDATA[a &amp; b]]> &amp; c")),
     "Tom & ジェリー",
     {"R&B.png", "<対>", "1999", "a &amp; b & c"},
     {Shown, Shown, Shown, Shown}},
    // After a first item the walk stands at the items' level and stops at the next character.
    {"MissingItemsStayInTheirCharacter",
     Chara("A", "<データ ファイル=\"a.png\"/><データ 登場年=\"1990\"/>") +
         Chara("B", "<データ ファイル=\"b.png\"/><データ ゲーム=\"Bのゲーム\"/><説明>Bの説明</説明>"),
     "A",
     {"a.png", "", "1990", ""},
     {Shown, Missing, Shown, Missing}},
    // The first query after the name is not held back by the next character.
    {"MissingPictureTakesTheNextCharacters",
     Chara("A", "<データ ゲーム=\"GA\"/>") + Chara("B", Items("b.png", "GB", "1991", "b")),
     "A",
     {"b.png", "GB", "1991", "b"},
     {Shown, Shown, Shown, Shown}},
    {"LastCharacterWithoutItems",
     Chara("A", Items("a.png", "G", "1", "d")) + Chara("B", ""),
     "B",
     {},
     {Missing, Missing, Missing, Missing}},
    {"EqualNamesShowTheFirst",
     Chara("同名", Items("1.png", "最初", "1990", "")) + Chara("同名", Items("2.png", "二番目", "1991", "")),
     "同名",
     {"1.png", "最初", "1990", ""},
     {Shown, Shown, Shown, Blank}},
    {"NameNoLongerInTheFile",
     Chara("A", Items("a.png", "g", "1999", "d")),
     "消えた名前",
     {},
     {NoCharacter, NoCharacter, NoCharacter, NoCharacter}},
    {"NoCharacterAtAll", "", "A", {}, {NoCharacter, NoCharacter, NoCharacter, NoCharacter}},
    // A row of A's items read as a name stops the next query at B's start tag without
    // taking it: the search goes on from there and finds B, and every character after it.
    {"SearchGoesOnPastADescriptionReadAsAName",
     Chara("A", "<データ ファイル=\"\"/><説明>キャラクタの名前=\"x\"</説明>") + Chara("B", Items("", "gB", "", "")) +
         Chara("C", Items("", "gC", "", "")),
     "C",
     {"", "gC", "", ""},
     {Blank, Shown, Blank, Blank}},
    {"SearchGoesOnPastACommentedOutCharacter",
     Chara("A", "<データ ファイル=\"\"/><!-- <キャラクタ 名前=\"下書き\"> --><説明>a</説明>") +
         Chara("B", Items("", "gB", "", "")) + Chara("C", Items("", "gC", "", "")),
     "B",
     {"", "gB", "", ""},
     {Blank, Shown, Blank, Blank}},
    {"SearchGoesOnPastAValueWithBothWords",
     Chara("A", "<データ ファイル=\"\"/><データ ゲーム=\"キャラクタ名前=\"/>") + Chara("B", Items("", "gB", "", "")) +
         Chara("C", Items("", "gC", "", "")),
     "C",
     {"", "gC", "", ""},
     {Blank, Shown, Blank, Blank}},
};

class ProfileWalk : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileWalk, ShowsWhatTheProgramShows)
{
    const ProfileCase& c = GetParam();
    Loaded file(c.body);
    ASSERT_TRUE(file.Ok());
    const profile::Profile shown = profile::ReadProfile(c.name);
    EXPECT_EQ(shown.name, c.name);
    EXPECT_EQ(shown.found, c.why[0] != NoCharacter);
    for (std::size_t i = 0; i < profile::ItemCount; ++i) {
        SCOPED_TRACE(std::string(profile::Items[i].Name()));
        EXPECT_EQ(shown[i].text, c.texts[i]);
        EXPECT_EQ(shown.Why(i), c.why[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ProfileWalk, ::testing::ValuesIn(ProfileCases),
                         [](const auto& info) { return std::string(info.param.id); });

// The rows the values came from, by which velora-check points at them.
TEST(ProfileWalk, GivesTheRowsItRead)
{
    Loaded file(Chara("A", Items("a", "g", "y", "d")) + Chara("B", Items("b", "", "y", "d")));
    ASSERT_TRUE(file.Ok());
    const profile::Profile b = profile::ReadProfile("B");
    EXPECT_EQ(b.nameRow, 5);
    for (std::size_t i = 0; i < profile::ItemCount; ++i)
        EXPECT_EQ(b[i].row, 6 + static_cast<int>(i)) << profile::Items[i].Name();
    // Each walk starts from the first row, whatever the one before left.
    EXPECT_EQ(profile::ReadProfile("A").nameRow, 0);
}

struct CatalogueCase {
    const char* id;
    std::string body;
    std::vector<std::string> names, pictures;
    bool full = false;
};

std::string Many(int n)
{
    std::string body;
    for (int i = 0; i < n; ++i)
        body += Chara("c" + std::to_string(i), Items("p" + std::to_string(i), "", "", ""));
    return body;
}

std::vector<std::string> Numbered(const std::string& prefix, int n)
{
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i)
        names.push_back(prefix + std::to_string(i));
    return names;
}

const CatalogueCase CatalogueCases[] = {
    {"FileOrder", Chara("B", Items("b", "", "", "")) + Chara("A", Items("a", "", "", "")), {"B", "A"}, {"b", "a"}},
    {"NoCharacter", "", {}, {}},
    {"MiddleOneWithoutPictureTakesTheNextWhichIsSkipped",
     Chara("A", "<データ ゲーム=\"g\"/>") + Chara("B", Items("b", "", "", "")) + Chara("C", Items("c", "", "", "")),
     {"A", "C"},
     {"b", "c"}},
    {"Full", Many(201), Numbered("c", 201), Numbered("p", 201)},
    {"MoreThanFit", Many(203), Numbered("c", 201), Numbered("p", 201), true},
};

class CatalogueWalk : public ::testing::TestWithParam<CatalogueCase> {};

TEST_P(CatalogueWalk, ListsWhatTheProgramLists)
{
    const CatalogueCase& c = GetParam();
    Loaded file(c.body);
    ASSERT_TRUE(file.Ok());
    const profile::Catalogue catalogue = profile::ReadCatalogue();
    std::vector<std::string> names, pictures;
    for (const profile::Listed& listed : catalogue.characters) {
        names.push_back(listed.name);
        pictures.push_back(listed.picture.text);
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(pictures, c.pictures);
    EXPECT_EQ(catalogue.full, c.full);
    // The first left out is named by its row: the 202nd character's start tag.
    EXPECT_EQ(catalogue.firstUnlisted, c.full ? 201 * 5 : -1);
}

INSTANTIATE_TEST_SUITE_P(Files, CatalogueWalk, ::testing::ValuesIn(CatalogueCases),
                         [](const auto& info) { return std::string(info.param.id); });

}  // namespace
