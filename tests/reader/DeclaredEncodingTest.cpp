// The encoding a file declares: the labels Windows software writes read as its code pages,
// and a byte order mark that contradicts the declaration refuses the file.
#include "Iconv.h"
#include "ReaderFixture.h"

#include <algorithm>
#include <cctype>

namespace readertest {
namespace {

using namespace MVXMLParser;

std::string Declared(const std::string& label, const std::string& name, const std::string& description)
{
    return "<?xml version=\"1.0\" encoding=\"" + label + "\"?>\r\n<名鑑>\r\n<キャラクタ 名前=\"" + name +
           "\">\r\n<データ ファイル=\"a.bmp\"/>\r\n<説明>" + description + "</説明>\r\n</キャラクタ>\r\n</名鑑>\r\n";
}

std::string TestName(const char* label)
{
    std::string name;
    for (const char* c = label; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? std::string(1, *c) : "_";
    return name;
}

// Code page 932 under every label; the NEC and IBM characters only it has show that it is.
class Cp932LabelTest : public ReaderTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(Cp932LabelTest, ReadsAsCodePage932)
{
    ASSERT_TRUE(Load(Iconv(Declared(GetParam(), "髙橋①㈱", "～№Ⅲ"), "CP932")));
    EXPECT_EQ(GetAttributeValue("キャラクタ", "名前"), "髙橋①㈱");
    GetAttributeValue("データ", "ファイル");
    EXPECT_EQ(GetElementText("説明"), "～№Ⅲ");
}

INSTANTIATE_TEST_SUITE_P(Labels, Cp932LabelTest,
                         ::testing::Values("csShiftJIS", "CSSHIFTJIS", "csshiftjis", "MS932", "ms932", "Windows-31J",
                                           "windows-31j", "WINDOWS-31J", "CP932", "cp932"),
                         [](const auto& info) { return TestName(info.param); });

// EUC-JP read as Microsoft's superset: a file iconv writes as EUC-JP-MS, with NEC special
// characters, reads whole; strict EUC-JP refuses ① and ㈱.
class EucJpLabelTest : public ReaderTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EucJpLabelTest, ReadsAsEucJpMs)
{
    ASSERT_TRUE(Load(Iconv(Declared(GetParam(), "①番の㈱", "Ⅱ～㍻"), "EUC-JP-MS")));
    EXPECT_EQ(GetAttributeValue("キャラクタ", "名前"), "①番の㈱");
    GetAttributeValue("データ", "ファイル");
    EXPECT_EQ(GetElementText("説明"), "Ⅱ～㍻");
    EXPECT_TRUE(Messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Labels, EucJpLabelTest,
                         ::testing::Values("EUC-JP", "euc-jp", "EUCJP", "eucJP", "UJIS", "csEUCPkdFmtJapanese"),
                         [](const auto& info) { return TestName(info.param); });

// A byte order mark and a declaration that contradict each other: the file-open message and
// the reason, not a catalogue read in the wrong encoding.
struct MarkCase {
    const char* id;
    std::string bom;
    const char* declared;
    const char* code;    // iconv name of the bytes after the mark
    const char* reason;  // on stderr
};

void PrintTo(const MarkCase& c, std::ostream* os)
{
    *os << c.id;
}

const char* const Contradicts = "the byte order mark says ";

const std::vector<MarkCase> Contradictions = {
    {"Utf8MarkShiftJis", "\xEF\xBB\xBF", "Shift_JIS", "UTF-8", Contradicts},
    {"Utf8MarkCp932", "\xEF\xBB\xBF", "Windows-31J", "UTF-8", Contradicts},
    {"Utf8MarkEucJp", "\xEF\xBB\xBF", "EUC-JP", "UTF-8", Contradicts},
    {"Utf8MarkLatin1", "\xEF\xBB\xBF", "ISO-8859-1", "UTF-8", Contradicts},
    {"Utf8MarkUtf16", "\xEF\xBB\xBF", "UTF-16", "UTF-8", "labelled UTF-16 but has UTF-8 content"},  // libxml2's own
    {"Utf16MarkEucJp", "\xFF\xFE", "EUC-JP", "UTF-16LE", Contradicts},
    {"Utf16BigEndianMarkEucJp", "\xFE\xFF", "EUC-JP", "UTF-16BE", Contradicts},
    {"Utf16MarkShiftJis", "\xFF\xFE", "Shift_JIS", "UTF-16LE", Contradicts},
    {"Utf16MarkUtf8", "\xFF\xFE", "UTF-8", "UTF-16LE", Contradicts},
    {"Utf16BigEndianMarkLittleEndianLabel", "\xFE\xFF", "UTF-16LE", "UTF-16BE", Contradicts},
};

class ContradictingMarkTest : public ReaderTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(ContradictingMarkTest, RefusedWithTheMessage)
{
    const MarkCase& c = GetParam();
    const std::string path = dir.Write("Velora.XML", c.bom + Iconv(Declared(c.declared, "春野さくら", "説明"), c.code));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadTagList(path));
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].text, FileOpenMessage(path));
    EXPECT_TRUE(err.starts_with("MV-XMLParser: " + path + ": line 1, column ")) << err;
    EXPECT_TRUE(Contains(err, c.reason)) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    if (std::string_view(c.reason) == Contradicts) {
        EXPECT_TRUE(Contains(err, std::string("encoding=\"") + c.declared + "\"")) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ContradictingMarkTest, ::testing::ValuesIn(Contradictions),
                         [](const auto& info) { return std::string(info.param.id); });

// A mark that agrees with the declaration, in any spelling libxml2 reads, stays accepted.
const std::vector<MarkCase> Agreements = {
    {"Utf8", "\xEF\xBB\xBF", "UTF-8", "UTF-8", ""},
    {"Utf8LowerCase", "\xEF\xBB\xBF", "utf-8", "UTF-8", ""},
    {"Utf8WithoutHyphen", "\xEF\xBB\xBF", "UTF8", "UTF-8", ""},
    {"Utf16", "\xFF\xFE", "UTF-16", "UTF-16LE", ""},
    {"Utf16LowerCase", "\xFF\xFE", "utf-16", "UTF-16LE", ""},
    {"Utf16BigEndian", "\xFE\xFF", "UTF-16", "UTF-16BE", ""},
    {"Utf16LittleEndianLabel", "\xFF\xFE", "UTF-16LE", "UTF-16LE", ""},
    {"Utf16BigEndianLabel", "\xFE\xFF", "UTF-16BE", "UTF-16BE", ""},
};

class AgreeingMarkTest : public ReaderTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(AgreeingMarkTest, Read)
{
    const MarkCase& c = GetParam();
    ASSERT_TRUE(Load(c.bom + Iconv(Declared(c.declared, "春野さくら", "説明"), c.code)));
    EXPECT_EQ(GetAttributeValue("キャラクタ", "名前"), "春野さくら");
    EXPECT_TRUE(Messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, AgreeingMarkTest, ::testing::ValuesIn(Agreements),
                         [](const auto& info) { return std::string(info.param.id); });

}  // namespace
}  // namespace readertest
