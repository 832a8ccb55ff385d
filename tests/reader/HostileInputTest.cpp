// Files made to hurt: entity bombs stay cheap or are refused, and nothing in a data
// file can make the reader fetch another file or a URL.
#include "ReaderFixture.h"

#include <libxml/parserInternals.h>

namespace readertest {
namespace {

using namespace MVXMLParser;
using datafile::ExternalEntity;
using datafile::ExternalParameterEntity;
using datafile::ExternalSubset;
using datafile::XInclude;
using datafile::XIncludeNamespace;

std::size_t TotalRowBytes()
{
    std::size_t total = 0;
    for (const Row& row : LoadedRows())
        total += row.first.size();
    return total;
}

// Hand-written hostile files: no declaration, no line ends.
const datafile::Format Flat{.lineEnd = datafile::LineEnd::None, .indented = false};

std::string OneLine(const datafile::Character& character)
{
    return datafile::Write(character, Flat);
}

std::string OneLineFile(const std::string& doctype, const std::string& body, const std::string& rootAttributes = "")
{
    return datafile::Write(
        {.declaration = "", .doctype = doctype, .rootAttributes = rootAttributes, .body = body, .format = Flat});
}

// The laughs on lines of their own, the root and its content on one.
std::string LaughsFile(const std::string& use)
{
    return datafile::Write({.declaration = datafile::Declaration(),
                            .doctype = datafile::Laughs(),
                            .body = use,
                            .format = {.indented = false}});
}

struct BombCase {
    const char* id;
    std::string file;
};

void PrintTo(const BombCase& c, std::ostream* os)
{
    *os << c.id;
}

class BombTest : public ReaderTest, public ::testing::WithParamInterface<BombCase> {};

// Either refused with the message, or loaded with no row larger than what the file holds.
TEST_P(BombTest, RefusedOrNotExpanded)
{
    testing::internal::CaptureStderr();
    const bool loaded = Load(GetParam().file);
    testing::internal::GetCapturedStderr();
    if (loaded) {
        EXPECT_TRUE(Messages.empty());
        EXPECT_LE(TotalRowBytes(), GetParam().file.size());
    } else {
        EXPECT_EQ(Messages.size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BombTest,
                         ::testing::Values(BombCase{"LaughsInText", LaughsFile(OneLine({"A", {}, "&l9;"}))},
                                           BombCase{"LaughsInAttribute", LaughsFile(OneLine({"&l9;"}))},
                                           BombCase{"LaughsAtLevelOne", LaughsFile("&l9;")},
                                           BombCase{"QuadraticBlowup",
                                                    OneLineFile(datafile::Quadratic(),
                                                                OneLine({"A", {}, datafile::QuadraticUses()}))}),
                         [](const auto& info) { return std::string(info.param.id); });

// Every resource libxml2 asks for while a test runs; the data file itself is read by the
// reader, so nothing at all may come through here.
std::vector<std::string> Requests;
xmlExternalEntityLoader PreviousLoader = nullptr;

xmlParserInputPtr RecordingLoader(const char* url, const char* id, xmlParserCtxtPtr ctxt)
{
    Requests.push_back(url ? url : (id ? id : "?"));
    return PreviousLoader(url, id, ctxt);
}

const char* const Secret = "SECRET-6f1d";

class ExternalTest : public ReaderTest, public ::testing::WithParamInterface<std::pair<const char*, std::string>> {
protected:
    void SetUp() override
    {
        ReaderTest::SetUp();
        dir.Write("secret.txt", Secret);
        dir.Write("secret.dtd", std::string("<!ENTITY s \"") + Secret + "\"><!ENTITY 説明 \"" + Secret + "\">");
        Requests.clear();
        PreviousLoader = xmlGetExternalEntityLoader();
        xmlSetExternalEntityLoader(RecordingLoader);
    }
    void TearDown() override
    {
        xmlSetExternalEntityLoader(PreviousLoader);
        ReaderTest::TearDown();
    }
};

TEST_P(ExternalTest, NothingElseIsRead)
{
    std::string file = GetParam().second;
    for (auto at = file.find("DIR"); at != std::string::npos; at = file.find("DIR", at))
        file.replace(at, 3, dir.Path(""));

    testing::internal::CaptureStderr();
    const bool loaded = Load(file);
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(Requests.empty()) << Requests.front();
    EXPECT_FALSE(Contains(err, Secret));
    for (const Message& m : Messages)
        EXPECT_FALSE(Contains(m.text, Secret));
    if (loaded) {
        for (const Row& row : LoadedRows())
            EXPECT_FALSE(Contains(row.first, Secret)) << row.first;
        for (int i = 0; !AtEnd && i < 4; ++i) {
            EXPECT_NE(GetAttributeValue("キャラクタ", "名前").value_or(""), Secret);
            EXPECT_FALSE(Contains(GetElementText("説明"), Secret));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExternalTest,
    ::testing::Values(
        std::pair{"EntityInText", OneLineFile(ExternalEntity("s", "secret.txt"), OneLine({"A", {}, "&s;"}))},
        std::pair{"EntityByAbsoluteUrl",
                  OneLineFile(ExternalEntity("s", "file://DIRsecret.txt"), OneLine({"A", {}, "&s;"}))},
        std::pair{"EntityAtLevelOne", OneLineFile(ExternalEntity("s", "DIRsecret.txt"), "&s;")},
        std::pair{"EntityInAttribute", OneLineFile(ExternalEntity("s", "secret.txt"), OneLine({"&s;"}))},
        std::pair{"ExternalSubset", OneLineFile(ExternalSubset("secret.dtd"), OneLine({"&s;", {}, "&s;"}))},
        std::pair{"ParameterEntity",
                  OneLineFile(ExternalParameterEntity("p", "secret.dtd"), OneLine({"A", {}, "&s;"}))},
        std::pair{"NetworkSubset", OneLineFile(ExternalSubset("http://127.0.0.1:9/x.dtd"), "")},
        std::pair{"XInclude",
                  OneLineFile("", OneLine({"A", {}, XInclude("secret.txt")}), std::string(XIncludeNamespace))}),
    [](const auto& info) { return std::string(info.param.first); });

// A compressed data file is not unpacked behind the program's back (a small file could
// hold gigabytes): it is refused as not being XML.
TEST_F(ReaderTest, CompressedFileIsNotUnpacked)
{
    const std::string gzip(
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xb3\x79\x3a\xa1\xf7\xe5\xc4\x89\x76\x36\x8f\x9b\xd6\x3e\x6e\x5e"
        "\xfc\xb8\x79\xe5\xe3\xa6\xf5\x8f\x9b\xf6\x2b\x00\xc5\x9f\x76\xf6\xda\x2a\x39\x2a\xe9\xdb\xd9\xe8\x43\x55"
        "\x01\x00\xc9\xb0\xd5\x1e\x2e\x00\x00\x00",
        62);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Load(gzip));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Messages.size(), 1u);
}

}  // namespace
}  // namespace readertest
