// A file's line ends, LF, CR LF or a lone CR, change nothing that is read: the rows, and
// the lines rows and refusals are placed at, are those of the file written with LF, in
// the encodings whose line ends take one byte and in UTF-16's two.
#include "ReaderFixture.h"

#include <algorithm>
#include <tuple>

namespace readertest {
namespace {

using namespace MVXMLParser;
using datafile::Encoding;

struct EncodingCase {
    const char* id;
    const char* declared;
    Encoding encoding;
};

void PrintTo(const EncodingCase& c, std::ostream* os)
{
    *os << c.id;
}

const EncodingCase Encodings[] = {
    {"Utf8", "UTF-8", Encoding::Utf8},
    {"Utf16LittleEndian", "UTF-16", Encoding::Utf16LeWithBom},
    {"Utf16BigEndian", "UTF-16", Encoding::Utf16BeWithBom},
    {"ShiftJis", "Shift_JIS", Encoding::ShiftJis},
};

// Blank lines wherever libxml2's blank-text removal looks: among the root's children,
// among a character's items after a text, and inside a description.
const std::string Body = "<名鑑>\n"
                         "\n"
                         "<キャラクタ 名前=\"あ\">\n"
                         "\t\n"
                         "前\n"
                         "<データ ファイル=\"a\"/>\n"
                         "\n"
                         "  <説明>\n"
                         "\t\n"
                         "x\n"
                         "</説明>\n"
                         "</キャラクタ>\n"
                         " \n"
                         "<キャラクタ 名前=\"い\"/>\n"
                         "</名鑑>\n";

const std::vector<Row> BodyRows = {
    {"<キャラクタ 名前=\"あ\">", "1"},     {"\r\n\t\r\n前\r\n", "2"},
    {"<データ ファイル=\"a\"/>", "2"},     {"\r\n\r\n  ", "2"},
    {"<説明>\r\n\t\r\nx\r\n</説明>", "2"}, {"\r\n", "2"},
    {"<キャラクタ 名前=\"い\"/>", "1"},
};

const std::vector<std::pair<int, int>> BodyPositions = {{4, 1}, {6, 0}, {7, 1}, {9, 0}, {9, 3}, {13, 0}, {15, 1}};

class LineEndTest : public ReaderTest, public ::testing::WithParamInterface<std::tuple<LineEnd, EncodingCase>> {
protected:
    std::string Written(const std::string& body) const
    {
        const auto& [lineEnd, encoding] = GetParam();
        const std::string file = datafile::Declaration(encoding.declared) + "\n" + body;
        return datafile::Encode(WithLineEnds(file, lineEnd.written), encoding.encoding);
    }
};

TEST_P(LineEndTest, RowsAndTheirLinesAreThoseOfTheLfFile)
{
    ASSERT_TRUE(Load(Written(Body)));
    EXPECT_EQ(LoadedRows(), BodyRows);
    std::vector<std::pair<int, int>> positions;
    for (const Position& at : TagPositions)
        positions.emplace_back(at.Line, at.Column);
    EXPECT_EQ(positions, BodyPositions);
}

TEST_P(LineEndTest, RefusalNamesTheLineOfTheLfFile)
{
    std::string broken = Body;
    broken.replace(broken.find("</説明>"), 9, "</説明x>");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Load(Written(broken)));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(LastFailure.At.Line, 12) << LastFailure.Reason;
}

// The parser reads the file in pieces of a few kilobytes: line ends fall at every place in
// a piece, a CR LF pair across two of them too.
TEST_P(LineEndTest, LongTextReadsAsItsLines)
{
    std::string lines, text;
    for (int i = 0; i < 20000; ++i) {
        const std::string line = std::string(static_cast<std::size_t>(i % 7), ' ') + "行" + std::to_string(i);
        lines += line + "\n";
        text += (i ? "\r\n" : "") + line;
    }
    ASSERT_TRUE(Load(Written("<名鑑><キャラクタ 名前=\"A\"><説明>\n" + lines + "</説明></キャラクタ></名鑑>\n")));
    ASSERT_EQ(GetAttributeValue("キャラクタ", "名前"), "A");
    // Only where they part, not the 200 kB of both.
    const std::string got = GetElementText("説明");
    const auto at =
        static_cast<std::size_t>(std::mismatch(got.begin(), got.end(), text.begin(), text.end()).first - got.begin());
    EXPECT_EQ(got.substr(at, 40), text.substr(at, 40)) << "from byte " << at;
}

INSTANTIATE_TEST_SUITE_P(Cases, LineEndTest,
                         ::testing::Combine(::testing::ValuesIn(LineEnds), ::testing::ValuesIn(Encodings)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).id) + "_" + std::get<1>(info.param).id;
                         });

}  // namespace
}  // namespace readertest
