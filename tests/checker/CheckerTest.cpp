// Small broken data files and the exact lines velora-check reports for them.
#include "checker/Checker.h"

#include "tests/checker/BrokenPictures.h"
#include "tools/DataFileBuilder.h"

#include <QImage>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The root element opens on line 2, so the body starts on line 3.
std::string Doc(const std::string& body, const std::string& doctype = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + doctype + "<名鑑>\n" + body + "</名鑑>\n";
}

// A well-formed character, five lines from its start tag to its end tag.
std::string Chara(const std::string& name, const std::string& picture, const std::string& game = "G",
                  const std::string& year = "1990", const std::string& description = "d")
{
    return "  <キャラクタ 名前=\"" + name + "\">\n    <データ ファイル=\"" + picture + "\"/>\n    <データ ゲーム=\"" +
           game + "\"/>\n    <データ 登場年=\"" + year + "\"/>\n    <説明>" + description +
           "</説明>\n  </キャラクタ>\n";
}

// One data file with the report it must give. `id` becomes part of the test's name, so googletest
// needs it unique and made of letters, digits and underscores. `pictures` are paths below the
// test's directory where a valid small PNG is written; a case that lists its own loses the default
// a.png, as PictureCaseOnly does to have only pics/a.png.
struct Case {
    const char* id;
    std::string file;
    std::vector<std::string> expected;  // every line, in order
    std::vector<std::string> pictures{"a.png"};
};

std::string Many(int count)
{
    std::string body;
    for (int i = 0; i < count; ++i)
        body += Chara("c" + std::to_string(i), "a.png");
    return body;
}

// Starts the expected lines of warnings as well as errors. It must stay above Cases: both are set
// up at run time, in the order they stand in this file, and Cases reads it.
const std::string Err = "Velora.XML:";

// Characters on one line, longer than the parser keeps in its buffer; the column of the
// 202nd, counted in code points.
std::string OneLong()
{
    // The names run from 名0 to 名299, so the digits take one to three columns and the place of a
    // character can't be had by multiplying a fixed width. OneLongColumn searches for it instead.
    std::string line;
    for (int i = 0; i < 300; ++i)
        line += "<キャラクタ 名前=\"名" + std::to_string(i) +
                "\"><データ ファイル=\"a.png\"/><データ ゲーム=\"ゲーム\"/><データ "
                "登場年=\"1\"/><説明>説明です</説明></キャラクタ>";
    return line + "\n";
}
std::string OneLongColumn()
{
    // Numbering starts at 0, so 名201 is the 202nd character. The result of find is a byte offset,
    // not yet a column.
    const std::string line = OneLong();
    const std::size_t at = line.find("<キャラクタ 名前=\"名201\"");
    int column = 1;
    // Adds one for each byte that doesn't continue a UTF-8 character; continuation bytes have the
    // form 10xxxxxx. 名 is three bytes but adds 1. Starting from 1 makes the first character of the
    // line column 1.
    for (std::size_t i = 0; i < at; ++i)
        column += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
    return std::to_string(column);
}

const Case Cases[] = {
    {"Clean", Doc(Chara("A", "a.png") + Chara("B", "a.png")), {}},
    {"Malformed",
     Doc("  <キャラクタ 名前=\"A\">\n"),
     {Err +
      "4:6: error: the program cannot open this file: Opening and ending tag mismatch: キャラクタ line 3 and 名鑑"}},
    {"NoPictureTakesTheNext",
     Doc("  <キャラクタ 名前=\"A\">\n    <データ ゲーム=\"GA\"/>\n    <データ 登場年=\"1990\"/>\n    <説明>a</説明>\n  "
         "</キャラクタ>\n" +
         Chara("B", "a.png", "GB", "1991", "b")),
     {Err + "3:3: error: no ファイル: the profile would show another character's, \"a.png\" (line 9, character \"B\")",
      Err +
          "4:5: error: ゲーム: the profile would show \"GB\" from line 10, character \"B\" instead: an item before it "
          "is missing, so the walk has run into another character",
      Err + "5:5: error: 登場年: the profile would show \"1991\" from line 11, character \"B\" instead: an item before "
            "it is missing, so the walk has run into another character",
      Err +
          "6:5: error: 説明: the profile would show \"b\" from line 12, character \"B\" instead: an item before it is "
          "missing, so the walk has run into another character",
      Err + "8:3: error: character \"B\" is not listed: the character before it, \"A\", has no ファイル of its own and "
            "takes this one's (line 9, character \"B\")"}},
    {"ItemsOutOfOrder",
     Doc("  <キャラクタ 名前=\"A\">\n    <データ ファイル=\"a.png\"/>\n    <データ 登場年=\"1990\"/>\n    <データ "
         "ゲーム=\"G\"/>\n    <説明>a</説明>\n  </キャラクタ>\n"),
     {Err +
      "5:5: error: 登場年 is out of order: the profile would show it empty (the items go ファイル, ゲーム, 登場年, "
      "説明, each in an element of its own)"}},
    {"TwoAttributesInOneElement",
     Doc("  <キャラクタ 名前=\"A\">\n    <データ ファイル=\"a.png\" ゲーム=\"G\"/>\n    <データ 登場年=\"1990\"/>\n    "
         "<説明>a</説明>\n  </キャラクタ>\n"),
     {Err + "4:5: error: ゲーム shares its element with ファイル: the profile would show it empty; give each item an "
            "element of its own"}},
    {"NameNotFirstAttribute",
     Doc("  <キャラクタ 読み=\"えー\" 名前=\"A\">\n    <データ ファイル=\"a.png\"/>\n  </キャラクタ>\n"),
     {Err + "3:3: error: 名前 is not the first attribute: listed as \"えー\", the value of 読み",
      Err + "3:3: warning: no ゲーム: the profile shows it empty",
      Err + "3:3: warning: no 登場年: the profile shows it empty",
      Err + "3:3: warning: no 説明: the profile shows it empty"}},
    {"NoName",
     Doc("  <キャラクタ>\n    <データ ファイル=\"a.png\"/>\n  </キャラクタ>\n" + Chara("B", "a.png")),
     {Err + "3:3: error: character without 名前: not listed"}},
    {"BlankName",
     Doc(Chara("", "a.png") + Chara("\xE3\x80\x80 ", "a.png")),
     {Err + "3:3: warning: blank 名前: listed as an empty line",
      Err + "9:3: warning: blank 名前: listed as an empty-looking line"}},
    {"SameNameTwice",
     Doc(Chara("A", "a.png") + Chara("B", "a.png") + Chara("A", "a.png")),
     {Err +
      "15:3: warning: another character named \"A\" comes first (line 3): this one is never shown from the list"}},
    {"MissingItemsLast",
     Doc("  <キャラクタ 名前=\"A\">\n    <データ ファイル=\"a.png\"/>\n  </キャラクタ>\n"),
     {Err + "3:3: warning: no ゲーム: the profile shows it empty",
      Err + "3:3: warning: no 登場年: the profile shows it empty",
      Err + "3:3: warning: no 説明: the profile shows it empty"}},
    {"PictureCaseOnly",
     Doc(Chara("A", "pics\\A.PNG")),
     {Err + "4:5: warning: picture \"pics\\A.PNG\" is found only when letter case is ignored, as \"pics/a.png\": works "
            "here but is fragile"},
     {"pics/a.png"}},
    {"PictureOtherFormat",
     Doc(Chara("A", "a.xpm")),
     {Err + "4:5: error: picture \"a.xpm\" would not be shown: X Window pictures (XPM, XBM) are not supported; "
            "convert it to PNG"}},
    // Built the way the other tests write data files: CR LF line ends, Windows style.
    {"BuilderFileClean", datafile::File({datafile::Standard("A", "a.png", "G", "1990", "d")}), {}},
    {"BuilderFileWithoutName",
     datafile::File({datafile::Character{.children = {datafile::Item("ファイル", "a.png")}},
                     datafile::Standard("B", "a.png", "G", "1990", "d")}),
     {Err + "3:3: error: character without 名前: not listed"}},
    {"LongLineColumns",
     Doc(OneLong()),
     {Err + "3:" + OneLongColumn() + ": warning: only 201 characters are listed: this one and those after it are not"}},
    {"PictureMissing",
     Doc(Chara("A", "none.png")),
     {Err + "4:5: error: picture \"none.png\" would not be shown: File not found"}},
    {"PictureNotAPicture",
     Doc(Chara("A", "text.png")),
     {Err + "4:5: error: picture \"text.png\" would not be shown: not a picture the program reads (AVIF, BMP, "
            "GIF, HEIC, ICO, JPEG, JPEG XL, PCX, PNG, TGA, TIFF or WebP)"}},
    {"PictureOnADrive",
     Doc(Chara("A", "C:\\pics\\a.png")),
     {Err + "4:5: error: picture \"C:\\pics\\a.png\" would not be shown: a path on a Windows drive, which this system "
            "does not have"}},
    {"PictureOnAShare",
     Doc(Chara("A", "\\\\server\\a.png")),
     {Err + "4:5: error: picture \"\\\\server\\a.png\" would not be shown: a path on a Windows network share, which "
            "this system does not reach"}},
    {"PictureAFifo",
     Doc(Chara("A", "fifo")),
     {Err + "4:5: error: picture \"fifo\" would not be shown: not a regular file"}},
    {"PictureTooLarge",
     Doc(Chara("A", "huge.png")),
     {Err +
      "4:5: error: picture \"huge.png\" would not be shown: larger than 512 MiB, the most a picture file may be"}},
    // Broken off at 60 %: what the program leaves blank is an error, what it shows partly a warning.
    {"PictureCutPng",
     Doc(Chara("A", "cut.png")),
     {Err + "4:5: error: picture \"cut.png\" would not be shown: Unable to read image data"}},
    {"PictureCutInterlacedPng",
     Doc(Chara("A", "cut-interlaced.png")),
     {Err + "4:5: error: picture \"cut-interlaced.png\" would not be shown: Unable to read image data"}},
    {"PictureCutWebp",
     Doc(Chara("A", "cut.webp")),
     {Err + "4:5: error: picture \"cut.webp\" would not be shown: Unable to read image data"}},
    {"PictureCutTiff",
     Doc(Chara("A", "cut.tif")),
     {Err + "4:5: error: picture \"cut.tif\" would not be shown: Unable to read image data"}},
    {"PictureCutJpeg",
     Doc(Chara("A", "cut.jpg")),
     {Err + "4:5: warning: picture \"cut.jpg\": the file ends early: only part of the picture shows"}},
    {"PictureCutGif",
     Doc(Chara("A", "cut.gif")),
     {Err + "4:5: warning: picture \"cut.gif\": the file ends early: only part of the picture shows"}},
    {"PictureCutBmp",
     Doc(Chara("A", "cut.bmp")),
     {Err + "4:5: warning: picture \"cut.bmp\": the file ends before its last rows: they are shown black"}},
    {"PictureDamagedJpeg",
     Doc(Chara("A", "damaged.jpg")),
     {Err + "4:5: warning: picture \"damaged.jpg\": the file's data is damaged: part of the picture shows wrong"}},
    // Whole, and shown whole: no word from Qt's readers reaches the report.
    {"PictureWhole",
     Doc(Chara("A", "whole.png") + Chara("B", "whole.jpg") + Chara("C", "whole.gif") + Chara("D", "whole.webp") +
         Chara("E", "whole.tif") + Chara("F", "interlaced.png") + Chara("G", "profile.png") + Chara("H", "v3.bmp")),
     {}},
    {"PictureTooLargeForFaceSearch",
     Doc(Chara("A", "large.png")),
     {Err + "4:5: warning: picture \"large.png\": 8192 x 4200 pixels, more than the 33554432 a Face Search "
            "thumbnail decodes: its face there stays blank"}},
    {"UnknownEntity",
     Doc(Chara("A", "a.png", "G", "1990", "&co; &amp; &#x41;"), "<!DOCTYPE 名鑑 [<!ENTITY co \"C\">]>\n"),
     {Err + "8:5: warning: &co; is neither a predefined entity nor a character reference: shown as written"}},
    {"RowReadAsAName",
     Doc("  <キャラクタ 名前=\"A\">\n    <データ ファイル=\"a.png\"/>\n    <!-- <キャラクタ 名前=\"下書き\"> -->\n    "
         "<データ ゲーム=\"G\"/>\n    <データ 登場年=\"1990\"/>\n    <説明>a</説明>\n  </キャラクタ>\n" +
         Chara("B", "a.png")),
     {Err +
      "5: warning: the program's name search reads this row as a character's start tag (it holds キャラクタ, 名前 "
      "and \"=\"): reword it or move it out of the character"}},
    {"CommentAmongCharacters",
     Doc("  <!-- x -->\n" + Chara("A", "a.png")),
     {Err + "3: warning: a comment among the characters: the program reads it as rows of the characters around it"}},
    {"MoreRowsThanTheListHolds",
     Doc(Many(6600)),
     {Err + std::to_string(3 + 201 * 6) +
          ":3: warning: only 201 characters are listed: this one and those after it are not",
      Err + std::to_string(3 + 6499 * 6 + 4) +
          ":5: warning: more than 32499 tag rows: the program reads the file up to here only"}},
    {"MoreThan201",
     Doc(Many(203)),
     {Err + std::to_string(3 + 201 * 6) +
      ":3: warning: only 201 characters are listed: this one and those after it are not"}},
    // Columns count characters, not bytes.
    {"ColumnsInCharacters",
     Doc("<キャラクタ 名前=\"A\"><データ ファイル=\"a.png\"/><データ ゲーム=\"G\"/><データ 登場年=\"1\"/><説明>x</説明>"
         "</キャラクタ><キャラクタ 名前=\"A\"><データ ファイル=\"none.png\"/></キャラクタ>\n"),
     {Err + "3:80: warning: another character named \"A\" comes first (line 3): this one is never shown from the list",
      Err + "3:94: error: picture \"none.png\" would not be shown: File not found"}},
};

// A JPEG whose scan holds a marker where its data should be, its end intact.
QByteArray DamagedJpeg()
{
    QByteArray jpeg = broken::Encoded(broken::Noise(96, 72), "jpeg");
    // Inside compressed JPEG data an FF byte is followed by 00 or a restart marker, so the last FF
    // DA is the start of the scan and not picture data.
    const qsizetype scan = jpeg.lastIndexOf(QByteArrayView("\xFF\xDA"));
    // Overwrites two bytes halfway between the scan's start and the file's end; for a scan at 600
    // in 3600 bytes that is offset 2100. Two bytes replace two, so the length and the closing
    // marker stay, and the checker has to report damage and not an early end.
    jpeg.replace((scan + jpeg.size()) / 2, 2, QByteArray("\xFF\xD0"));
    return jpeg;
}

// The pictures the cases name, each written where a case's file names it.
const std::pair<std::string, std::function<QByteArray()>> Pictures[] = {
    {"cut.png", [] { return broken::Cut(broken::Encoded(broken::Noise(96, 72), "png")); }},
    {"cut-interlaced.png", [] { return broken::Cut(broken::Png(broken::Noise(96, 72), true)); }},
    {"cut.webp", [] { return broken::Cut(broken::Encoded(broken::Noise(96, 72), "webp")); }},
    {"cut.tif", [] { return broken::Cut(broken::Encoded(broken::Noise(96, 72), "tiff")); }},
    {"cut.jpg", [] { return broken::Cut(broken::Encoded(broken::Noise(96, 72), "jpeg")); }},
    {"cut.gif", [] { return broken::Cut(broken::Gif(broken::Noise(96, 72))); }},
    {"cut.bmp", [] { return broken::Cut(broken::Encoded(broken::Noise(96, 72), "bmp")); }},
    {"damaged.jpg", DamagedJpeg},
    {"whole.png", [] { return broken::Encoded(broken::Noise(96, 72), "png"); }},
    {"whole.jpg", [] { return broken::Encoded(broken::Noise(96, 72), "jpeg"); }},
    {"whole.gif", [] { return broken::Gif(broken::Noise(96, 72)); }},
    {"whole.webp", [] { return broken::Encoded(broken::Noise(96, 72), "webp"); }},
    {"whole.tif", [] { return broken::Encoded(broken::Noise(96, 72), "tiff"); }},
    {"interlaced.png", [] { return broken::Png(broken::Noise(96, 72), true); }},
    // A colour profile libpng refuses, with a warning of its own.
    {"profile.png",
     [] {
         // The length 5 keeps both zero bytes: the first ends the profile's name, the second is
         // the compression method. The text after them is a valid zlib stream, with Qt's 4-byte
         // length cut off, but what it unpacks to is no colour profile.
         return broken::Png(broken::Noise(8, 8), false,
                            broken::PngChunk("iCCP", QByteArray("bad\0\0", 5) + qCompress("no profile").mid(4)));
     }},
    {"v3.bmp", [] { return broken::BmpV3(broken::Noise(8, 8)); }},
    {"large.png",
     [] {
         // 8192 x 4200 is 34406400 pixels, above the limit of 33554432, which is 8192 x 4096. A
         // single colour keeps the encoded file small.
         QImage image(8192, 4200, QImage::Format_RGB32);
         image.fill(0x336699);
         return broken::Encoded(image, "png");
     }},
};

// Gives each test an empty directory of its own, so files from one case can't change the report of
// another. The TEST_F tests below share it but have no parameter, so they must not call GetParam.
class CheckerTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X's in place, so it needs a modifiable string that ends in
        // them.
        std::string pattern = (fs::temp_directory_path() / "velora-check-XXXXXX").string();
        // dir_ is set only once the directory exists. googletest runs TearDown even after SetUp
        // has failed, and remove_all must not get a path that was never made.
        ASSERT_TRUE(mkdtemp(pattern.data()));
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    void Write(const std::string& name, const std::string& bytes) const
    {
        // The string carries its length, so zero bytes inside pictures are written too. The
        // temporary stream closes at the end of the statement, which puts the content in the file
        // before the next step reads or resizes it.
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    // The pictures of the table above that `file` names.
    void WritePictures(const std::string& file) const
    {
        // Looks for the name anywhere in the file's text, so a picture is built only when it's
        // needed; large.png, the costliest, is encoded for its own case alone. A name that ends
        // another also matches: a file naming cut-interlaced.png gets interlaced.png as well,
        // which changes nothing in the report.
        for (const auto& [name, make] : Pictures)
            if (file.find(name) != std::string::npos)
                Write(name, make().toStdString());
    }

    fs::path dir_;
};

// Lays out one case's files, runs the checker on them and compares the whole report. The helper
// files text.png, a.xpm, fifo and huge.png are made for each case, whether it names them or not;
// the Clean case shows that pictures nobody names add no line.
TEST_P(CheckerTest, ReportsExactly)
{
    const Case& c = GetParam();
    Write("Velora.XML", c.file);
    for (const std::string& picture : c.pictures) {
        // Needed for names with a folder, such as pics/a.png. For a plain name the parent is the
        // test's directory, which exists already, and the call does nothing.
        fs::create_directories((dir_ / picture).parent_path());
        QImage image(2, 3, QImage::Format_RGB32);
        image.fill(0x336699);
        ASSERT_TRUE(image.save(QString::fromStdString((dir_ / picture).string()), "PNG"));
    }
    WritePictures(c.file);
    Write("text.png", "not a picture\n");
    // A complete one-pixel XPM, so that the refusal comes from the format and not from damaged
    // content.
    Write("a.xpm", "/* XPM */\nstatic char* a[] = {\"1 1 1 1\", \"x c #336699\", \"x\"};\n");
    // A plain open for reading waits until some writer opens the fifo, and none ever does. Code
    // that opened the picture before looking at its type would hang here instead of failing.
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    {
        std::ofstream(dir_ / "huge.png") << "";
        // One byte past the limit: 512 << 20 is 536870912, and the file gets 536870913. The line
        // above has to create the file first, since resize_file works only on an existing one.
        fs::resize_file(dir_ / "huge.png", (std::uintmax_t{512} << 20) + 1);  // sparse: costs no disk
    }
    // Check has to leave the working directory as it was, even though the pictures are named
    // relative to the data file and not to the directory the test runs in.
    const fs::path before = fs::current_path();
    const checker::Report report = checker::Check((dir_ / "Velora.XML").string());
    EXPECT_EQ(fs::current_path(), before);
    std::vector<std::string> lines;
    // Formats with the bare file name, not the path given to Check, so the random directory name
    // stays out of the lines and they match those built from Err.
    for (const checker::Finding& finding : report.findings)
        lines.push_back(checker::FormatFinding("Velora.XML", finding));
    // Compares the full lists: a missing line, an extra one or a changed order fails the test.
    EXPECT_EQ(lines, c.expected);
    // Works out the expected HasError from the expected lines instead of storing it per case. A
    // case with only warnings, such as SameNameTwice, must give false.
    bool error = false;
    for (const std::string& line : c.expected)
        error = error || line.find(": error: ") != std::string::npos;
    EXPECT_EQ(report.HasError(), error);
}

// Names each test after its id, as in Files/CheckerTest.ReportsExactly/Clean, so one case can be
// run by a filter and keeps its name when the table is reordered.
INSTANTIATE_TEST_SUITE_P(Files, CheckerTest, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.id); });

// A description past the XML parser's limit on one text is named, at the place in it where
// the limit was passed, not by what the parser says next ("Extra content at the end").
TEST_F(CheckerTest, DescriptionPastTheParserLimitIsNamedWhereItPassedIt)
{
    // One byte more than the 10000000 the message names, so the description is the shortest that
    // goes past it.
    Write("Velora.XML", Doc(Chara("A", "a.png", "G", "1990", std::string(10'000'001, 'x'))));
    const checker::Report report = checker::Check((dir_ / "Velora.XML").string());
    // Has to be an ASSERT: with no findings, the access to element 0 below would be out of bounds.
    ASSERT_EQ(report.findings.size(), 1u);
    const checker::Finding& finding = report.findings[0];
    EXPECT_EQ(finding.message,
              "the program cannot open this file: a text passes 10000000 bytes here, the XML parser's limit");
    EXPECT_EQ(finding.line, 7);
    // Four spaces and the four characters of <説明> fill columns 1 to 8. Only a lower bound is
    // checked, so the parser may notice the limit somewhat later.
    EXPECT_GE(finding.column, 9 + 10'000'000);  // the text starts in column 9
    EXPECT_TRUE(report.HasError());
}

// Qt's readers warn of the bad colour profile and of the file cut short; only the checker's
// own line about the cut file is written, on stdout, and nothing on stderr.
TEST_F(CheckerTest, QtWarningsReachNoOutput)
{
    const std::string file = Doc(Chara("A", "profile.png") + Chara("B", "cut.jpg"));
    Write("Velora.XML", file);
    WritePictures(file);
    std::ostringstream out, err;
    // Run writes to the two string streams, but a library can print straight to the process's own
    // stdout and stderr. Capturing these separately shows such output, which would never appear in
    // `out` or `err`.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = checker::Run({dir_.string()}, out, err);
    // Ends both captures before the first EXPECT, so that a failure message is printed and not
    // swallowed.
    const std::string written = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    // The report holds a warning, and the status is still 0.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.str(),
              (dir_ / "Velora.XML").string() +
                  ":10:5: warning: picture \"cut.jpg\": the file ends early: only part of the picture shows\n");
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(written, "");
}

// A file's line ends, LF, CR LF or a lone CR, change no line of the report.
TEST_F(CheckerTest, LineEndsChangeNoFinding)
{
    // Neither character is closed before the root's end tag, so this file stops at a parse error.
    // The description holds a row with only a tab, so an error below it has the right line only if
    // each line end counts once.
    const std::string broken =
        Doc("  <キャラクタ 名前=\"A\">\n    <説明>\n\t\nx\n</説明>\n  <キャラクタ 名前=\"B\">\n");
    const std::string odd = Doc("  <キャラクタ 名前=\"A\">\n    <データ ゲーム=\"G\"/>\n    <説明>\n\t\nx\n</説明>\n  "
                                "</キャラクタ>\n" +
                                Chara("B", "none.png") + Chara("A", "none.png"));
    // Overwrites the same Velora.XML on each call, so only the content differs between two
    // reports. `findings` is a data member, so a Report returned by value lives until the loop
    // over it ends.
    auto report = [&](const std::string& file) {
        Write("Velora.XML", file);
        std::vector<std::string> lines;
        for (const checker::Finding& finding : checker::Check((dir_ / "Velora.XML").string()).findings)
            lines.push_back(checker::FormatFinding("Velora.XML", finding));
        return lines;
    };
    // The report for LF serves as the reference, so the test needs no change when a message is
    // reworded.
    for (const std::string& lf : {broken, odd}) {
        const std::vector<std::string> expected = report(lf);
        // Two empty reports would be equal and prove nothing about positions.
        ASSERT_FALSE(expected.empty());
        for (const char* lineEnd : {"\r\n", "\r"}) {
            std::string file;
            // Replaces each LF and copies the other bytes one by one, which leaves multi-byte
            // characters intact: "a\nb" becomes "a\r\nb" or "a\rb".
            for (const char c : lf)
                file += c == '\n' ? std::string(lineEnd) : std::string(1, c);
            // PrintToString writes the line end as an escape, so a failure shows which of the two
            // it was.
            EXPECT_EQ(report(file), expected) << testing::PrintToString(std::string(lineEnd));
        }
    }
}

}  // namespace
