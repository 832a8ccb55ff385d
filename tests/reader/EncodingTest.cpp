// The same catalogue in each encoding users' files come in reads as the same UTF-8 rows,
// and code page 932 files labelled Shift_JIS keep the characters only CP932 has.
#include "ReaderFixture.h"

namespace readertest {
namespace {

using namespace MVXMLParser;
using datafile::Encoding;

// A catalogue with kana, kanji, a multi-line description and an escaped value.
std::string Catalogue(const char* declared)
{
    return datafile::Write({.declaration = declared ? datafile::Declaration(declared) : "",
                            .body = Character("春野さくら", "絵/さくら.bmp", "桜花の約束 &amp; 続編", "1997",
                                              "\r\n明るい性格。\r\n弓道部。\r\n") +
                                    Character("雪村あおい", "絵/あおい.bmp", "星降る丘で", "2003", "静かな読書家。")});
}

struct EncodingCase {
    const char* id;
    const char* declared;  // null: no XML declaration
    Encoding encoding;     // of the bytes
};

void PrintTo(const EncodingCase& c, std::ostream* os)
{
    *os << c.id;
}

const std::vector<EncodingCase> Encodings = {
    {"Utf8Declared", "UTF-8", Encoding::Utf8},
    {"Utf8Undeclared", nullptr, Encoding::Utf8},
    {"Utf8WithBom", "UTF-8", Encoding::Utf8WithBom},
    {"Utf8WithBomUndeclared", nullptr, Encoding::Utf8WithBom},
    {"Utf16LittleEndianWithBom", "UTF-16", Encoding::Utf16LeWithBom},
    {"Utf16BigEndianWithBom", "UTF-16", Encoding::Utf16BeWithBom},
    {"Utf16WithBomUndeclared", nullptr, Encoding::Utf16LeWithBom},
    {"ShiftJis", "Shift_JIS", Encoding::ShiftJis},
    {"EucJp", "EUC-JP", Encoding::EucJp},
};

class EncodingTest : public ReaderTest, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(EncodingTest, GivesTheRowsOfTheUtf8File)
{
    ASSERT_TRUE(Load(Catalogue("UTF-8"), "reference.xml"));
    const std::vector<Row> reference = LoadedRows();
    ASSERT_EQ(reference.size(), 10u);

    const EncodingCase& c = GetParam();
    ASSERT_TRUE(Load(datafile::Encode(Catalogue(c.declared), c.encoding)));
    EXPECT_EQ(LoadedRows(), reference);
    EXPECT_EQ(GetAttributeValue("キャラクタ", "名前"), "春野さくら");
    EXPECT_EQ(GetAttributeValue("データ", "ファイル"), "絵/さくら.bmp");
    EXPECT_EQ(GetAttributeValue("データ", "ゲーム"), "桜花の約束 & 続編");
    GetAttributeValue("データ", "登場年");
    EXPECT_EQ(GetElementText("説明"), "明るい性格。\r\n弓道部。");
}

INSTANTIATE_TEST_SUITE_P(Cases, EncodingTest, ::testing::ValuesIn(Encodings),
                         [](const auto& info) { return std::string(info.param.id); });

// ① (NEC row 13), ～ (FULLWIDTH TILDE as CP932 maps 0x8160), ㈱, and 髙 (IBM extension).
const std::string Cp932Only = "①～㈱髙";

class Cp932Test : public ReaderTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(Cp932Test, LabelReadsAsCodePage932)
{
    const std::string file =
        datafile::Write({.declaration = datafile::Declaration(GetParam()),
                         .body = Character("髙橋" + Cp932Only, "a.bmp", "㈱ゲーム", "1999", "①番～")});
    ASSERT_TRUE(Load(datafile::Encode(file, Encoding::Cp932)));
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
                             for (const char* ch = info.param; *ch; ++ch)
                                 name += *ch == '-' ? "Hyphen" : std::string(1, *ch);
                             return name;
                         });

}  // namespace
}  // namespace readertest
