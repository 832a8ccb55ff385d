// Namespace declarations stand among the attributes where the file had them: libxml2 keeps
// them apart, and a row that put them first would make the name query read a URI.
#include "Iconv.h"
#include "ReaderFixture.h"
#include "tests/support/XmlTree.h"

namespace readertest {
namespace {

using namespace MVXMLParser;

struct OrderCase {
    const char* id;
    std::string file;
    std::vector<Row> rows;
    std::optional<std::string> name;
};

void PrintTo(const OrderCase& c, std::ostream* os)
{
    *os << c.id;
}

const std::string Long(100000, 'x');

const std::vector<OrderCase> Orders = {
    {"DeclarationAfterTheName",
     "<名鑑><キャラクタ 名前=\"Aiko\" xmlns:x=\"urn:x\"/></名鑑>",
     {{"<キャラクタ 名前=\"Aiko\" xmlns:x=\"urn:x\"/>", "1"}},
     "Aiko"},
    {"DeclarationBeforeTheName",
     "<名鑑><キャラクタ xmlns:x=\"urn:x\" 名前=\"Aiko\"/></名鑑>",
     {{"<キャラクタ xmlns:x=\"urn:x\" 名前=\"Aiko\"/>", "1"}},
     "urn:x"},
    {"DeclarationsBeforeBetweenAndAfter",
     "<名鑑><キャラクタ xmlns=\"urn:d\" 名前=\"Aiko\" xmlns:x=\"urn:x\" x:読み=\"あいこ\" xmlns:y=\"urn:y\" 番号=\"7\" "
     "xmlns:z=\"urn:z\"/></名鑑>",
     {{"<キャラクタ xmlns=\"urn:d\" 名前=\"Aiko\" xmlns:x=\"urn:x\" x:読み=\"あいこ\" xmlns:y=\"urn:y\" 番号=\"7\" "
       "xmlns:z=\"urn:z\"/>",
       "1"}},
     "urn:d"},
    {"DefaultNamespaceAfterAnItem",
     "<名鑑><キャラクタ 名前=\"Aiko\"><データ ファイル=\"a.png\" xmlns=\"urn:d\"/></キャラクタ></名鑑>",
     {{"<キャラクタ 名前=\"Aiko\">", "1"}, {"<データ ファイル=\"a.png\" xmlns=\"urn:d\"/>", "2"}},
     "Aiko"},
    {"DeeperElementsToo",
     "<名鑑><キャラクタ 名前=\"Aiko\">"
     "<説明 a=\"1\" xmlns:x=\"u\"><b c=\"2\" xmlns:y=\"v\" d=\"3\"/></説明></キャラクタ></名鑑>",
     {{"<キャラクタ 名前=\"Aiko\">", "1"},
      {"<説明 a=\"1\" xmlns:x=\"u\"><b c=\"2\" xmlns:y=\"v\" d=\"3\"/></説明>", "2"}},
     "Aiko"},
    {"WhitespaceQuotesAndLineBreaksInTheTag",
     "<名鑑><キャラクタ\r\n  名前 = 'Aiko'\txmlns:x\r\n=\r\n\"urn:x\"\n   番号='1'  ></キャラクタ></名鑑>",
     {{"<キャラクタ 名前=\"Aiko\" xmlns:x=\"urn:x\" 番号=\"1\"/>", "1"}},
     "Aiko"},
    {"ValuesThatLookLikeDeclarations",
     "<名鑑><キャラクタ 名前=\"xmlns:y=&quot;u&quot; a>b\" 注='xmlns=\"v\"' xmlns:y=\"urn:y\"/></名鑑>",
     {{"<キャラクタ 名前=\"xmlns:y=&quot;u&quot; a&gt;b\" 注=\"xmlns=&quot;v&quot;\" xmlns:y=\"urn:y\"/>", "1"}},
     "xmlns:y=\"u\" a>b"},
    {"AttributeNamedLikeXmlns",
     "<名鑑><キャラクタ 名前=\"A\" xmlnsx=\"1\" xmlns:x=\"u\"/></名鑑>",
     {{"<キャラクタ 名前=\"A\" xmlnsx=\"1\" xmlns:x=\"u\"/>", "1"}},
     "A"},
    {"ReferencesInValuesBeforeTheDeclaration",
     "<名鑑><キャラクタ 名前=\"&amp;&#38;&#x3042;\" xmlns:x=\"a&amp;b\" x:c=\"&lt;\"/></名鑑>",
     {{"<キャラクタ 名前=\"&amp;&amp;あ\" xmlns:x=\"a&#38;b\" x:c=\"&lt;\"/>", "1"}},
     "&&あ"},
    // xmlns:xml is dropped by libxml2 and passed over here; a declaration already in scope
    // stays where it was.
    {"XmlPrefixDroppedAndRedundantDeclarationKept",
     "<名鑑 xmlns:x=\"urn:x\"><キャラクタ 名前=\"A\" xmlns:xml=\"http://www.w3.org/XML/1998/namespace\" "
     "番号=\"1\" xmlns:x=\"urn:x\" xmlns:y=\"urn:y\"/></名鑑>",
     {{"<キャラクタ 名前=\"A\" 番号=\"1\" xmlns:x=\"urn:x\" xmlns:y=\"urn:y\"/>", "1"}},
     "A"},
    // Namespace errors libxml2 lets through: a prefix never declared, an empty URI for a
    // prefix (dropped).
    {"UndeclaredPrefixAndEmptyPrefixedDeclaration",
     "<名鑑><キャラクタ 名前=\"A\" p:x=\"1\" xmlns:q=\"\" xmlns:y=\"urn:y\" 番号=\"2\"/></名鑑>",
     {{"<キャラクタ 名前=\"A\" p:x=\"1\" xmlns:y=\"urn:y\" 番号=\"2\"/>", "1"}},
     "A"},
    // One a DTD default adds did not stand in the tag: it comes last.
    {"DefaultedDeclarationLast",
     "<!DOCTYPE 名鑑 [<!ATTLIST キャラクタ xmlns:d CDATA \"urn:d\">]>"
     "<名鑑><キャラクタ 名前=\"A\" xmlns:x=\"urn:x\" 番号=\"1\"/></名鑑>",
     {{"<キャラクタ 名前=\"A\" xmlns:x=\"urn:x\" 番号=\"1\" xmlns:d=\"urn:d\"/>", "1"}},
     "A"},
    // Tags far into the file and longer than the parser's buffer, so that it has grown and
    // moved on while the tag was read.
    {"LongTagsFarIntoTheFile",
     "<名鑑><キャラクタ 名前=\"前\"><説明>" + Long + "</説明></キャラクタ><キャラクタ 名前=\"" + Long +
         "\" xmlns:x=\"urn:x\" 読み=\"" + Long + "&amp;\" xmlns:y=\"urn:y\"/></名鑑>",
     {{"<キャラクタ 名前=\"前\">", "1"},
      {"<説明>" + Long + "</説明>", "2"},
      {"<キャラクタ 名前=\"" + Long + "\" xmlns:x=\"urn:x\" 読み=\"" + Long + "&amp;\" xmlns:y=\"urn:y\"/>", "1"}},
     "前"},
};

class NamespaceOrderTest : public ReaderTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(NamespaceOrderTest, RowsKeepTheFileOrder)
{
    const OrderCase& c = GetParam();
    ASSERT_TRUE(Load(c.file));
    EXPECT_EQ(LoadedRows(), c.rows);
    EXPECT_EQ(GetAttributeValue("キャラクタ", "名前"), c.name);
}

INSTANTIATE_TEST_SUITE_P(Cases, NamespaceOrderTest, ::testing::ValuesIn(Orders),
                         [](const auto& info) { return std::string(info.param.id); });

// The whole tree, as the adapter's Document parses it, gives the same markup as the
// children handed over one by one.
TEST_P(NamespaceOrderTest, WholeTreeAgrees)
{
    const std::string& file = GetParam().file;
    xmltree::Document document;
    ASSERT_TRUE(document.LoadBytes(file, "whole.xml")) << document.Error().Reason;
    std::vector<std::string> whole, handed;
    Xml::NodeList list = document.DocumentElement().ChildNodes();
    for (std::size_t i = 0; i < list.Length(); ++i)
        whole.push_back(xmltree::Xml(list.Item(i)));
    Xml::LoadError error;
    ASSERT_TRUE(Xml::ReadRootChildren(
        file, "stream.xml", [&](Xml::Node node) { handed.push_back(xmltree::Xml(node)); }, error));
    EXPECT_EQ(handed, whole);
}

// The parser's buffer is UTF-8 whatever the file's encoding; the tag is read there.
struct EncodedCase {
    const char* id;
    const char* declared;
    const char* code;
    std::string bom;
};

void PrintTo(const EncodedCase& c, std::ostream* os)
{
    *os << c.id;
}

class EncodedNamespaceTest : public ReaderTest, public ::testing::WithParamInterface<EncodedCase> {};

TEST_P(EncodedNamespaceTest, OrderKept)
{
    const EncodedCase& c = GetParam();
    const std::string file =
        std::string("<?xml version=\"1.0\" encoding=\"") + c.declared + "\"?>\r\n<名鑑>\r\n" +
        "<キャラクタ 名前=\"春野さくら\" xmlns:絵=\"urn:絵\" 絵:読み=\"はるの\" xmlns=\"urn:既定\">\r\n" +
        "<データ ファイル=\"絵/さくら.bmp\" xmlns:x=\"urn:x\"/>\r\n</キャラクタ>\r\n</名鑑>\r\n";
    ASSERT_TRUE(Load(c.bom + Iconv(file, c.code)));
    EXPECT_EQ(LoadedRows(),
              (std::vector<Row>{
                  {"<キャラクタ 名前=\"春野さくら\" xmlns:絵=\"urn:絵\" 絵:読み=\"はるの\" xmlns=\"urn:既定\">", "1"},
                  {"<データ ファイル=\"絵/さくら.bmp\" xmlns:x=\"urn:x\"/>", "2"}}));
    EXPECT_EQ(GetAttributeValue("キャラクタ", "名前"), "春野さくら");
    EXPECT_EQ(GetAttributeValue("データ", "ファイル"), "絵/さくら.bmp");
}

INSTANTIATE_TEST_SUITE_P(Cases, EncodedNamespaceTest,
                         ::testing::Values(EncodedCase{"Utf8", "UTF-8", "UTF-8", ""},
                                           EncodedCase{"Utf16", "UTF-16", "UTF-16LE", "\xFF\xFE"},
                                           EncodedCase{"ShiftJis", "Shift_JIS", "CP932", ""},
                                           EncodedCase{"EucJp", "EUC-JP", "EUC-JP", ""}),
                         [](const auto& info) { return std::string(info.param.id); });

}  // namespace
}  // namespace readertest
