// The same catalogue in each encoding users' files come in reads as the same UTF-8 rows,
// and code page 932 files labelled Shift_JIS keep the characters only CP932 has.
#include "ReaderFixture.h"

#include <iconv.h>

namespace readertest {
namespace {

using namespace MVXMLParser;

// UTF-8 text in another encoding, by the C library's iconv; fails the test when it cannot.
std::string Encode(std::string_view utf8, const char* code) {
    iconv_t cd = iconv_open(code, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv has no " << code;
        return {};
    }
    std::string out(utf8.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* to = out.data();
    std::size_t outLeft = out.size();
    if (iconv(cd, &in, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1)) ADD_FAILURE() << "cannot encode as " << code;
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

// A catalogue with kana, kanji, a multi-line description and an escaped value.
std::string Catalogue(const char* declared) {
    std::string head = declared ? std::string("<?xml version=\"1.0\" encoding=\"") + declared + "\"?>\r\n" : "";
    return head + "<名鑑>\r\n" + Character("春野さくら", "絵/さくら.bmp", "桜花の約束 &amp; 続編", "1997", "\r\n明るい性格。\r\n弓道部。\r\n") +
           Character("雪村あおい", "絵/あおい.bmp", "星降る丘で", "2003", "静かな読書家。") + "</名鑑>\r\n";
}

struct EncodingCase {
    const char* id;
    const char* declared;  // null: no XML declaration
    const char* code;      // iconv name of the bytes
    std::string bom;
};

void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.id; }

const std::vector<EncodingCase> Encodings = {
    {"Utf8Declared", "UTF-8", "UTF-8", ""},
    {"Utf8Undeclared", nullptr, "UTF-8", ""},
    {"Utf8WithBom", "UTF-8", "UTF-8", "\xEF\xBB\xBF"},
    {"Utf8WithBomUndeclared", nullptr, "UTF-8", "\xEF\xBB\xBF"},
    {"Utf16LittleEndianWithBom", "UTF-16", "UTF-16LE", "\xFF\xFE"},
    {"Utf16BigEndianWithBom", "UTF-16", "UTF-16BE", "\xFE\xFF"},
    {"Utf16WithBomUndeclared", nullptr, "UTF-16LE", "\xFF\xFE"},
    {"ShiftJis", "Shift_JIS", "SHIFT_JIS", ""},
    {"EucJp", "EUC-JP", "EUC-JP", ""},
};

class EncodingTest : public ReaderTest, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(EncodingTest, GivesTheRowsOfTheUtf8File) {
    ASSERT_TRUE(Load(Catalogue("UTF-8"), "reference.xml"));
    const std::vector<Row> reference = LoadedRows();
    ASSERT_EQ(reference.size(), 10u);

    const EncodingCase& c = GetParam();
    ASSERT_TRUE(Load(c.bom + Encode(Catalogue(c.declared), c.code)));
    EXPECT_EQ(LoadedRows(), reference);
    EXPECT_EQ(GetAttributeValue("キャラクタ", "名前"), "春野さくら");
    EXPECT_EQ(GetAttributeValue("データ", "ファイル"), "絵/さくら.bmp");
    EXPECT_EQ(GetAttributeValue("データ", "ゲーム"), "桜花の約束 &amp; 続編");
    GetAttributeValue("データ", "登場年");
    EXPECT_EQ(GetElementText("説明"), "明るい性格。\r\n弓道部。");
}

INSTANTIATE_TEST_SUITE_P(Cases, EncodingTest, ::testing::ValuesIn(Encodings),
                         [](const auto& info) { return std::string(info.param.id); });

// ① (NEC row 13), ～ (FULLWIDTH TILDE as CP932 maps 0x8160), ㈱, and 髙 (IBM extension).
const std::string Cp932Only = "①～㈱髙";

class Cp932Test : public ReaderTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(Cp932Test, LabelReadsAsCodePage932) {
    const std::string file = std::string("<?xml version=\"1.0\" encoding=\"") + GetParam() + "\"?>\r\n<名鑑>\r\n" +
                             Character("髙橋" + Cp932Only, "a.bmp", "㈱ゲーム", "1999", "①番～") + "</名鑑>\r\n";
    ASSERT_TRUE(Load(Encode(file, "CP932")));
    EXPECT_EQ(GetAttributeValue("キャラクタ", "名前"), "髙橋" + Cp932Only);
    GetAttributeValue("データ", "ファイル");
    EXPECT_EQ(GetAttributeValue("データ", "ゲーム"), "㈱ゲーム");
    GetAttributeValue("データ", "登場年");
    EXPECT_EQ(GetElementText("説明"), "①番～");
}

INSTANTIATE_TEST_SUITE_P(Labels, Cp932Test,
                         ::testing::Values("Shift_JIS", "shift_jis", "Shift-JIS", "SJIS", "MS_Kanji", "x-sjis", "CP932",
                                           "Windows-31J"),
                         [](const auto& info) {
                             std::string name;
                             for (const char* ch = info.param; *ch; ++ch) name += *ch == '-' ? "Hyphen" : std::string(1, *ch);
                             return name;
                         });

}  // namespace
}  // namespace readertest
