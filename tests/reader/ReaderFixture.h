// What the reader tests share: a scratch directory for data files, the message box
// recorded instead of shown, and the data files most tests use.
#pragma once

#include "reader/MVXMLParser.h"
#include "tools/DataFileBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace readertest {

struct Message {
    std::string text;
    int style;
    std::string title;
    std::string detail;
};

inline std::vector<Message> Messages;

// How often a load read its file a second time (counted in place of the reader's pause).
inline int ReadsAgain = 0;

inline void RecordMessage(const std::string& text, int style, const std::string& title, const std::string& detail)
{
    Messages.push_back({text, style, title, detail});
}

// The exact file-open message for a path.
inline std::string FileOpenMessage(const std::string& path)
{
    return "\"" + path +
           "\"\xE2\x80\xA6"
           "File Open Error.";
}

inline bool Contains(std::string_view text, std::string_view part)
{
    return text.find(part) != text.npos;
}

// Loads `path`, which must be refused: false, the file-open message once, and one
// line of the reader's on stderr that holds every one of `reasons`.
inline void ExpectRefused(const std::string& path, const std::vector<std::string>& reasons)
{
    testing::internal::CaptureStderr();
    EXPECT_FALSE(MVXMLParser::LoadTagList(path));
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0].text, FileOpenMessage(path));
    EXPECT_EQ(Messages[0].style, 48);
    EXPECT_EQ(Messages[0].title, "MV-XMLParser");
    EXPECT_TRUE(err.starts_with("MV-XMLParser: " + path + ": ")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.back(), '\n');
    for (const std::string& reason : reasons)
        EXPECT_TRUE(Contains(err, reason)) << err;
}

// A directory of its own, removed afterwards.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velora-reader-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string Path(const std::string& name) const { return (path_ / name).string(); }
    std::string Write(const std::string& name, std::string_view bytes) const
    {
        const std::string path = Path(name);
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

private:
    std::filesystem::path path_;
};

using Row = std::pair<std::string, std::string>;  // tag text, level

// Rows 0 to LastTag.
inline std::vector<Row> LoadedRows()
{
    std::vector<Row> rows;
    for (int i = 0; i <= MVXMLParser::LastTag; ++i)
        rows.emplace_back(MVXMLParser::TagList.at(static_cast<std::size_t>(i)).Text,
                          MVXMLParser::TagList.at(static_cast<std::size_t>(i)).Level);
    return rows;
}

// A UTF-8 data file whose root element holds the given children, lines ending CR LF.
inline std::string DataFile(std::string_view children)
{
    return datafile::Write({.body = std::string(children)});
}

// One character, laid out as the program expects, indented as people write it.
inline std::string Character(const std::string& name, const std::string& picture, const std::string& game,
                             const std::string& year, const std::string& description)
{
    return datafile::Write(datafile::Standard(name, picture, game, year, description));
}

// The file with every line end (CR LF, LF or a lone CR) written as `lineEnd`.
inline std::string WithLineEnds(std::string_view file, std::string_view lineEnd)
{
    std::string out;
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (file[i] != '\r' && file[i] != '\n') {
            out += file[i];
            continue;
        }
        out += lineEnd;
        if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n')
            ++i;
    }
    return out;
}

// The line ends files are written with.
struct LineEnd {
    const char* id;
    const char* written;
};

inline void PrintTo(const LineEnd& l, std::ostream* os)
{
    *os << l.id;
}

inline const LineEnd LineEnds[] = {{"Lf", "\n"}, {"CrLf", "\r\n"}, {"Cr", "\r"}};

// Records the message box and the second reads, starts from a released list, and writes
// files into a scratch dir.
class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Messages.clear();
        MVXMLParser::MsgBox = &RecordMessage;
        ReadsAgain = 0;
        MVXMLParser::BeforeReadingAgain = [] { ++ReadsAgain; };
        MVXMLParser::ToldRowsNotRead = false;
    }
    void TearDown() override
    {
        MVXMLParser::ReleaseTagList();
        MVXMLParser::MsgBox = nullptr;
        MVXMLParser::BeforeReadingAgain = nullptr;
    }

    bool Load(std::string_view bytes, const std::string& name = "Velora.XML")
    {
        return MVXMLParser::LoadTagList(dir.Write(name, bytes));
    }

    TempDir dir;
};

}  // namespace readertest
