// Files made to hurt: entity bombs stay cheap or are refused, and nothing in a data
// file can make the reader fetch another file or a URL.
#include "ReaderFixture.h"

#include <libxml/parserInternals.h>

namespace readertest {
namespace {

using namespace MVXMLParser;

std::size_t TotalRowBytes() {
    std::size_t total = 0;
    for (const Row& row : LoadedRows()) total += row.first.size();
    return total;
}

std::string Laughs(const std::string& use) {
    std::string dtd = "<!ENTITY l0 \"lol\">";
    for (int i = 1; i <= 9; ++i) {
        std::string ten;
        for (int k = 0; k < 10; ++k) ten += "&l" + std::to_string(i - 1) + ";";
        dtd += "<!ENTITY l" + std::to_string(i) + " \"" + ten + "\">";
    }
    return "<?xml version=\"1.0\"?>\r\n<!DOCTYPE 名鑑 [" + dtd + "]>\r\n<名鑑>" + use + "</名鑑>\r\n";
}

std::string Quadratic() {
    const std::string big(50000, 'x');
    std::string uses;
    for (int i = 0; i < 20000; ++i) uses += "&e;";
    return "<!DOCTYPE 名鑑 [<!ENTITY e \"" + big + "\">]><名鑑><キャラクタ 名前=\"A\"><説明>" + uses +
           "</説明></キャラクタ></名鑑>";
}

struct BombCase {
    const char* id;
    std::string file;
};

void PrintTo(const BombCase& c, std::ostream* os) { *os << c.id; }

class BombTest : public ReaderTest, public ::testing::WithParamInterface<BombCase> {};

// Either refused with the message, or loaded with no row larger than what the file holds.
TEST_P(BombTest, RefusedOrNotExpanded) {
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

INSTANTIATE_TEST_SUITE_P(
    Cases, BombTest,
    ::testing::Values(BombCase{"LaughsInText", Laughs("<キャラクタ 名前=\"A\"><説明>&l9;</説明></キャラクタ>")},
                      BombCase{"LaughsInAttribute", Laughs("<キャラクタ 名前=\"&l9;\"/>")},
                      BombCase{"LaughsAtLevelOne", Laughs("&l9;")},
                      BombCase{"QuadraticBlowup", Quadratic()}),
    [](const auto& info) { return std::string(info.param.id); });

// Every resource libxml2 asks for while a test runs; the data file itself is read by the
// reader, so nothing at all may come through here.
std::vector<std::string> Requests;
xmlExternalEntityLoader PreviousLoader = nullptr;

xmlParserInputPtr RecordingLoader(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
    Requests.push_back(url ? url : (id ? id : "?"));
    return PreviousLoader(url, id, ctxt);
}

const char* const Secret = "SECRET-6f1d";

class ExternalTest : public ReaderTest, public ::testing::WithParamInterface<std::pair<const char*, std::string>> {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        dir.Write("secret.txt", Secret);
        dir.Write("secret.dtd", std::string("<!ENTITY s \"") + Secret + "\"><!ENTITY 説明 \"" + Secret + "\">");
        Requests.clear();
        PreviousLoader = xmlGetExternalEntityLoader();
        xmlSetExternalEntityLoader(RecordingLoader);
    }
    void TearDown() override {
        xmlSetExternalEntityLoader(PreviousLoader);
        ReaderTest::TearDown();
    }
};

TEST_P(ExternalTest, NothingElseIsRead) {
    std::string file = GetParam().second;
    for (auto at = file.find("DIR"); at != std::string::npos; at = file.find("DIR", at)) file.replace(at, 3, dir.Path(""));

    testing::internal::CaptureStderr();
    const bool loaded = Load(file);
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(Requests.empty()) << Requests.front();
    EXPECT_FALSE(Contains(err, Secret));
    for (const Message& m : Messages) EXPECT_FALSE(Contains(m.text, Secret));
    if (loaded) {
        for (const Row& row : LoadedRows()) EXPECT_FALSE(Contains(row.first, Secret)) << row.first;
        for (int i = 0; !AtEnd && i < 4; ++i) {
            EXPECT_NE(GetAttributeValue("キャラクタ", "名前").value_or(""), Secret);
            EXPECT_FALSE(Contains(GetElementText("説明"), Secret));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExternalTest,
    ::testing::Values(
        std::pair{"EntityInText", std::string("<!DOCTYPE 名鑑 [<!ENTITY s SYSTEM \"secret.txt\">]>"
                                              "<名鑑><キャラクタ 名前=\"A\"><説明>&s;</説明></キャラクタ></名鑑>")},
        std::pair{"EntityByAbsoluteUrl", std::string("<!DOCTYPE 名鑑 [<!ENTITY s SYSTEM \"file://DIRsecret.txt\">]>"
                                                     "<名鑑><キャラクタ 名前=\"A\"><説明>&s;</説明></キャラクタ></名鑑>")},
        std::pair{"EntityAtLevelOne", std::string("<!DOCTYPE 名鑑 [<!ENTITY s SYSTEM \"DIRsecret.txt\">]><名鑑>&s;</名鑑>")},
        std::pair{"EntityInAttribute", std::string("<!DOCTYPE 名鑑 [<!ENTITY s SYSTEM \"secret.txt\">]>"
                                                   "<名鑑><キャラクタ 名前=\"&s;\"/></名鑑>")},
        std::pair{"ExternalSubset", std::string("<!DOCTYPE 名鑑 SYSTEM \"secret.dtd\">"
                                                "<名鑑><キャラクタ 名前=\"&s;\"><説明>&s;</説明></キャラクタ></名鑑>")},
        std::pair{"ParameterEntity", std::string("<!DOCTYPE 名鑑 [<!ENTITY % p SYSTEM \"secret.dtd\"> %p;]>"
                                                 "<名鑑><キャラクタ 名前=\"A\"><説明>&s;</説明></キャラクタ></名鑑>")},
        std::pair{"NetworkSubset", std::string("<!DOCTYPE 名鑑 SYSTEM \"http://127.0.0.1:9/x.dtd\"><名鑑/>")},
        std::pair{"XInclude", std::string("<名鑑 xmlns:xi=\"http://www.w3.org/2001/XInclude\"><キャラクタ 名前=\"A\">"
                                          "<説明><xi:include href=\"secret.txt\" parse=\"text\"/></説明></キャラクタ></名鑑>")}),
    [](const auto& info) { return std::string(info.param.first); });

// A compressed data file is not unpacked behind the program's back (a small file could
// hold gigabytes): it is refused as not being XML.
TEST_F(ReaderTest, CompressedFileIsNotUnpacked) {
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
