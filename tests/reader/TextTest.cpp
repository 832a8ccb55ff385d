// What the queries hand out is text as its author meant it: predefined entities and
// character references resolved, CDATA content as written, references to the file's own
// entities never expanded. The rows stay the markup as written.
#include "ReaderFixture.h"

#include <optional>

namespace readertest {
namespace {

using namespace MVXMLParser;

// A file with one character whose start tag and items are given as written.
std::string OneCharacter(const std::string& start, const std::string& items, const std::string& doctype = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + doctype + "<名鑑>\r\n" + start + "\r\n" + items +
           "\r\n</キャラクタ>\r\n</名鑑>\r\n";
}

struct ValueCase {
    const char* id;
    std::string file;
    std::string name, picture, game, year;
};

void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << c.id;
}

const std::string Entities = "<!DOCTYPE 名鑑 [<!ENTITY e \"E\"><!ENTITY 社 \"株式会社\">]>\r\n";

const std::vector<ValueCase> Values = {
    {"PredefinedEntities",
     OneCharacter(
         "<キャラクタ 名前=\"A &amp; B &lt;C&gt; &quot;D&quot; &apos;E&apos;\">",
         "<データ ファイル=\"絵/A&amp;B.png\"/><データ ゲーム=\"&lt;星&gt; &amp; 月\"/><データ 登場年=\"&apos;96\"/>"),
     "A & B <C> \"D\" 'E'", "絵/A&B.png", "<星> & 月", "'96"},
    {"CharacterReferences",
     OneCharacter("<キャラクタ 名前=\"&#38;&#x2661;&#12354;&#x1F600;\">",
                  "<データ ファイル=\"&#x41;.png\"/><データ ゲーム=\"&#x3042;&#x3044;\"/>"
                  "<データ 登場年=\"&#49;&#x39;&#57;6\"/>"),
     "&♡あ😀", "A.png", "あい", "1996"},
    // Characters the markup writer escapes again: they must come out as the characters.
    {"ReferencesToCharactersOfMarkup",
     OneCharacter("<キャラクタ 名前=\"&#34;x&#34; &#60;y&#62; &#39;z&#39;\">",
                  "<データ ファイル=\"a&#9;b\"/><データ ゲーム=\"1&#10;2\"/><データ 登場年=\"3&#13;&#10;4\"/>"),
     "\"x\" <y> 'z'", "a\tb", "1\n2", "3\r\n4"},
    {"QuotesOfTheOtherKind",
     OneCharacter("<キャラクタ 名前='彼女は\"春\"と言った'>", "<データ ファイル='a&apos;b.png'/>"),
     "彼女は\"春\"と言った", "a'b.png", "", ""},
    // A reference is resolved once: what it gives is text, not markup again.
    {"EscapedReferencesDecodedOnce",
     OneCharacter("<キャラクタ 名前=\"&amp;amp; &amp;#38; &#38;lt;\">", "<データ ファイル=\"&amp;e;\"/>"),
     "&amp; &#38; &lt;", "&e;", "", ""},
    {"DeclaredEntitiesStayAsWritten",
     OneCharacter("<キャラクタ 名前=\"&社;の&e;\">", "<データ ファイル=\"&e;&amp;.png\"/><データ ゲーム=\"&社;\"/>",
                  Entities),
     "&社;の&e;", "&e;&.png", "&社;", ""},
    // libxml2 turns a line break or tab written as such inside a value into a space.
    {"WhitespaceAsWritten", OneCharacter("<キャラクタ 名前=\"春\t野\r\nさくら\">", "<データ ファイル=\" a.png \"/>"),
     "春 野 さくら", " a.png ", "", ""},
    {"NothingToDecode",
     OneCharacter("<キャラクタ 名前=\"\">", "<データ ファイル=\"a.png\"/><データ ゲーム=\"&#x20;\"/>"), "", "a.png",
     " ", ""},
};

class ValueTest : public ReaderTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValueTest, QueriesGiveTheDecodedValues)
{
    const ValueCase& c = GetParam();
    ASSERT_TRUE(Load(c.file));
    EXPECT_EQ(GetAttributeValue("キャラクタ", "名前"), c.name);
    EXPECT_EQ(GetAttributeValue("データ", "ファイル"), c.picture);
    EXPECT_EQ(GetAttributeValue("データ", "ゲーム").value_or(""), c.game);
    EXPECT_EQ(GetAttributeValue("データ", "登場年").value_or(""), c.year);
}

INSTANTIATE_TEST_SUITE_P(Cases, ValueTest, ::testing::ValuesIn(Values),
                         [](const auto& info) { return std::string(info.param.id); });

// Descriptions: references resolved, CDATA content given literally, then one line break
// dropped at each end of the decoded text.
struct DescriptionCase {
    const char* id;
    std::string content;  // between <説明> and </説明>, as written
    std::string text;
    std::string doctype = "";
};

void PrintTo(const DescriptionCase& c, std::ostream* os)
{
    *os << c.id;
}

const std::vector<DescriptionCase> Descriptions = {
    {"PredefinedEntities", "A &amp; B &lt;C&gt; \"D\" 'E' &quot;&apos;", "A & B <C> \"D\" 'E' \"'"},
    {"CharacterReferences", "&#38;&#x2661;&#12354;&#60;&#62;", "&♡あ<>"},
    {"EscapedReferencesDecodedOnce", "&amp;lt; &amp;#38;", "&lt; &#38;"},
    {"DeclaredEntitiesStayAsWritten", "&社;の&e;と&amp;", "&社;の&e;と&", Entities},
    {"Cdata", "<![CDATA[a &amp; <b> & \"c\"]]>", "a &amp; <b> & \"c\""},
    {"CdataAmongText", "前&amp;<![CDATA[&lt;中>]]>後&lt;", "前&&lt;中>後<"},
    {"AdjacentCdataSections", "<![CDATA[一]]><![CDATA[二]]>", "一二"},
    {"EmptyCdata", "<![CDATA[]]>", ""},
    {"EmptyElementInsideCdataIsText", "<![CDATA[一行目<br/>二行目]]>", "一行目<br/>二行目"},
    {"CdataHoldingCdataMarkers", "<![CDATA[<![CDATA[x]]]]><![CDATA[>]]>", "<![CDATA[x]]>"},
    {"CdataThenElementEndsAtTheElement", "<![CDATA[前]]><強調>太字</強調>後", "前"},
    {"CommentEndsTheText", "前&amp;<!-- 注 -->後", "前&"},
    {"LineBreaksInCdataDropped", "<![CDATA[\r\n本文\r\n]]>", "本文"},
    {"LineBreaksAroundCdataDropped", "\r\n<![CDATA[本文]]>\r\n", "本文"},
    {"LineBreakByReferenceDropped", "&#13;&#10;本文&#10;", "本文"},
    {"CarriageReturnByReferenceAlone", "前&#13;後", "前\r後"},
    {"CarriageReturnBeforeALineBreak", "前&#13;\r\n後", "前\r\n後"},
    {"TwoCarriageReturnsBeforeALineBreak", "前&#13;&#13;&#10;後", "前\r\r\n後"},
    {"OnlyOneLineBreakDroppedAfterDecoding", "&#13;&#10;&#13;&#10;本文", "\r\n本文"},
    {"TabByReference", "&#9;字下げ", "\t字下げ"},
    {"MarkupCharactersByReference", "]]&gt; &#x3C;![CDATA[", "]]> <![CDATA["},
};

class DescriptionTest : public ReaderTest, public ::testing::WithParamInterface<DescriptionCase> {};

TEST_P(DescriptionTest, TextIsDecoded)
{
    const DescriptionCase& c = GetParam();
    ASSERT_TRUE(Load(OneCharacter("<キャラクタ 名前=\"A\">", "<説明>" + c.content + "</説明>", c.doctype)));
    EXPECT_EQ(GetAttributeValue("キャラクタ", "名前"), "A");
    EXPECT_EQ(GetElementText("説明"), c.text);
    EXPECT_EQ(TagCursor, 2);
    EXPECT_EQ(CurrentLevel, 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, DescriptionTest, ::testing::ValuesIn(Descriptions),
                         [](const auto& info) { return std::string(info.param.id); });

// The rows are still the markup, so that the row tests and the cuts at quotes, '>' and
// '<' see what they always saw; only what a query takes out of a row is decoded.
TEST_F(ReaderTest, RowsStayMarkup)
{
    ASSERT_TRUE(Load(OneCharacter("<キャラクタ 名前=\"A &amp; B\">",
                                  "<データ ファイル=\"&#x3C;a&#x3E;.png\"/><説明>&lt;<![CDATA[&amp;]]></説明>")));
    EXPECT_EQ(LoadedRows(), (std::vector<Row>{{"<キャラクタ 名前=\"A &amp; B\">", "1"},
                                              {"<データ ファイル=\"&lt;a&gt;.png\"/>", "2"},
                                              {"<説明>&lt;<![CDATA[&amp;]]></説明>", "2"}}));
    // A row test still matches the markup, not the text.
    EXPECT_EQ(GetAttributeValue("キャラクタ", "&amp;"), "A & B");
}

// Where the first quoted value of a matched row lies outside a tag, it is read in its own
// context: text is decoded, comment and CDATA content is not.
struct OddRowCase {
    const char* id;
    std::string item;  // a child of the character, as written
    std::optional<std::string> value;
};

void PrintTo(const OddRowCase& c, std::ostream* os)
{
    *os << c.id;
}

const std::vector<OddRowCase> OddRows = {
    {"InText", "<データ>ファイル=\"a&amp;b\"</データ>", "a&b"},
    {"InCdataInsideText", "<データ>ファイル=\"<![CDATA[a&amp;b]]>\"</データ>", "a&amp;b"},
    {"InCdataRow", "<![CDATA[データ ファイル=\"a&amp;b\"]]>", "a&amp;b"},
    {"InCommentRow", "<!-- データ ファイル=\"a&amp;b\" -->", "a&amp;b"},
    {"InInstructionRow", "<?データ ファイル=\"a&amp;b\"?>", "a&amp;b"},
    {"AcrossTextAndCdata", "<データ>ファイル=\"a&amp;<![CDATA[&amp;\"]]></データ>", "a&&amp;"},
};

class OddRowTest : public ReaderTest, public ::testing::WithParamInterface<OddRowCase> {};

TEST_P(OddRowTest, FirstQuotedValueReadInItsContext)
{
    ASSERT_TRUE(Load(OneCharacter("<キャラクタ 名前=\"A\">", GetParam().item)));
    ASSERT_EQ(GetAttributeValue("キャラクタ", "名前"), "A");
    EXPECT_EQ(GetAttributeValue("データ", "ファイル"), GetParam().value);
    EXPECT_EQ(TagCursor, 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, OddRowTest, ::testing::ValuesIn(OddRows),
                         [](const auto& info) { return std::string(info.param.id); });

// The walk over names with references: each name decoded, the walk as for plain names.
TEST_F(ReaderTest, CatalogueWalkGivesDecodedNames)
{
    ASSERT_TRUE(Load("<名鑑><キャラクタ 名前=\"春&amp;夏\"><データ ファイル=\"a.png\"/></キャラクタ>"
                     "<キャラクタ 名前=\"&#x79CB;&lt;冬&gt;\"><データ ファイル=\"b&amp;c.png\"/></キャラクタ></名鑑>"));
    EXPECT_EQ(GetAttributeValue("キャラクタ", "名前"), "春&夏");
    EXPECT_EQ(GetAttributeValue("データ", "ファイル"), "a.png");
    SkipToNextParent();
    EXPECT_EQ(GetAttributeValue("キャラクタ", "名前"), "秋<冬>");
    EXPECT_EQ(GetAttributeValue("データ", "ファイル"), "b&c.png");
    SkipToNextParent();
    EXPECT_TRUE(AtEnd);
}

}  // namespace
}  // namespace readertest
