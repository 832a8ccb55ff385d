// Loading the data file into the tag list: the rows and their order, the storage rule,
// the 16-bit limits, and what a file that cannot be loaded gives.
#include "ReaderFixture.h"

#include <libxml/parserInternals.h>
#include <unistd.h>

#include <algorithm>
#include <tuple>

namespace readertest {
namespace {

using namespace MVXMLParser;
using datafile::Repeat;

struct RowsCase {
    const char* id;
    std::string file;
    std::vector<Row> rows;
};

void PrintTo(const RowsCase& c, std::ostream* os)
{
    *os << c.id;
}

const std::vector<RowsCase> RowsCases = {
    {"EmptyRootElement", "<名鑑/>", {}},
    {"EmptyRootWithEndTag", "<?xml version=\"1.0\"?><名鑑></名鑑>", {}},
    {"CharacterWithoutChildren",
     DataFile("<キャラクタ 名前=\"A\"/><キャラクタ 名前=\"B\"></キャラクタ>"),
     {
         {"<キャラクタ 名前=\"A\"/>", "1"},
         {"<キャラクタ 名前=\"B\"/>", "1"},
     }},
    {"StartTagAtLevelOneWholeItemsAtLevelTwo",
     DataFile(Character("A", "a.bmp", "G", "1998", "話")),
     {
         {"<キャラクタ 名前=\"A\">", "1"},
         {"<データ ファイル=\"a.bmp\"/>", "2"},
         {"<データ ゲーム=\"G\"/>", "2"},
         {"<データ 登場年=\"1998\"/>", "2"},
         {"<説明>話</説明>", "2"},
     }},
    {"CommentTextAndInstructionAmongRootChildren",
     DataFile("<!-- 一覧 > 最新 --><キャラクタ 名前=\"A\"/>はぐれた文字<?整形 済み?>"),
     {
         {"<!-- 一覧 >", "1"},
         {"<キャラクタ 名前=\"A\"/>", "1"},
         {"", "1"},
         {"<?整形 済み?>", "1"},
     }},
    {"DeeperNodesOnlyInsideTheirLevelTwoRow",
     DataFile("<キャラクタ 名前=\"A\"><説明>前<強調>太<小>字</小></強調>後</説明></キャラクタ>"),
     {
         {"<キャラクタ 名前=\"A\">", "1"},
         {"<説明>前<強調>太<小>字</小></強調>後</説明>", "2"},
     }},
    {"ValuesInDoubleQuotesWhateverTheFileUsed",
     DataFile("<キャラクタ 名前='A' 番号 = \"7\"><データ ゲーム='\"星\" &amp; &lt;月&gt;' "
              "ファイル=\"&#x3042;.bmp\"/></キャラクタ>"),
     {
         {"<キャラクタ 名前=\"A\" 番号=\"7\">", "1"},
         {"<データ ゲーム=\"&quot;星&quot; &amp; &lt;月&gt;\" ファイル=\"あ.bmp\"/>", "2"},
     }},
    {"EntityReferencesStayAsWritten",
     "<!DOCTYPE 名鑑 [<!ENTITY 社 \"株式会社\">]><名鑑><キャラクタ "
     "名前=\"&社;\"><説明>&社;の&amp;</説明></キャラクタ></名鑑>",
     {
         {"<キャラクタ 名前=\"&社;\">", "1"},
         {"<説明>&社;の&amp;</説明>", "2"},
     }},
    {"TextCommentCdataAndInstructionInsideACharacter",
     DataFile("<キャラクタ 名前=\"A\">文字<!-- 注 --><![CDATA[a<b]]><?pi x?></キャラクタ>"),
     {
         {"<キャラクタ 名前=\"A\">", "1"},
         {"文字", "2"},
         {"<!-- 注 -->", "2"},
         {"<![CDATA[a<b]]>", "2"},
         {"<?pi x?>", "2"},
     }},
};

class RowsTest : public ReaderTest, public ::testing::WithParamInterface<RowsCase> {};

TEST_P(RowsTest, RowsInDocumentOrder)
{
    ASSERT_TRUE(Load(GetParam().file));
    EXPECT_EQ(LoadedRows(), GetParam().rows);
    EXPECT_EQ(LastTag, static_cast<int16_t>(GetParam().rows.size()) - 1);
    EXPECT_EQ(TagCursor, 0);
    EXPECT_EQ(CurrentLevel, 0);
    EXPECT_FALSE(AtEnd);
    EXPECT_TRUE(Messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, RowsTest, ::testing::ValuesIn(RowsCases),
                         [](const auto& info) { return std::string(info.param.id); });

// However the file writes its line breaks, text holds CR LF.
TEST_F(ReaderTest, LineBreaksReadAsCrLfWhateverTheFileUses)
{
    for (const char* lineBreak : {"\r\n", "\n", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(lineBreak)));
        std::string file = "<名鑑>|<キャラクタ 名前=\"A\">|<説明>|一行目|二行目|</説明>|</キャラクタ>|</名鑑>";
        for (auto at = file.find('|'); at != std::string::npos; at = file.find('|', at))
            file.replace(at, 1, lineBreak);
        ASSERT_TRUE(Load(file));
        EXPECT_EQ(LoadedRows(),
                  (std::vector<Row>{{"<キャラクタ 名前=\"A\">", "1"}, {"<説明>\r\n一行目\r\n二行目\r\n</説明>", "2"}}));
    }
}

// A data file with exactly `count` rows: characters of up to four items each.
struct Generated {
    std::string file;
    std::vector<Row> rows;
};

Generated RowsFile(int count)
{
    Generated g;
    std::string children;
    for (int k = 0; static_cast<int>(g.rows.size()) < count; ++k) {
        datafile::Character character{"c" + std::to_string(k)};
        const int items = std::min(4, count - static_cast<int>(g.rows.size()) - 1);
        g.rows.push_back({"<キャラクタ 名前=\"" + *character.name + "\"" + (items ? ">" : "/>"), "1"});
        for (int j = 0; j < items; ++j) {
            character.children.push_back(
                datafile::Item("ファイル", *character.name + "-" + std::to_string(j) + ".bmp"));
            g.rows.push_back({character.children.back(), "2"});
        }
        // The last, empty one shares its line with the root's end tag.
        const auto lineEnd = items ? datafile::LineEnd::CrLf : datafile::LineEnd::None;
        children += datafile::Write(character, {.lineEnd = lineEnd, .indented = false});
    }
    g.file = DataFile(children);
    return g;
}

struct StorageCase {
    int rows;
    std::size_t capacity;
};

void PrintTo(const StorageCase& c, std::ostream* os)
{
    *os << c.rows << " rows";
}

class StorageTest : public ReaderTest, public ::testing::WithParamInterface<StorageCase> {};

TEST_P(StorageTest, CapacityGrowsBy500OnceTheRowsFillIt)
{
    const Generated g = RowsFile(GetParam().rows);
    ASSERT_TRUE(Load(g.file));
    EXPECT_EQ(TagList.size(), GetParam().capacity);
    EXPECT_EQ(LastTag, GetParam().rows - 1);
    EXPECT_EQ(LoadedRows(), g.rows);
}

INSTANTIATE_TEST_SUITE_P(Cases, StorageTest,
                         ::testing::Values(StorageCase{1, 500}, StorageCase{499, 500}, StorageCase{500, 1000},
                                           StorageCase{501, 1000}, StorageCase{1000, 1500},
                                           StorageCase{MaxRows, 32500}),
                         [](const auto& info) { return std::to_string(info.param.rows) + "Rows"; });

TEST(StorageLimits, AreTheSixteenBitOnes)
{
    EXPECT_EQ(MaxRows, 32499);
}

// Line and column (in characters) of the n-th `what` in the file, 0-based n.
Position PlaceOf(std::string_view file, std::string_view what, std::size_t n)
{
    std::size_t at = file.find(what);
    for (; n > 0; --n)
        at = file.find(what, at + 1);
    Position place{1, 1};
    for (std::size_t i = 0; i < at; ++i) {
        if (file[i] == '\n')
            place = {place.Line + 1, 1};
        else if ((static_cast<unsigned char>(file[i]) & 0xC0) != 0x80)
            ++place.Column;
    }
    return place;
}

// A file with more rows than the list holds is read up to there: a big collection still
// opens with its first rows, the place of the first row left out is kept, and stderr says
// so once a run.
struct LongCase {
    const char* id;
    std::string file;
    std::vector<Row> first;  // the rows the list must start with
    Row last;                // the last row it holds
    Position notRead;
};

void PrintTo(const LongCase& c, std::ostream* os)
{
    *os << c.id;
}

LongCase OneRowMoreThanTheLargest()
{
    const Generated g = RowsFile(MaxRows + 1);
    return {"OneRowMoreThanTheLargest",
            g.file,
            {g.rows.begin(), g.rows.begin() + 6},
            g.rows[MaxRows - 1],
            PlaceOf(g.file, "<データ", (MaxRows + 1) / 5 * 4 - 1)};
}

LongCase ManyRootChildren()
{
    const std::string file = DataFile(Repeat("<x/>", MaxRows + 5000));
    return {
        "RootWithMoreChildNodesThanA16BitIndex", file, {{"<x/>", "1"}}, {"<x/>", "1"}, PlaceOf(file, "<x/>", MaxRows)};
}

LongCase ManyItems()
{
    const std::string file = DataFile("<キャラクタ 名前=\"A\">" + Repeat("<x/>", 40000) + "</キャラクタ>");
    return {"CharacterWithMoreChildNodesThanA16BitIndex",
            file,
            {{"<キャラクタ 名前=\"A\">", "1"}, {"<x/>", "2"}},
            {"<x/>", "2"},
            PlaceOf(file, "<x/>", MaxRows - 1)};
}

class LongFileTest : public ReaderTest, public ::testing::WithParamInterface<LongCase> {};

TEST_P(LongFileTest, ReadUpToTheRowsTheListHolds)
{
    const LongCase& c = GetParam();
    const std::string path = dir.Write("long.xml", c.file);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(LoadTagList(path));
    ASSERT_TRUE(LoadTagList(path));
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(LastTag, MaxRows - 1);
    EXPECT_EQ(TagList.size(), 32500u);
    const std::vector<Row> rows = LoadedRows();
    EXPECT_EQ(std::vector<Row>(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(c.first.size())), c.first);
    EXPECT_EQ(rows.back(), c.last);
    ASSERT_TRUE(FirstRowNotRead);
    EXPECT_EQ(std::pair(FirstRowNotRead->Line, FirstRowNotRead->Column), std::pair(c.notRead.Line, c.notRead.Column));
    EXPECT_EQ(err, "MV-XMLParser: " + path + ": line " + std::to_string(c.notRead.Line) + ", column " +
                       std::to_string(c.notRead.Column) +
                       ": more than 32499 tag rows: the rest of the file is not read\n");
    EXPECT_TRUE(Messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, LongFileTest,
                         ::testing::Values(OneRowMoreThanTheLargest(), ManyRootChildren(), ManyItems()),
                         [](const auto& info) { return std::string(info.param.id); });

TEST_F(ReaderTest, FileOfAllItsRowsLeavesNoneUnread)
{
    ASSERT_TRUE(Load(RowsFile(MaxRows + 1).file));
    ASSERT_TRUE(Load(RowsFile(MaxRows).file));
    EXPECT_FALSE(FirstRowNotRead);
}

// The rows past the list are still parsed: a file broken there is refused like any other,
// and nothing of the walk moves.
TEST_F(ReaderTest, LongFileBrokenPastTheRowsReadIsRefused)
{
    ASSERT_TRUE(Load(DataFile(Character("A", "a", "g", "1", "d"))));
    ASSERT_TRUE(GetAttributeValue("キャラクタ", "名前"));
    std::string file = RowsFile(MaxRows + 500).file;
    file.insert(file.rfind("</名鑑>"), "<壊れた");
    const std::string path = dir.Write("long.xml", file);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadTagList(path));
    const std::string err = testing::internal::GetCapturedStderr();

    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].text, FileOpenMessage(path));
    EXPECT_TRUE(err.starts_with("MV-XMLParser: " + path + ": line " +
                                std::to_string(std::count(file.begin(), file.end(), '\n'))))
        << err;
    EXPECT_EQ(LastTag, 4);
    EXPECT_EQ(TagCursor, 1);
    EXPECT_EQ(CurrentLevel, 1);
    EXPECT_FALSE(AtEnd);
}

// libxml2's limits on one piece of the file (without XML_PARSE_HUGE, which would let entity
// bombs through): counted in bytes of UTF-8 once a line break is one byte, and named, with
// the line where the piece passed the limit, instead of what the parser says next.
struct PieceCase {
    const char* id;
    std::string (*file)();
    const char* reason;  // null: the file loads
};

void PrintTo(const PieceCase& c, std::ostream* os)
{
    *os << c.id;
}

constexpr std::size_t Most = XML_MAX_TEXT_LENGTH;

std::string WithDescription(const std::string& description)
{
    return DataFile(Character("A", "a", "g", "1", "d") + Character("B", "b", "g", "2", description));
}

const char* const TextPassed = "a text passes 10000000 bytes here, the XML parser's limit";
const char* const TagPassed = "a start tag or declaration passes about 10000000 bytes here, the XML parser's limit";

const PieceCase Pieces[] = {
    {"TextOfTheLimit", [] { return WithDescription(std::string(Most, 'x')); }, nullptr},
    {"TextOneByteOver", [] { return WithDescription(std::string(Most + 1, 'x')); }, TextPassed},
    {"TextOfFewerCharactersThanBytes", [] { return WithDescription(Repeat("あ", Most / 3 + 1)); }, TextPassed},
    {"ShiftJisTextCountedInUtf8",
     [] {
         const std::string text = datafile::Write({.declaration = datafile::Declaration("Shift_JIS"),
                                                   .body = Character("B", "b", "g", "2", Repeat("あ", Most / 3 + 1))});
         return datafile::Encode(text, datafile::Encoding::ShiftJis);
     },
     TextPassed},
    {"LineBreaksCountedOnce", [] { return WithDescription("x" + Repeat("\r\n", Most / 2)); }, nullptr},
    {"CdataOfTheLimit", [] { return WithDescription("<![CDATA[" + std::string(Most, 'x') + "]]>"); }, nullptr},
    {"CdataOneByteOver", [] { return WithDescription("<![CDATA[" + std::string(Most + 1, 'x') + "]]>"); },
     "a CDATA section passes 10000000 bytes here, the XML parser's limit"},
    {"CommentOneByteOver", [] { return WithDescription("<!--" + std::string(Most + 1, 'x') + "-->"); },
     "a comment passes 10000000 bytes here, the XML parser's limit"},
    {"InstructionOneByteOver", [] { return WithDescription("<?p " + std::string(Most + 1, 'x') + "?>"); },
     "a processing instruction passes 10000000 bytes here, the XML parser's limit"},
    {"AttributeValueJustUnder", [] { return DataFile(Character("A", "a", std::string(Most - 1000, 'x'), "1", "d")); },
     nullptr},
    {"AttributeValueOfTheLimit", [] { return DataFile(Character("A", "a", std::string(Most, 'x'), "1", "d")); },
     TagPassed},
    {"EntityDeclarationOfTheLimit",
     [] {
         return datafile::Write({.doctype = "[<!ENTITY e \"" + std::string(Most, 'x') + "\">]",
                                 .body = Character("A", "a", "g", "1", "d")});
     },
     TagPassed},
};

class PieceLimitTest : public ReaderTest, public ::testing::WithParamInterface<PieceCase> {};

TEST_P(PieceLimitTest, PieceOverTheParserLimitIsNamed)
{
    const std::string file = GetParam().file();
    if (!GetParam().reason) {
        EXPECT_TRUE(Load(file));
        EXPECT_TRUE(Messages.empty());
        return;
    }
    // Every piece stands on one line, across the middle of its file.
    const auto line = 1 + std::count(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2), '\n');
    ExpectRefused(dir.Write("Velora.XML", file), {"line " + std::to_string(line) + ", column ", GetParam().reason});
}

INSTANTIATE_TEST_SUITE_P(Cases, PieceLimitTest, ::testing::ValuesIn(Pieces),
                         [](const auto& info) { return std::string(info.param.id); });

// Files that cannot be loaded: the message, false, and one line on stderr that says why.
struct FailureCase {
    const char* id;
    std::optional<std::string> bytes;  // unset: no such file
    std::vector<std::string> diagnostic;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.id;
}

const std::vector<FailureCase> Failures = {
    {"MissingFile", std::nullopt, {"No such file or directory"}},
    {"EmptyFile", "", {"Document is empty"}},
    {"MismatchedTags", "<名鑑>\r\n<キャラクタ 名前=\"A\">\r\n</名鑑>\r\n", {"line 3, column", "mismatch"}},
    {"UnclosedQuote", "<名鑑>\r\n<キャラクタ 名前=\"A/>\r\n</名鑑>\r\n", {"line "}},
    {"TwoRootElements", "<名鑑/>\r\n<名鑑/>\r\n", {"line 2, column", "Extra content"}},
    {"UndefinedEntity", "<名鑑>\r\n<説明>&謎;</説明></名鑑>", {"line 2, column", "謎"}},
    {"NotUtf8", "<名鑑>\r\n<説明>\x82\xA0</説明></名鑑>", {"line 2, column", "UTF-8"}},
    {"BadBytesForShiftJis",
     "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<r>\x82\xA0\xFF\xFF</r>",
     {"line ", "conversion"}},
    {"UnknownEncoding", "<?xml version=\"1.0\" encoding=\"x-no-such-code\"?><名鑑/>", {"x-no-such-code"}},
};

class FailureTest : public ReaderTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, MessageFalseAndOneDiagnosticLine)
{
    const std::string path = GetParam().bytes ? dir.Write("Velora.XML", *GetParam().bytes) : dir.Path("Velora.XML");
    ExpectRefused(path, GetParam().diagnostic);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailureTest, ::testing::ValuesIn(Failures),
                         [](const auto& info) { return std::string(info.param.id); });

TEST_F(ReaderTest, DirectoryInPlaceOfTheFileIsRefused)
{
    std::filesystem::create_directory(dir.Path("Velora.XML"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadTagList(dir.Path("Velora.XML")));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Contains(err, "Is a directory")) << err;
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].text, FileOpenMessage(dir.Path("Velora.XML")));
}

TEST_F(ReaderTest, WithoutAMessageBoxTheMessageGoesToStderr)
{
    MsgBox = nullptr;
    const std::string path = dir.Path("無い ファイル.XML");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadTagList(path));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("MV-XMLParser: " + path + ": ")) << err;
    EXPECT_TRUE(err.ends_with("\n" + FileOpenMessage(path) + "\n")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
}

// The callers pass the bare name: it is found in, and reported as, the working directory's.
TEST_F(ReaderTest, BareNameIsLookedUpInTheWorkingDirectory)
{
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path(""));
    testing::internal::CaptureStderr();
    const bool missing = LoadTagList("Velora.XML");
    testing::internal::GetCapturedStderr();
    dir.Write("Velora.XML", DataFile(Character("A", "a", "g", "1", "d")));
    const bool present = LoadTagList("Velora.XML");
    std::filesystem::current_path(previous);

    EXPECT_FALSE(missing);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].text, "\"Velora.XML\"\xE2\x80\xA6"
                                "File Open Error.");
    EXPECT_TRUE(present);
    EXPECT_EQ(LastTag, 4);
}

TEST_F(ReaderTest, FailedLoadLeavesTheWalkStateAsItWas)
{
    ASSERT_TRUE(Load(DataFile(Character("A", "a", "g", "1", "d") + Character("B", "b", "g", "2", "d"))));
    for (int character = 0; character < 2; ++character) {
        GetAttributeValue("キャラクタ", "名前");
        GetAttributeValue("データ", "ファイル");
        SkipToNextParent();
    }
    ASSERT_TRUE(AtEnd);
    const auto before = std::tuple(LastTag, TagCursor, CurrentLevel, AtEnd);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(Load("<名鑑>"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::tuple(LastTag, TagCursor, CurrentLevel, AtEnd), before);
}

TEST_F(ReaderTest, LoadStartsTheWalkAfresh)
{
    ASSERT_TRUE(Load(DataFile(Character("A", "a", "g", "1", "d"))));
    GetAttributeValue("データ", "ファイル");
    GetAttributeValue("キャラクタ", "無い");
    ASSERT_TRUE(AtEnd);
    ASSERT_TRUE(Load(DataFile(Character("B", "b", "g", "2", "d"))));
    EXPECT_EQ(std::tuple(LastTag, TagCursor, CurrentLevel, AtEnd), std::tuple(4, 0, 0, false));
    EXPECT_EQ(GetAttributeValue("キャラクタ", "名前"), "B");
}

// Warnings and recoverable errors of a file that loads stay libxml2's business.
TEST_F(ReaderTest, FileThatLoadsPrintsNothing)
{
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Load(
        DataFile("<キャラクタ 名前=\"A\" xmlns=\"relative\" xmlns:p='x\"y'><データ p:ファイル=\"a\"/></キャラクタ>")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(Messages.empty());
}

TEST_F(ReaderTest, ReleaseDiscardsTheRowsAndKeepsTheWalkState)
{
    ASSERT_TRUE(Load(DataFile(Character("A", "a", "g", "1", "d"))));
    GetAttributeValue("データ", "ファイル");
    ReleaseTagList();
    EXPECT_TRUE(TagList.empty());
    EXPECT_EQ(TagList.capacity(), 0u);
    EXPECT_EQ(std::tuple(LastTag, TagCursor, CurrentLevel, AtEnd), std::tuple(4, 2, 2, false));
}

}  // namespace
}  // namespace readertest
