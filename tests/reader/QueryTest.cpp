// The forward walk over the tag list: what each query returns and where it leaves
// TagCursor, CurrentLevel and AtEnd, call by call, on data files written by the test.
#include "ReaderFixture.h"

#include <optional>
#include <tuple>

namespace readertest {
namespace {

using namespace MVXMLParser;

// A new value needs a case in both Describe and Run, whose arguments have to agree, or the failure
// trace names another call than the one made.
enum class Call { Load, Name, File, Game, Year, Text, Skip };

const char* Describe(Call call)
{
    switch (call) {
    case Call::Load:
        return "LoadTagList";
    case Call::Name:
        return "GetAttributeValue(キャラクタ, 名前)";
    case Call::File:
        return "GetAttributeValue(データ, ファイル)";
    case Call::Game:
        return "GetAttributeValue(データ, ゲーム)";
    case Call::Year:
        return "GetAttributeValue(データ, 登場年)";
    case Call::Text:
        return "GetElementText(説明)";
    case Call::Skip:
        return "SkipToNextParent";
    }
    // Reached only for a value outside the enumeration; Run likewise falls back to no value.
    return "?";
}

// One row of a walk table. Load yields "true" or "false", SkipToNextParent no value;
// an unset cursor or level is a state nobody may rely on.
struct Step {
    Call call;
    // No value and an empty string are different results: a query that runs off the list gives
    // None, while an attribute written as "" gives the empty string.
    std::optional<std::string> result;
    std::optional<int16_t> cursor;
    std::optional<int16_t> level;
    // Not optional like the two above, so AtEnd is checked after every step, even where cursor and
    // level are left open.
    bool atEnd;
};

// Its meaning depends on the column: as a result it is compared and demands that the call gave no
// value, as a cursor or level it switches the check off.
constexpr std::nullopt_t None = std::nullopt;

// Puts every call into one result type so that a table can hold them side by side. The path
// matters to Load alone; the other calls work on the tag list and the walk state left by the calls
// before them.
std::optional<std::string> Run(Call call, const std::string& path)
{
    switch (call) {
    case Call::Load:
        return LoadTagList(path) ? "true" : "false";
    case Call::Name:
        return GetAttributeValue("キャラクタ", "名前");
    case Call::File:
        return GetAttributeValue("データ", "ファイル");
    case Call::Game:
        return GetAttributeValue("データ", "ゲーム");
    case Call::Year:
        return GetAttributeValue("データ", "登場年");
    case Call::Text:
        return GetElementText("説明");
    case Call::Skip:
        SkipToNextParent();
        return None;
    }
    return None;
}

// Loads the file, then runs the steps (a leading Load step is the load itself).
void Walk(const std::string& path, const std::vector<Step>& steps)
{
    std::size_t k = 0;
    // Tables without a leading Load get the file loaded here with no look at the state after it.
    // Those that begin with Load also pin the state a load leaves: cursor 0, level 0, AtEnd false.
    if (steps.empty() || steps.front().call != Call::Load) {
        // A failed load leaves Walk at once, so no step runs on the rows of an earlier file.
        ASSERT_TRUE(LoadTagList(path));
    }
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(k++) + ": " + Describe(step.call));
        // The call must come before the checks below, which read the state it leaves. A wrong step
        // does not stop the walk, so the first failure reported is the one to look at; later ones
        // may only follow from it.
        EXPECT_EQ(Run(step.call, path), step.result);
        if (step.cursor) {
            EXPECT_EQ(TagCursor, *step.cursor);
        }
        if (step.level) {
            EXPECT_EQ(CurrentLevel, *step.level);
        }
        EXPECT_EQ(AtEnd, step.atEnd);
    }
}

const std::string A = "星野あかり";
const std::string B = "月島しずく";
// Built from A and B, so it must stay below them: constants in one file are initialised in the
// order they stand. Each character takes five rows, its own and four items. TagCursor is 0 after a
// load and then the number of the row last read, so A is row 1 with items 2 to 5, and B is row 6
// with items 7 to 10.
const std::string TwoCharacters = DataFile(Character(A, "pictures/a.bmp", "きらめきスターライト", "1996", "Aの話") +
                                           Character(B, "pictures/b.bmp", "月夜の庭", "2001", "Bの話"));

class WalkTest : public ReaderTest {};

// The skip after the first picture goes from row 2 over the items left, 3 to 5, and stops at level
// 1 just before B, so the next name query reads row 6. After the second picture no character
// follows, so the skip ends with AtEnd set.
TEST_F(WalkTest, CatalogueWalkOverTwoCharacters)
{
    Walk(dir.Write("Velora.XML", TwoCharacters), {
                                                     {Call::Load, "true", 0, 0, false},
                                                     {Call::Name, A, 1, 1, false},
                                                     {Call::File, "pictures/a.bmp", 2, 2, false},
                                                     {Call::Skip, None, 5, 1, false},
                                                     {Call::Name, B, 6, 1, false},
                                                     {Call::File, "pictures/b.bmp", 7, 2, false},
                                                     {Call::Skip, None, None, None, true},
                                                 });
}

// The second name query passes over rows 2 to 5 without a skip. From there the items are asked for
// in the order of their rows, 7 to 10, because the walk only goes forward.
TEST_F(WalkTest, ProfileWalkOfTheSecondCharacter)
{
    Walk(dir.Write("Velora.XML", TwoCharacters), {
                                                     {Call::Load, "true", 0, 0, false},
                                                     {Call::Name, A, 1, 1, false},
                                                     {Call::Name, B, 6, 1, false},
                                                     {Call::File, "pictures/b.bmp", 7, 2, false},
                                                     {Call::Game, "月夜の庭", 8, 2, false},
                                                     {Call::Year, "2001", 9, 2, false},
                                                     {Call::Text, "Bの話", 10, 2, false},
                                                 });
}

// A character on one line, for the cases that need an odd layout: items missing or out of
// place, other markup among them.
std::string OneLine(const datafile::Character& character)
{
    // Indentation would add white space next to the raw text some cases put among the items, and
    // so change the texts and rows the tables pin.
    return datafile::Write(character, {.indented = false});
}
using datafile::Item;

struct Scenario {
    const char* id;
    std::string file;
    // Run in order on one loaded file, each step starting from the state the step before it left,
    // so removing or moving one changes what the later ones must expect.
    std::vector<Step> steps;
};

// Without this GoogleTest would print the bytes of the whole struct for a failing case.
void PrintTo(const Scenario& s, std::ostream* os)
{
    *os << s.id;
}

// Where a query starts decides how far it may run. In MissingItemInAMiddleCharacter the game is
// asked for from item row 2: the next character's row stops the walk, which gives "" and leaves
// the cursor at 2, so the year is still found in row 3. In MissingPictureRunsIntoTheNextCharacter
// the picture is asked for from name row 1, and nothing stops it: it passes rows 2 to 5 and
// returns B's picture from row 6. In the last character there is no next row to stop at, so the
// result is no value and AtEnd is set.
const std::vector<Scenario> Scenarios = {
    {"EmptyListNameQuery",
     "<名鑑/>",
     {
         {Call::Name, None, 0, 0, true},
         {Call::Name, None, 0, 0, true},
     }},
    {"EmptyListTextQuery",
     "<名鑑></名鑑>",
     {
         {Call::Text, "", 0, 0, true},
     }},
    {"NamesOneAfterAnotherThenNoValue",
     DataFile(Character("A", "a", "g", "1", "d") + Character("B", "b", "g", "2", "d") +
              Character("C", "c", "g", "3", "d")),
     {
         {Call::Name, "A", 1, 1, false},
         {Call::Name, "B", 6, 1, false},
         {Call::Name, "C", 11, 1, false},
         {Call::Name, None, 11, 1, true},
         {Call::Name, None, 11, 1, true},
     }},
    {"EmptyValueIsEmptyStringAndMovesOn",
     DataFile(Character("A", "a.bmp", "", "1998", "d")),
     {
         {Call::Name, "A", 1, 1, false},
         {Call::File, "a.bmp", 2, 2, false},
         {Call::Game, "", 3, 2, false},
         {Call::Year, "1998", 4, 2, false},
     }},
    {"MatchedRowWithoutTwoQuotesIsNoValueAndMovesOn",
     DataFile(OneLine({"A", {"データ ファイル=なし", "<!-- データ ファイル=\"x -->", Item("ファイル", "a.bmp")}})),
     {
         {Call::Name, "A", 1, 1, false},
         {Call::File, None, 2, 2, false},
         {Call::File, None, 3, 2, false},
         {Call::File, "a.bmp", 4, 2, false},
     }},
    {"TwoAttributesGiveTheFirstWhicheverIsAsked",
     DataFile(OneLine({"A", {"<データ ファイル=\"a.bmp\" ゲーム=\"G\"/>", Item("登場年", "1998")}})),
     {
         {Call::Name, "A", 1, 1, false},
         {Call::Game, "a.bmp", 2, 2, false},
         {Call::Year, "1998", 3, 2, false},
     }},
    {"AttributeBeforeTheNameIsReadInItsPlace",
     DataFile("<キャラクタ 番号=\"7\" 名前=\"A\"/>"),
     {
         {Call::Name, "7", 1, 1, false},
     }},
    {"MissingItemInAMiddleCharacter",
     DataFile(OneLine({"A", {Item("ファイル", "a.bmp"), Item("登場年", "1998")}, "Aの話"}) +
              Character("B", "b.bmp", "Bのゲーム", "2001", "Bの話")),
     {
         {Call::Name, "A", 1, 1, false},
         {Call::File, "a.bmp", 2, 2, false},
         {Call::Game, "", 2, 2, false},
         {Call::Year, "1998", 3, 2, false},
         {Call::Text, "Aの話", 4, 2, false},
         {Call::Skip, None, 4, 1, false},
         {Call::Name, "B", 5, 1, false},
         {Call::File, "b.bmp", 6, 2, false},
         {Call::Game, "Bのゲーム", 7, 2, false},
     }},
    {"MissingItemInTheLastCharacter",
     DataFile(OneLine({"A", {Item("ファイル", "a.bmp"), Item("登場年", "1998")}, "Aの話"})),
     {
         {Call::Name, "A", 1, 1, false},
         {Call::File, "a.bmp", 2, 2, false},
         {Call::Game, None, 2, 2, true},
         {Call::Year, "1998", 3, 2, true},  // only a load clears AtEnd
     }},
    {"MissingPictureRunsIntoTheNextCharacter",
     DataFile(OneLine({"A", {Item("ゲーム", "g"), Item("登場年", "1998")}, "d"}) +
              Character("B", "b.bmp", "g", "2001", "d")),
     {
         {Call::Name, "A", 1, 1, false},
         {Call::File, "b.bmp", 6, 2, false},
     }},
    {"SelfClosingDescriptionIsEmptyAndMovesOn",
     DataFile(OneLine({"A", {Item("ファイル", "a"), Item("ゲーム", "g"), Item("登場年", "1"), "<説明/>"}}) +
              Character("B", "b", "g", "2", "Bの話")),
     {
         {Call::Name, "A", 1, 1, false},
         {Call::File, "a", 2, 2, false},
         {Call::Game, "g", 3, 2, false},
         {Call::Year, "1", 4, 2, false},
         {Call::Text, "", 5, 2, false},
         {Call::Text, "", 5, 2, false},  // the next character's row stops it
     }},
    {"DescriptionHoldingAnEmptyElementIsEmpty",
     DataFile(OneLine({"A", {Item("ファイル", "a")}, "前<改行/>後"})),
     {
         {Call::Name, "A", 1, 1, false},
         {Call::Text, "", 3, None, false},
     }},
    {"DescriptionHoldingAnElementEndsAtIt",
     DataFile(OneLine({"A", {Item("ファイル", "a")}, "前<強調>太字</強調>後"})),
     {
         {Call::Name, "A", 1, 1, false},
         {Call::Text, "前", 3, 2, false},
     }},
    {"TextTakesTheFirstRowHoldingTheWord",
     DataFile(OneLine({"A", {Item("ファイル", "a"), "<メモ>説明は下に</メモ>"}, "本文"})),
     {
         {Call::Name, "A", 1, 1, false},
         {Call::File, "a", 2, 2, false},
         {Call::Text, "説明は下に", 3, 2, false},
         {Call::Text, "本文", 4, 2, false},
     }},
    {"RowsWithoutLessThanAfterTheStartGiveTheirRest",
     DataFile(OneLine({"A", {Item("ファイル", "a"), "説明はまだない", "<!-- 古い > 説明 -->"}, "本文"})),
     {
         {Call::Name, "A", 1, 1, false},
         {Call::File, "a", 2, 2, false},
         {Call::Text, "説明はまだない", 3, 2, false},
         {Call::Text, " 説明 -->", 4, 2, false},
         {Call::Text, "本文", 5, 2, false},
     }},
    {"SkipRightAfterANameRunsToTheEnd",
     TwoCharacters,
     {
         {Call::Name, A, 1, 1, false},
         {Call::Skip, None, None, None, true},
     }},
    {"SkipBeforeAnyQueryReadsNoRow",
     TwoCharacters,
     {
         {Call::Skip, None, 0, 0, true},
     }},
    {"SkipFromTheLastItemOfTheLastCharacter",
     TwoCharacters,
     {
         {Call::Name, A, 1, 1, false},
         {Call::Name, B, 6, 1, false},
         {Call::Text, "Bの話", 10, 2, false},
         {Call::Skip, None, None, None, true},
     }},
};

// ReaderTest takes no parameter itself, so the parameter comes in through WithParamInterface
// beside it.
class QueryEdgeTest : public ReaderTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(QueryEdgeTest, WalkGivesTheTable)
{
    // The tables here hold no Load step, so Walk does the loading and asserts that it worked, also
    // for an empty list.
    Walk(dir.Write("Velora.XML", GetParam().file), GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(Cases, QueryEdgeTest, ::testing::ValuesIn(Scenarios),
                         [](const auto& info) { return std::string(info.param.id); });

// One line break is dropped at each end of a description, no more; line breaks read as
// CR LF. The file's line ends change nothing: each case is written with LF, CR LF and a
// lone CR.
struct Trim {
    // Joined with the id of a line end to name the test, so it must be unique here and fit for a
    // test name.
    const char* id;
    std::string content;  // as written in the file, each line break as LF
    // The same for every line end the file is written with: breaks that stay are CR LF, and
    // references are already resolved.
    std::string text;
};

void PrintTo(const Trim& t, std::ostream* os)
{
    *os << t.id;
}

// In TwoLeadingLoseOne the first break goes, the second stays as CR LF and the one at the end
// goes. In TwoLineBreaks each end takes one and nothing is left. In SpaceBeforeTheBreakKeepsIt a
// space stands outside each break, so neither break is at an end and both stay.
const std::vector<Trim> Trims = {
    {"WordBetweenLineBreaks", "\n蒼い髪\n", "蒼い髪"},
    {"TwoLeadingLoseOne", "\n\n蒼い髪\n", "\r\n蒼い髪"},
    {"TwoTrailingLoseOne", "\n蒼い髪\n\n", "蒼い髪\r\n"},
    {"SingleLineBreak", "\n", ""},
    {"TwoLineBreaks", "\n\n", ""},
    {"InnerBreaksAndIndentationStay", "\n  一行目\n  二行目\n", "  一行目\r\n  二行目"},
    {"NoLineBreaks", "蒼い髪", "蒼い髪"},
    {"LeadingOnly", "\n蒼い髪", "蒼い髪"},
    {"SpaceBeforeTheBreakKeepsIt", " \n蒼い髪\n ", " \r\n蒼い髪\r\n "},
    // Blanks before a line break: libxml2's blank-text removal once dropped them before a CR.
    {"BlankLineFirst", "\n\t\nx\n", "\t\r\nx"},
    {"BlankLinesAround", "\n  \n本文\n  \n", "  \r\n本文\r\n  "},
    {"OnlyABlankLine", "\n\t\n", "\t"},
    {"BlankLineInside", "\n一\n\n二\n", "一\r\n\r\n二"},
    // Blanks before a CDATA section are markup's white space, in any line ends.
    {"BlankLinesBeforeCdata", "\n \n<![CDATA[x]]>\n", "x"},
    {"ReferencesResolvedAfterTheTrim", "\nA &amp; B &lt; C\n", "A & B < C"},
};

class TrimTest : public ReaderTest, public ::testing::WithParamInterface<std::tuple<Trim, LineEnd>> {};

TEST_P(TrimTest, DescriptionText)
{
    const auto& [trim, lineEnd] = GetParam();
    // The line ends are changed in the whole file after it is put together, so the breaks between
    // tags change along with those in the description.
    ASSERT_TRUE(Load(WithLineEnds(DataFile(OneLine({"A", {}, trim.content})), lineEnd.written)));
    // No name query comes first: the walk starts before the first row and has to pass the
    // character's own row to reach the description.
    EXPECT_EQ(GetElementText("説明"), trim.text);
}

// Combine pairs each trim case with each line end, so a new entry in either table is tested
// against the whole of the other.
INSTANTIATE_TEST_SUITE_P(Cases, TrimTest, ::testing::Combine(::testing::ValuesIn(Trims), ::testing::ValuesIn(LineEnds)),
                         [](const auto& info) {
                             // The pair is taken apart with std::get because the comma in a
                             // structured binding would split the macro's arguments.
                             return std::string(std::get<0>(info.param).id) + "_" + std::get<1>(info.param).id;
                         });

}  // namespace
}  // namespace readertest
