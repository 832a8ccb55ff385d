// The program's own pictures, sound and sample data: what the program loads at
// run time, and that the committed files are still what the generators make.
#include "program/Profile.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The macro must expand to a string literal, as QStringLiteral takes nothing else. Paths built on
// it reach the committed files wherever the tests are started; paths beginning with ":/" come from
// the Qt resource and take no prefix.
const QString Source = QStringLiteral(VELORA_SOURCE_DIR);

// A file that cannot be opened gives the same empty array as an empty file, so the bitmap and icon
// tests assert that there are bytes before they judge them.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads an unsigned little-endian number of at most four bytes, highest byte first: the bytes 22
// 56 (hex) give 0x56, then 0x5622, which is 22050. It checks no bounds, so a caller has to compare
// the array's size with the offsets first.
uint32_t le(const QByteArray& b, int at, int bytes)
{
    uint32_t v = 0;
    // The cast to uint8_t matters where char is signed: a byte of 0x80 or more would otherwise be
    // sign-extended and overwrite the higher bytes already gathered.
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(b.at(at + i));
    return v;
}

// The defaults describe a file that is no usable bitmap. Compression starts at -1 because 0 is a
// real value, "uncompressed", and a failed read must not pass for it.
struct BmpInfo {
    bool valid = false;
    int width = 0, height = 0, bits = 0, compression = -1;
};

BmpInfo bmpInfo(const QByteArray& b)
{
    BmpInfo info;
    // 54 bytes are the 14-byte file header and the 40-byte info header, so the reads below stay
    // inside the array. The number at offset 14 is the info header's own size; a shorter, older
    // header lays out its fields differently.
    if (b.size() < 54 || !b.startsWith("BM") || le(b, 14, 4) < 40)
        return info;
    info.valid = true;
    // Width and height are signed in the format. Going through int32_t keeps a negative height,
    // which marks rows stored top-down, negative, so that it fails the comparison with the
    // expected height.
    info.width = static_cast<int32_t>(le(b, 18, 4));
    info.height = static_cast<int32_t>(le(b, 22, 4));
    info.bits = static_cast<int>(le(b, 28, 2));
    info.compression = static_cast<int>(le(b, 30, 4));
    return info;
}

// Counts the colours that pixels really use, not the palette entries a file declares. Alpha is
// part of each value, so the same red, green and blue at two opacities are two colours.
QSet<QRgb> coloursOf(const QImage& image)
{
    QSet<QRgb> colours;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            colours.insert(argb.pixel(x, y));
    return colours;
}

// Runs a generator: its exit status, or -1 when it crashed or hung.
int runTool(const char* tool, const QStringList& args)
{
    // The tool's output goes straight to the test's own, so its messages stand beside the failure.
    // A process still running when this function returns is killed by the QProcess destructor.
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QString::fromLocal8Bit(tool), args);
    // False after two minutes, and also when the program could not be started at all, so a wrong
    // tool path gives -1 too.
    if (!p.waitForFinished(120000))
        return -1;
    // The exit code means something only after a normal exit; a crash must not be taken for status
    // 0.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

#if defined(MAKE_BITMAPS) && defined(MAKE_SAMPLE) && defined(MAKE_JINGLE)
#define TOOLS_BUILT 1
#else
// With even one generator path undefined, all three count as absent. The empty names are there so
// that the tests still compile; SKIP_WITHOUT_TOOLS leaves the test before one of them is run.
#define TOOLS_BUILT 0
#define MAKE_BITMAPS ""
#define MAKE_SAMPLE ""
#define MAKE_JINGLE ""
#endif

// GTEST_SKIP returns from the function it stands in, so this belongs directly in the test body,
// ahead of the first runTool; in a helper it would end only the helper. The use supplies the
// closing semicolon.
#define SKIP_WITHOUT_TOOLS()                                                                                           \
    if (!TOOLS_BUILT)                                                                                                  \
    GTEST_SKIP() << "configure with VELORA_TOOLS=ON to compare with the generators"

// A test name from a path: ":/icons/demo.png" gives "resource_icons_demo_png".
std::string testName(const char* path)
{
    // GoogleTest allows only letters, digits and underscores in these names, and they must differ
    // within a suite. "resource" has no underscore of its own because the slash after the skipped
    // colon becomes one; "/assets/icons/demo.png" gives "source__assets_icons_demo_png", with two.
    std::string name = path[0] == ':' ? "resource" : "source_";
    for (const char* c = path + (path[0] == ':'); *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

// ---- the demo's bitmaps, as the program loads them --------------------------

struct DemoBitmap {
    const char* resource;
    int width, height;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DemoBitmap. Without it a failure would show the parameter as raw bytes.
void PrintTo(const DemoBitmap& d, std::ostream* os)
{
    *os << d.resource;
}

class DemoBitmaps : public testing::TestWithParam<DemoBitmap> {};

TEST_P(DemoBitmaps, AreFourBitAtTheirSizeInTheDemoColours)
{
    const DemoBitmap& d = GetParam();
    const QByteArray bytes = readAll(d.resource);
    ASSERT_FALSE(bytes.isEmpty()) << d.resource << " is not in the resource";
    // The header is read by hand because a decoded QImage no longer tells how the file stored its
    // pixels.
    const BmpInfo info = bmpInfo(bytes);
    ASSERT_TRUE(info.valid);
    EXPECT_EQ(info.bits, 4);
    EXPECT_EQ(info.compression, 0) << "must be uncompressed";
    EXPECT_EQ(info.width, d.width);
    EXPECT_EQ(info.height, d.height) << "bottom-up rows, positive height";

    const QImage image(d.resource);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(d.width, d.height));
    // qRgb gives opaque colours, so a pixel with any transparency fails here even if its red,
    // green and blue are in the set.
    const QSet<QRgb> allowed = {qRgb(0, 0, 0),     qRgb(255, 255, 255), qRgb(255, 0, 0),  qRgb(0, 255, 0),
                                qRgb(0, 255, 255), qRgb(255, 0, 255),   qRgb(255, 255, 0)};
    for (QRgb c : coloursOf(image))
        EXPECT_TRUE(allowed.contains(c)) << std::hex << c;
    for (QPoint corner :
         {QPoint(0, 0), QPoint(d.width - 1, 0), QPoint(0, d.height - 1), QPoint(d.width - 1, d.height - 1)})
        EXPECT_EQ(image.pixel(corner), qRgb(0, 0, 0)) << "black ground";
}

INSTANTIATE_TEST_SUITE_P(Resource, DemoBitmaps,
                         testing::Values(DemoBitmap{":/demo/image2.bmp", 37, 37},
                                         DemoBitmap{":/demo/image3.bmp", 43, 37},
                                         DemoBitmap{":/demo/image4.bmp", 42, 89},
                                         DemoBitmap{":/demo/image5.bmp", 58, 88}),
                         [](const auto& info) { return testName(info.param.resource); });

// ---- the window icons -------------------------------------------------------

class Icons : public testing::TestWithParam<const char*> {};

TEST_P(Icons, Are32By32InAtMostSixteenColours)
{
    // One list serves both places: a leading colon marks a resource path, used as it is, and
    // anything else is taken from the source tree.
    const QString path = QString(GetParam()).startsWith(':') ? GetParam() : Source + GetParam();
    const QByteArray bytes = readAll(path);
    ASSERT_FALSE(bytes.isEmpty()) << path.toStdString();
    // bmpInfo understands only bitmap headers, so the stored depth is checked for .bmp files
    // alone; a PNG is held to the colour count below.
    if (path.endsWith(".bmp")) {
        EXPECT_EQ(bmpInfo(bytes).bits, 4);
    }
    const QImage image = QImage::fromData(bytes);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(32, 32));
    EXPECT_LE(coloursOf(image).size(), 16);
}

INSTANTIATE_TEST_SUITE_P(Files, Icons,
                         testing::Values(":/icons/velora.bmp", ":/icons/demo.bmp", ":/icons/velora.png",
                                         ":/icons/demo.png", "/assets/icons/velora.png", "/assets/icons/demo.png"),
                         [](const auto& info) { return testName(info.param); });

// ---- the grids stay the source of the bitmaps -------------------------------

QStringList filesUnder(const QString& dir, const QStringList& patterns)
{
    // Paths are made relative to the directory so that lists from two trees can be compared.
    // QDirIterator promises no order, hence the sort.
    QStringList files;
    QDirIterator it(dir, patterns, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}

TEST(Bitmaps, EqualWhatTheGeneratorMakesFromTheGrids)
{
    SKIP_WITHOUT_TOOLS();
    // The directory and its contents vanish when this object goes out of scope, so the generated
    // files have to be read within the test.
    QTemporaryDir out;
    ASSERT_EQ(runTool(MAKE_BITMAPS, {Source + "/assets/src", out.path()}), 0);
    const QStringList made = filesUnder(out.path(), {"*.bmp", "*.png"});
    const QStringList committed = filesUnder(Source + "/assets", {"*.bmp", "*.png"});
    // The loop below walks only the generated names. This assertion is what catches a committed
    // file that the generator does not make, and it ensures that each name has a partner to
    // compare with.
    ASSERT_EQ(made, committed) << "every bitmap has its grid and no other";
    for (const QString& f : made) {
        SCOPED_TRACE(f.toStdString());
        const QByteArray fresh = readAll(out.filePath(f));
        const QByteArray kept = readAll(Source + "/assets/" + f);
        if (f.endsWith(".bmp"))
            EXPECT_TRUE(fresh == kept) << "regenerate: make_bitmaps assets/src assets";
        else  // PNG bytes depend on zlib; the pixels must not
            EXPECT_EQ(QImage::fromData(fresh).convertToFormat(QImage::Format_ARGB32),
                      QImage::fromData(kept).convertToFormat(QImage::Format_ARGB32));
    }
}

// ---- the sample data directory ----------------------------------------------

QString Q(std::string_view text)
{
    // A string_view need not end in a null character, so the length is passed along.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

struct Entry {
    QString name;
    QStringList values;  // one for each item, in the table's order

    // The index fits because readSample stores exactly one value for each entry of profile::Items,
    // in that order, before it keeps an Entry.
    const QString& operator[](std::string_view item) const
    {
        return values[static_cast<qsizetype>(profile::IndexOf(item))];
    }
};

// Moves to the next child element of the current element and says whether
// there was one. Anything but white space on the way is a stray node: the
// reader would make a row of it.
bool nextElement(QXmlStreamReader& r, bool* stray)
{
    // On true the reader stands on the child's start tag, and the caller must consume that child
    // up to its end tag before asking for a sibling; otherwise the child's own end tag is taken
    // for the parent's and the answer is false. False alone does not tell a normal end from a
    // stray node or a parse error: the caller looks at stray and hasError for that.
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement:
            return true;
        case QXmlStreamReader::EndElement:
        case QXmlStreamReader::EndDocument:
        case QXmlStreamReader::Invalid:
            return false;
        case QXmlStreamReader::Characters:
            // The continue belongs to the while loop, not to the switch: line breaks and
            // indentation between elements are skipped and the next token is read.
            if (r.isWhitespace())
                continue;
            *stray = true;
            return false;
        case QXmlStreamReader::StartDocument:
            continue;
        default:  // comment, processing instruction, DTD, entity reference
            *stray = true;
            return false;
        }
    }
    return false;
}

bool hasOnly(const QXmlStreamReader& r, std::string_view element, std::string_view attribute)
{
    // The count is tested before first() is called, which needs a non-empty list.
    return r.name() == Q(element) && r.attributes().size() == 1 && r.attributes().first().name() == Q(attribute);
}

// Reads sample/Velora.XML, failing on anything the program's reader would
// misread: other nodes beside the characters, another order of the children,
// a second attribute, child elements in the description.
std::vector<Entry> readSample(const QByteArray& xml, QString* error)
{
    // Walks the file once, forward only, in step with profile::Items. Success leaves the caller's
    // error string untouched, so an empty string is the sign of success; a failure returns no
    // entries, not even the good ones before it.
    std::vector<Entry> entries;
    QXmlStreamReader r(xml);
    bool stray = false;
    // A parse error also makes nextElement return false, where the reason passed in would mislead,
    // so the parser's own message takes precedence.
    auto fail = [&](const QString& why) {
        *error = QString("line %1: %2").arg(r.lineNumber()).arg(r.hasError() ? r.errorString() : why);
        return std::vector<Entry>();
    };
    if (!nextElement(r, &stray))
        return fail("no root element");
    while (nextElement(r, &stray)) {
        if (!hasOnly(r, profile::CharacterElement, profile::NameAttribute))
            return fail("expected <キャラクタ 名前=\"...\"> alone");
        Entry e;
        e.name = r.attributes().first().value().toString();
        // The table drives the reading: each turn demands the very next child, so two swapped or
        // missing elements fail at the first that does not match.
        for (const profile::Item& item : profile::Items) {
            const QString element = Q(item.element);
            // An item without an attribute carries its value as text. readElementText stops at the
            // element's end tag, as nextElement needs; a child element inside raises a reader
            // error, which the next nextElement call or the check after the loop reports.
            if (item.attribute.empty()) {
                if (!nextElement(r, &stray) || r.name() != element || !r.attributes().isEmpty())
                    return fail("expected <" + element + ">");
                e.values << r.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
                continue;
            }
            if (!nextElement(r, &stray) || !hasOnly(r, item.element, item.attribute))
                return fail(QString("expected <%1 %2=\"...\"/>").arg(element, Q(item.attribute)));
            e.values << r.attributes().first().value().toString();
            // The end tag must be the very next token, so even white space inside the element is
            // refused. Reading it also readies the reader for the next sibling.
            if (r.readNext() != QXmlStreamReader::EndElement)
                return fail(element + " must be empty");
        }
        // After the last item this call should meet the character's end tag. It both detects a
        // surplus child and moves the reader on, so that the outer loop looks for the next
        // character.
        if (nextElement(r, &stray))
            return fail("キャラクタ has more children than items");
        if (stray)
            break;
        entries.push_back(e);
    }
    // A stray node between two characters, or a parse error there, merely ends the loop as the
    // root's end tag would; this tells them apart.
    if (stray || r.hasError())
        return fail("a node other than an element");
    return entries;
}

TEST(SampleData, HasTheLayoutTheReaderNeeds)
{
    const QByteArray xml = readAll(Source + "/sample/Velora.XML");
    // Compared as bytes, so a byte order mark before the declaration or a CR LF after it fails.
    ASSERT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
    EXPECT_FALSE(xml.contains('&')) << "the reader resolves no references";
    QString error;
    const std::vector<Entry> entries = readSample(xml, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_GE(entries.size(), 40u) << "three pages in the thumbnail browser";
    EXPECT_LE(entries.size(), 201u) << "the catalogue holds 201";

    // the queries match rows by substring: no value may hold these names
    QStringList reserved = {Q(profile::CharacterElement), Q(profile::NameAttribute), "<", ">", "\""};
    for (const profile::Item& item : profile::Items)
        reserved << Q(item.element) << Q(item.attribute);
    // An item without an attribute added an empty word, and every string contains the empty
    // string, so leaving it in would fail every value.
    reserved.removeAll("");
    QSet<QString> names;
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name.toStdString());
        EXPECT_FALSE(names.contains(e.name)) << "names are unique";
        names.insert(e.name);
        for (const QString& value : e.values)
            EXPECT_FALSE(value.isEmpty()) << "every item shows something";
        // The name is held to the same rule as the values, as it stands in the markup too.
        const QStringList texts = QStringList(e.values) << e.name;
        for (const QString& value : texts)
            for (const QString& word : reserved)
                EXPECT_FALSE(value.contains(word)) << word.toStdString();
        // toInt gives 0 for text that is no number, which falls outside the range and fails as
        // well.
        const int year = e["登場年"].toInt();
        EXPECT_TRUE(year >= 1985 && year <= 2003) << e["登場年"].toStdString();
        // one line break after <説明> and one before </説明> are dropped
        // by the reader; anything else would show
        const QString& text = e["説明"];
        ASSERT_TRUE(text.startsWith('\n') && text.endsWith('\n'));
        // Takes off one line break at each end: "\nab\ncd\n" has 7 characters, mid(1, 5) is
        // "ab\ncd", and the split gives 2 lines. A text that is a single line break passes the
        // assertion above but yields one empty line, which fails the count.
        const QStringList lines = text.mid(1, text.size() - 2).split('\n');
        EXPECT_TRUE(lines.size() >= 2 && lines.size() <= 3) << lines.size() << " lines";
        for (const QString& line : lines)
            EXPECT_TRUE(!line.isEmpty() && !line.front().isSpace()) << "no indentation";

        const QString& path = e["ファイル"];
        // The path is relative to the sample directory. Format and size are asked for without
        // decoding the picture; a missing file has neither, so both checks fail.
        QImageReader picture(Source + "/sample/" + path);
        EXPECT_EQ(picture.format(), "jpeg") << path.toStdString();
        EXPECT_EQ(picture.size(), QSize(300, 300));
    }
}

// The average absolute difference of one colour channel, from 0 for equal pictures to 255.
double meanDifference(const QImage& a, const QImage& b)
{
    // Different sizes cannot be compared pixel by pixel, so they get the greatest possible mean,
    // which fails any sensible limit.
    if (a.size() != b.size())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int j = 0; j < x.height(); ++j)
        for (int i = 0; i < x.width(); ++i) {
            const QRgb p = x.pixel(i, j), q = y.pixel(i, j);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    // A 300 by 300 picture has 270,000 channel values, so a limit of 1.0 allows a summed
    // difference just below that. Two pictures that both fail to load have size 0 by 0 and give
    // 0/0, which is not a number and so is not below the limit either.
    return sum / (3.0 * x.width() * x.height());
}

TEST(SampleData, EqualsWhatTheGeneratorMakes)
{
    SKIP_WITHOUT_TOOLS();
    QTemporaryDir out;
    ASSERT_EQ(runTool(MAKE_SAMPLE, {out.path()}), 0);
    EXPECT_TRUE(readAll(out.filePath("Velora.XML")) == readAll(Source + "/sample/Velora.XML"))
        << "regenerate: make_sample sample";
    const QStringList made = filesUnder(out.filePath("pictures"), {"*"});
    // As with the bitmaps, equal lists come first because the loop follows only the generated
    // names.
    ASSERT_EQ(made, filesUnder(Source + "/sample/pictures", {"*"}));
    for (const QString& f : made) {
        SCOPED_TRACE(f.toStdString());
        // JPEG bytes may differ between codec builds; the faces must not
        EXPECT_LT(meanDifference(QImage(out.filePath("pictures/" + f)), QImage(Source + "/sample/pictures/" + f)), 1.0);
    }
}

// ---- the schema asks for the items the program reads -------------------------

// A character as a schema describes it: its element and name attribute, then each
// item as "element attribute", or "element" alone for its text.
struct Described {
    QString element, name;
    QStringList items;
};

// The item lists are compared in order, so a schema with the right items in another sequence is
// unequal.
bool operator==(const Described& a, const Described& b)
{
    return a.element == b.element && a.name == b.name && a.items == b.items;
}

void PrintTo(const Described& d, std::ostream* os)
{
    *os << (d.element + " " + d.name + ": " + d.items.join(", ")).toStdString();
}

// Sets the form that fromRng and fromRnc have to reproduce exactly: element and attribute joined
// by one space, or the element alone when the item has no attribute.
Described fromTheTable()
{
    Described d{Q(profile::CharacterElement), Q(profile::NameAttribute), {}};
    for (const profile::Item& item : profile::Items)
        d.items << (item.attribute.empty() ? Q(item.element) : Q(item.element) + " " + Q(item.attribute));
    return d;
}

// Each <define> holds one element; Character's holds the name and a <ref> to each item.
Described fromRng(const QByteArray& xml)
{
    Described character;
    QStringList refs;
    QMap<QString, QString> defined;
    QString define;
    // atEnd is also true after a parse error, so a malformed schema yields whatever was gathered
    // up to there; a missing file yields an empty description, which does not equal the table's.
    for (QXmlStreamReader r(xml); !r.atEnd();) {
        if (r.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString name = r.attributes().value("name").toString();
        // The define seen last decides where a name goes. Within Character, the element and
        // attribute names fill the two fields and any other tag's name is appended to refs through
        // the reference emplace_back returns. Within another define, the element's name and then
        // the attribute's are joined by a space, giving "element attribute".
        if (r.name() == QString("define"))
            define = name;
        else if (define == "Character")
            (r.name() == QString("element")     ? character.element
             : r.name() == QString("attribute") ? character.name
                                                : refs.emplace_back()) = name;
        else if (!define.isEmpty() && (r.name() == QString("element") || r.name() == QString("attribute")))
            defined[define] += (defined[define].isEmpty() ? "" : " ") + name;
    }
    // Tags without a name attribute, such as a text pattern inside Character, left empty entries.
    refs.removeAll("");
    // Resolved only now, because a define may stand after the Character that refers to it. A
    // reference without one becomes a text that matches no item and names the culprit in the
    // failure.
    for (const QString& ref : refs)
        character.items << defined.value(ref, "no define " + ref);
    return character;
}

// One definition a line, as velora.rnc is written.
Described fromRnc(const QString& rnc)
{
    Described character;
    // MultilineOption lets ^ and $ match at each line, so one definition is found anywhere in the
    // file. The third group takes the whole list of references, as in ", A, B", which the split
    // below turns into "A" and "B".
    const QRegularExpression head(R"(^Character = element (\S+) \{ attribute (\S+) \{ text \}((?:, \w+)*) \}$)",
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch found = head.match(rnc);
    if (!found.hasMatch())
        return character;
    character.element = found.captured(1);
    character.name = found.captured(2);
    for (const QString& ref : found.captured(3).split(", ", Qt::SkipEmptyParts)) {
        // The reference can go into the pattern unescaped because the first expression admits only
        // \w characters in it.
        const QRegularExpression item("^" + ref +
                                          R"( = element (\S+) \{ (?:attribute (\S+) \{ text \}, empty|text) \}$)",
                                      QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = item.match(rnc);
        // The second group is empty when the definition took the plain text branch: "A = element x
        // { text }" gives "x", while "A = element x { attribute y { text }, empty }" gives "x y".
        character.items << (!m.hasMatch()             ? "no definition " + ref
                            : m.captured(2).isEmpty() ? m.captured(1)
                                                      : m.captured(1) + " " + m.captured(2));
    }
    return character;
}

TEST(Schema, AsksForTheItemsTheProgramReadsInItsOrder)
{
    EXPECT_EQ(fromRng(readAll(Source + "/schema/velora.rng")), fromTheTable()) << "schema/velora.rng";
    EXPECT_EQ(fromRnc(QString::fromUtf8(readAll(Source + "/schema/velora.rnc"))), fromTheTable())
        << "schema/velora.rnc";
}

// ---- the opening jingle -----------------------------------------------------

struct Wav {
    // Stays false, with no samples, when readWav cannot make sense of the file.
    bool pcm16mono22k = false;
    std::vector<int16_t> samples;
};

Wav readWav(const QByteArray& b)
{
    Wav w;
    // Accepts only the plain layout, with the format chunk first and the data chunk at offset 36.
    // A sound with another chunk between them is valid WAV but is refused here.
    if (b.size() < 44 || !b.startsWith("RIFF") || b.mid(8, 8) != "WAVEfmt " || b.mid(36, 4) != "data")
        return w;
    w.pcm16mono22k = le(b, 20, 2) == 1 && le(b, 22, 2) == 1 && le(b, 24, 4) == 22050 && le(b, 34, 2) == 16;
    const uint32_t size = le(b, 40, 4);
    // The length is the file's own claim, so it is held against the bytes present before the loop
    // trusts it: a 144-byte file may claim at most 100, which are 50 samples. The size test above
    // keeps the subtraction from going negative.
    if (size > static_cast<uint32_t>(b.size() - 44))
        return Wav();
    // Testing i + 1 leaves out an odd last byte, and avoids the wrap that size - 1 would have at
    // 0. The cast to int16_t restores the sign: 0xFFFF becomes -1.
    for (uint32_t i = 0; i + 1 < size; i += 2)
        w.samples.push_back(static_cast<int16_t>(le(b, 44 + i, 2)));
    return w;
}

TEST(Jingle, IsAShortCleanPcmSound)
{
    const Wav w = readWav(readAll(Source + "/sample/MVDEMO.WAV"));
    ASSERT_TRUE(w.pcm16mono22k) << "22050 Hz, 16-bit, mono PCM";
    // One channel, so samples divided by the rate are seconds; the range below means 44,100 to
    // 66,150 samples.
    const double seconds = w.samples.size() / 22050.0;
    EXPECT_TRUE(seconds >= 2.0 && seconds <= 3.0) << seconds;
    // Kept as int because the lowest sample, -32768, has no positive counterpart in 16 bits; here
    // it counts as 32768 and fails the clipping check.
    int peak = 0;
    for (int16_t s : w.samples)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 8000) << "audible";
    EXPECT_LT(peak, 32767) << "never clips";
    EXPECT_LE(std::abs(w.samples.front()), 64) << "starts without a click";
    EXPECT_LE(std::abs(w.samples.back()), 64) << "ends without a click";
}

TEST(Jingle, EqualsWhatTheGeneratorMakes)
{
    SKIP_WITHOUT_TOOLS();
    QTemporaryDir out;
    ASSERT_EQ(runTool(MAKE_JINGLE, {out.filePath("MVDEMO.WAV")}), 0);
    const Wav fresh = readWav(readAll(out.filePath("MVDEMO.WAV")));
    const Wav kept = readWav(readAll(Source + "/sample/MVDEMO.WAV"));
    // Must hold before the loop, which uses one index for both sounds.
    ASSERT_EQ(fresh.samples.size(), kept.samples.size()) << "regenerate: make_jingle sample/MVDEMO.WAV";
    // floating point may round differently between builds: allow a step or two
    int worst = 0;
    // The samples are promoted to int before the subtraction, so even opposite extremes, 65,535
    // apart, do not overflow.
    for (size_t i = 0; i < kept.samples.size(); ++i)
        worst = std::max(worst, std::abs(fresh.samples[i] - kept.samples[i]));
    EXPECT_LE(worst, 2);
}

}  // namespace
