// The file-open message's detail: the absolute path tried and the reason with its
// position, in the words the reader writes to stderr.
#include "reader/MVXMLParser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct Shown {
    std::string text, title, detail;
    int style = 0;
};
// Record is a free function and can't reach the fixture, so it leaves the call's arguments here.
// SetUp empties it, so a test that shows no message can't pass on an earlier one.
Shown LastShown;

void Record(const std::string& text, int style, const std::string& title, const std::string& detail)
{
    // The fields stand in the order text, title, detail, style, which differs from the parameters'
    // order.
    LastShown = {text, title, detail, style};
}

class MessageDetailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velora-detail-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        dir_ = pattern;
        previous_ = std::filesystem::current_path();
        // The tests open files by relative path, so the working directory must be the temporary
        // one; TearDown goes back before deleting it.
        std::filesystem::current_path(dir_);
        LastShown = {};
        MVXMLParser::MsgBox = &Record;
    }
    void TearDown() override
    {
        MVXMLParser::MsgBox = nullptr;
        MVXMLParser::ReleaseTagList();
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_, previous_;
};

TEST_F(MessageDetailTest, MalformedFileGivesAbsolutePathReasonAndPosition)
{
    std::ofstream("Velora.XML") << "<?xml version=\"1.0\"?>\n<名鑑>\n  <キャラクタ 名前=\"A\">\n</名鑑>\n";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(MVXMLParser::LoadTagList("Velora.XML"));
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(LastShown.text, "\"Velora.XML\"\xE2\x80\xA6"
                              "File Open Error.");
    EXPECT_EQ(LastShown.title, "MV-XMLParser");
    EXPECT_EQ(LastShown.style, 48);
    // canonical resolves symbolic links, which a temporary directory's path may contain.
    const std::string absolute = (std::filesystem::canonical(dir_) / "Velora.XML").string();
    ASSERT_TRUE(LastShown.detail.starts_with(absolute + ": line 4, column ")) << LastShown.detail;
    EXPECT_NE(LastShown.detail.find("Opening and ending tag mismatch"), std::string::npos) << LastShown.detail;
    // The same words as the line on stderr, the path made absolute.
    const std::string stderrLine = err.substr(0, err.find('\n'));
    const std::string prefix = "MV-XMLParser: Velora.XML: ";
    ASSERT_TRUE(stderrLine.starts_with(prefix)) << err;
    // Swapping the stderr prefix for the absolute path must give exactly the detail.
    EXPECT_EQ(LastShown.detail, absolute + ": " + stderrLine.substr(prefix.size()));
    EXPECT_EQ(MVXMLParser::LastFailure.At.Line, 4);
}

TEST_F(MessageDetailTest, MissingFileGivesAbsolutePathAndReasonWithoutPosition)
{
    testing::internal::CaptureStderr();
    // No folder `sub` exists. The text keeps the path as given, while the detail has `sub/..`
    // removed.
    EXPECT_FALSE(MVXMLParser::LoadTagList("sub/../Velora.XML"));
    // The result is dropped; capturing only keeps the expected error out of the test output.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(LastShown.text, "\"sub/../Velora.XML\"\xE2\x80\xA6"
                              "File Open Error.");
    EXPECT_EQ(LastShown.detail,
              (std::filesystem::canonical(dir_) / "Velora.XML").string() + ": No such file or directory");
}

}  // namespace
