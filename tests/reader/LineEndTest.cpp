// A file's line ends, LF, CR LF or a lone CR, change nothing that is read: the rows, and
// the lines rows and refusals are placed at, are those of the file written with LF, in
// the encodings whose line ends take one byte and in UTF-16's two.
#include "ReaderFixture.h"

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

INSTANTIATE_TEST_SUITE_P(Cases, LineEndTest,
                         ::testing::Combine(::testing::ValuesIn(LineEnds), ::testing::ValuesIn(Encodings)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).id) + "_" + std::get<1>(info.param).id;
                         });

}  // namespace
}  // namespace readertest
