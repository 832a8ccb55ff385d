// The adapter writes markup text itself (xmlNodeDump of every node costs twice a parse):
// it must give exactly what xmlNodeDump gives for a UTF-8 document, with CR LF for LF.
#include "ReaderFixture.h"
#include "tests/support/XmlTree.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace readertest {
namespace {

// The parser has already turned the file's line ends into LF, so each LF of a dump gets a CR in
// front: "a\nb" becomes "a\r\nb". Text that still held CR LF would come out as CR CR LF.
std::string CrLf(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::string Dump(xmlDoc* doc, xmlNode* node)
{
    xmlBuffer* buffer = xmlBufferCreate();
    // Level 0 and format 0 add no indentation, so the dump holds just the node's own characters.
    xmlNodeDump(buffer, doc, node, 0, 0);
    // xmlBufferContent points into the buffer, so the text has to be copied before the buffer is
    // freed.
    std::string out = CrLf(reinterpret_cast<const char*>(xmlBufferContent(buffer)));
    xmlBufferFree(buffer);
    return out;
}

// Every node below the root element, at every depth (entity contents are not the tree's).
void CompareBelow(xmlDoc* doc, xmlNode* parent, int& compared)
{
    // Starting at the children leaves the root itself uncompared. An element's dump includes its
    // descendants, so one wrong node deep down also fails at the elements around it.
    for (xmlNode* node = parent->children; node; node = node->next) {
        const std::string dump = Dump(doc, node);
        const auto gt = dump.find('>');
        SCOPED_TRACE(dump);
        EXPECT_EQ(xmltree::Xml(Xml::Node(node)), dump);
        // The head is the markup up to and including the first '>', wherever that stands: the
        // CDATA section that starts "a]]b<c>" is cut after "<c>", inside its content. A text node
        // has its '>' escaped as &gt;, so none is found and the head must be empty.
        EXPECT_EQ(xmltree::XmlHead(Xml::Node(node)), gt == std::string::npos ? "" : dump.substr(0, gt + 1));
        ++compared;
        // Only elements are descended into: the children pointer of an entity reference node leads
        // to the entity's declaration in the DTD.
        if (node->type == XML_ELEMENT_NODE)
            CompareBelow(doc, node, compared);
    }
}

// Nested(2) gives <r><n0 d="0"><n1 d="1">底</n1></n0></r>.
std::string Nested(int depth)
{
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        open += "<n" + std::to_string(i) + " d=\"" + std::to_string(i) + "\">";
        // Each end tag goes in front of the earlier ones, so that the innermost element is closed
        // first.
        close = "</n" + std::to_string(i) + ">" + close;
    }
    return "<r>" + open + "底" + close + "</r>";
}

// The id becomes part of the test's name, so it must be unique within a table and hold only
// letters, digits and underscores. The file is raw bytes, not necessarily UTF-8.
struct MarkupCase {
    const char* id;
    std::string file;
};

void PrintTo(const MarkupCase& c, std::ostream* os)
{
    *os << c.id;
}

// Both MarkupTest and HandOverTest run over this table, so a new document must parse, give its
// root at least one child and have more than two nodes below the root. NoDeclarationJapanese just
// meets that with three: two elements and a text.
const std::vector<MarkupCase> Documents = {
    {"Catalogue", DataFile(Character("星野あかり", "絵/a.bmp", "きらめき", "1996", "\r\n一行目\r\n  二行目\r\n"))},
    {"Escapes", "<r><a q='\"x\"' amp=\"&amp;&lt;&gt;\" ws=\"&#9;&#10;&#13;\" lit=\"a\tb\r\nc\" empty=\"\">"
                "t &amp; &lt; &gt; \" ' &#13; &#x3042; &#x1F600;\r\n</a><b>]]&gt;</b></r>"},
    {"Namespaces", "<r xmlns=\"urn:d\" xmlns:p=\"urn:p?a=1&amp;b=2\"><p:a p:x=\"1\" xml:lang=\"ja\" y=\"2\">"
                   "<b xmlns=\"\">c</b><p:c xmlns:q=\"urn:q\" q:z=\"3\"/></p:a></r>"},
    {"CommentsInstructionsCdata", "<r><!----><!-- a - b\r\nc --><?pi?><?pi  x  y ?><?pi\r\nz?>"
                                  "<![CDATA[]]><![CDATA[a]]b<c>\r\n&amp;]]><e><![CDATA[x]]></e></r>"},
    {"Entities", "<!DOCTYPE r [<!ENTITY e \"E\"><!ENTITY f \"<b>x</b>\"><!ENTITY 社 \"株式会社\">]>"
                 "<r a=\"&e;x&e;\" b=\"&amp;&社;\"><c>&e;&f;&amp;&社;</c>&e;<d x=\"&#34;\"/></r>"},
    {"WhitespaceAndMixedContent",
     "<r>\r\n  <a>\r\n  text\r\n  <b/>  \r\n</a>\r\n  <c>   </c>\r\n  <d>\r\n</d>x<e/> </r>"},
    {"DeclaredOtherEncoding",
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r a=\"caf\xe9\">\xe9<b c=\"\xe9\"/><c>\xe9</c></r>"},
    {"NoDeclarationJapanese", "<名鑑><キャラクタ 名前=\"あ\" 読み=\"い\"><説明>う</説明></キャラクタ></名鑑>"},
    {"DeepNesting", Nested(200)},
};

class MarkupTest : public ::testing::TestWithParam<MarkupCase> {};

TEST_P(MarkupTest, SameAsXmlNodeDump)
{
    const std::string& file = GetParam().file;
    xmlDoc* doc = xmlReadMemory(file.data(), static_cast<int>(file.size()), "markup.xml", nullptr, Xml::ParseOptions);
    ASSERT_NE(doc, nullptr);
    // The value is allocated with xmlStrdup because xmlFreeDoc frees this field with the document.
    if (!doc->encoding)
        doc->encoding = xmlStrdup(BAD_CAST "UTF-8");  // else xmlNodeDump writes &#x...;
    int compared = 0;
    CompareBelow(doc, xmlDocGetRootElement(doc), compared);
    // Without this a tree with nothing below the root would pass with no node compared.
    EXPECT_GT(compared, 2);
    xmlFreeDoc(doc);
}

INSTANTIATE_TEST_SUITE_P(Cases, MarkupTest, ::testing::ValuesIn(Documents),
                         [](const auto& info) { return std::string(info.param.id); });

// The root's children handed over one by one, each freed after, are the whole tree's:
// same nodes, same markup, same blank text kept or dropped (the parser's rule for blank
// text looks at the children the root already holds).
std::vector<std::string> WholeTree(const std::string& file)
{
    xmltree::Document document;
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a function
    // that returns one.
    EXPECT_TRUE(document.LoadBytes(file, "tree.xml"));
    std::vector<std::string> children;
    Xml::NodeList list = document.DocumentElement().ChildNodes();
    for (std::size_t i = 0; i < list.Length(); ++i)
        children.push_back(xmltree::XmlHead(list.Item(i)) + "|" + xmltree::Xml(list.Item(i)));
    return children;
}

// The strings are built inside the callback, in the same "head|markup" form as in WholeTree,
// because a node is gone once its callback has returned. For <b>x</b> the entry is "<b>|<b>x</b>".
std::vector<std::string> HandedOver(const std::string& file)
{
    std::vector<std::string> children;
    Xml::LoadError error;
    EXPECT_TRUE(Xml::ReadRootChildren(
        file, "stream.xml",
        [&](Xml::Node node) { children.push_back(xmltree::XmlHead(node) + "|" + xmltree::Xml(node)); }, error))
        << error.Reason;
    return children;
}

// These vary what the root already holds when blank text arrives, and what children share through
// the document: entities, namespaces of the root, and one xml:id that comes up again after its
// first holder was freed.
const std::vector<MarkupCase> RootChildren = {
    {"BlanksAmongElements", "<r>\r\n  <a/>\r\n  <b>x</b>\r\n  <c/>\r\n  <d/>\r\n</r>"},
    {"TextFirstKeepsLaterBlanks", "<r>text<a/>  <b/>  <c/>  <d/>  </r>"},
    {"TextLastAfterElements", "<r><a/>  <b/>  <c/>  x  </r>"},
    {"CommentsAndInstructionsBetween", "<r> <!--1--> <a/> <?p?> <b/> <!--2--> <c/> <d/> </r>"},
    {"EntityReferencesAtTheTop",
     "<!DOCTYPE r [<!ENTITY e \"<x>1</x>\"><!ENTITY t \"t\">]><r>&e;<a>&e;</a>&t;<b/>&e;&t;</r>"},
    {"AdjacentCdataAtTheTop", "<r><![CDATA[a]]><a/><![CDATA[b]]><![CDATA[c]]><b/><c/><![CDATA[d]]></r>"},
    {"SameIdTwice", "<r><a xml:id=\"i\"/><b xml:id=\"i\"/><c xml:id=\"i\"/><d/></r>"},
    {"NamespacesOfTheRootAndOfEachChild",
     "<r xmlns:p=\"urn:p\"><p:a/><b xmlns:q=\"urn:q\"><q:c/></b><p:d p:x=\"1\"/><e/></r>"},
};

class HandOverTest : public ::testing::TestWithParam<MarkupCase> {};

TEST_P(HandOverTest, SameAsTheWholeTree)
{
    const std::vector<std::string> whole = WholeTree(GetParam().file);
    EXPECT_EQ(HandedOver(GetParam().file), whole);
    // Two empty lists would be equal, so the comparison alone could pass without any child.
    EXPECT_FALSE(whole.empty());
}

INSTANTIATE_TEST_SUITE_P(Documents, HandOverTest, ::testing::ValuesIn(Documents),
                         [](const auto& info) { return std::string(info.param.id); });
INSTANTIATE_TEST_SUITE_P(RootChildren, HandOverTest, ::testing::ValuesIn(RootChildren),
                         [](const auto& info) { return std::string(info.param.id); });

// A file that turns out malformed after some children were handed over is refused.
TEST(MarkupText, MalformedTailRefusesTheFile)
{
    Xml::LoadError error;
    int handed = 0;
    // The end tag of r meets the open d, which is the mismatch. By then a, b and c are complete,
    // and children already handed over are not taken back: a caller has to discard them when the
    // result is false.
    EXPECT_FALSE(Xml::ReadRootChildren(
        "<r><a/><b/><c/><d></r>", "bad.xml", [&](Xml::Node) { ++handed; }, error));
    EXPECT_GE(handed, 1);
    EXPECT_TRUE(Contains(error.Reason, "mismatch")) << error.Reason;
    EXPECT_GT(error.Line, 0);
}

// Where xmlNodeDump would fall back to single quotes and leave '<' raw, the markup text
// keeps every value between double quotes.
TEST(MarkupText, NamespaceValuesStayInDoubleQuotes)
{
    xmltree::Document document;
    ASSERT_TRUE(document.LoadBytes("<r><a xmlns:p='x\"y&amp;&lt;'/></r>", "ns.xml"));
    Xml::NodeList children = document.DocumentElement().ChildNodes();
    ASSERT_EQ(children.Length(), 1u);
    // The value reads x"y&< once parsed. The inner quote must come out as &quot; to stay within
    // double quotes, and the ampersand of a declaration comes out as &#38;, not &amp;.
    EXPECT_EQ(xmltree::Xml(children.Item(0)), "<a xmlns:p=\"x&quot;y&#38;&lt;\"/>");
}

// Items are read forward and, after a rewind, from the start again.
TEST(MarkupText, NodeListItemsInAnyOrder)
{
    xmltree::Document document;
    ASSERT_TRUE(document.LoadBytes("<r><a/><b/><c/></r>", "list.xml"));
    Xml::NodeList list = document.DocumentElement().ChildNodes();
    ASSERT_EQ(list.Length(), 3u);
    EXPECT_EQ(xmltree::Xml(list.Item(2)), "<c/>");
    // Going from item 2 back to item 0 is the rewind; a list that only went on from its last
    // position would fail here.
    EXPECT_EQ(xmltree::Xml(list.Item(0)), "<a/>");
    EXPECT_EQ(xmltree::Xml(list.Item(1)), "<b/>");
    EXPECT_EQ(xmltree::Xml(list.Item(2)), "<c/>");
}

}  // namespace
}  // namespace readertest
