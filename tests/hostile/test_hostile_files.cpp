// Data files made to hurt, through the whole program: the catalogue built at
// start, then the profile of the first and the last name it lists. Each file is
// refused with the file-open message (and the program ends), or read to a sane
// result: values as written, nothing expanded, nothing of another file, within
// bounded memory.
#include "program/Form1.h"
#include "program/VELORA1.h"
#include "tests/support/TestSupport.h"
#include "tools/DataFileBuilder.h"

#include <QTest>

#include <unistd.h>

#include <cstdio>

using testsupport::Session;

namespace {

// What secret.dtd gives, and what no name, item or label may ever show.
const std::string Secret = "SECRET-4b1e7f0a";

// A data file, and what reading it must give.
struct Fixture {
    std::string file;
    std::vector<std::string> names;    // the catalogue, in file order
    std::vector<std::string> profile;  // game, year, description of the first name, if checked
};

enum class Outcome { Refused, Read, RefusedOrRead };

struct Case {
    const char* id;
    Outcome outcome;
    long peakMegabytes;  // bound on the growth of resident memory
    Fixture (*make)();
    const char* reason = nullptr;  // what the message's detail must say, if refused
};

using datafile::Repeat;

// One character to a line, with a picture that loads.
std::string Character(const std::string& name, const std::string& description = "d", const std::string& game = "g")
{
    return datafile::Write(datafile::Standard(name, "p.png", game, "1999", description), {.indented = false});
}

std::string Document(const std::string& body, const std::string& doctype = "")
{
    return datafile::Write({.doctype = doctype, .body = body});
}

const std::string Nested = datafile::Nested(100000, "deep");

// About 50 MB, in pieces the way it comes.
constexpr std::size_t FiftyMegabytes = 50u << 20;

const Case Cases[] = {
    {"billion laughs in a name", Outcome::RefusedOrRead, 64,
     [] {
         return Fixture{Document(Character("&l9;"), datafile::Laughs()), {"&l9;"}, {}};
     }},
    {"billion laughs in a description", Outcome::RefusedOrRead, 64,
     [] {
         return Fixture{Document(Character("A", "&l9;"), datafile::Laughs()), {"A"}, {"g", "1999", "&l9;"}};
     }},
    {"billion laughs among the characters", Outcome::RefusedOrRead, 64,
     [] {
         return Fixture{Document(Character("A") + "&l9;" + Character("B"), datafile::Laughs()), {"A", "B"}, {}};
     }},
    {"quadratic blow-up in a description", Outcome::RefusedOrRead, 64,
     [] {
         const std::string uses = datafile::QuadraticUses();
         return Fixture{Document(Character("A", uses), datafile::Quadratic()), {"A"}, {"g", "1999", uses}};
     }},
    {"quadratic blow-up in a name", Outcome::RefusedOrRead, 64,
     [] {
         const std::string uses = datafile::QuadraticUses();
         return Fixture{Document(Character(uses), datafile::Quadratic()), {uses}, {}};
     }},

    // A data file from anywhere must not read the user's files. External entities and
    // XInclude are the reader tests'; here, a default the external DTD would give.
    {"external DTD giving a default name", Outcome::RefusedOrRead, 64,
     [] {
         const datafile::Character unnamed{std::nullopt, {datafile::Item("ファイル", "p.png")}};
         return Fixture{
             Document(datafile::Write(unnamed, {.indented = false}), datafile::ExternalSubset("secret.dtd")), {}, {}};
     }},

    {"100,000 levels of nesting in a description", Outcome::RefusedOrRead, 64,
     [] {
         return Fixture{Document(Character("A", Nested)), {"A"}, {}};
     }},
    {"100,000 levels of nesting among the characters", Outcome::RefusedOrRead, 64,
     [] {
         return Fixture{Document(Character("A") + Nested), {"A"}, {}};
     }},

    {"50 MB of characters", Outcome::RefusedOrRead, 200,
     [] {
         std::string body;
         std::vector<std::string> names;
         for (int i = 0; body.size() < FiftyMegabytes; ++i) {
             const std::string name = "c" + std::to_string(i);
             body += Character(name);
             if (names.size() < std::size_t(VELORA1::CatalogueLast) + 1)
                 names.push_back(name);
         }
         return Fixture{Document(body), names, {"g", "1999", "d"}};
     }},
    // Read whole, the file is held about twice over (its bytes and its rows; a
    // file this large is not kept for the next load) while the catalogue is
    // built and two profiles are shown: 100 MB. Rows under malloc's mapping
    // threshold: the heap is handed back when they are released.
    {"50 MB in 201 long descriptions", Outcome::Read, 240,
     [] {
         const std::string description = Repeat("長い説明の一行です。\r\n", FiftyMegabytes / 201 / 32);
         std::string body;
         std::vector<std::string> names;
         for (int i = 0; i <= VELORA1::CatalogueLast; ++i) {
             names.push_back("c" + std::to_string(i));
             body += Character(names.back(), "\r\n" + description + "\r\n");
         }
         return Fixture{Document(body), names, {"g", "1999", description}};
     }},
    // Ten 5 MB descriptions: each row is a block of its own, mapped from the system.
    {"50 MB in 10 descriptions of 5 MB", Outcome::Read, 240,
     [] {
         const std::string description = Repeat("長い説明の一行です。\r\n", FiftyMegabytes / 10 / 32);
         std::string body;
         std::vector<std::string> names;
         for (int i = 0; i < 10; ++i) {
             names.push_back("c" + std::to_string(i));
             body += Character(names.back(), "\r\n" + description + "\r\n");
         }
         return Fixture{Document(body), names, {"g", "1999", description}};
     }},
    {"50 MB in one description", Outcome::Refused, 200,
     [] {
         const std::string description = std::string(FiftyMegabytes, 'x');
         return Fixture{Document(Character("A", description)), {"A"}, {"g", "1999", description}};
     },
     "a text passes 10000000 bytes here, the XML parser's limit"},

    // Not well-formed: the file-open message.
    {"NUL in a name", Outcome::Refused, 64,
     [] {
         return Fixture{Document(Character(std::string("A\0B", 3))), {}, {}};
     }},
    {"NUL in a description", Outcome::Refused, 64,
     [] {
         return Fixture{Document(Character("A", std::string("d\0d", 3))), {}, {}};
     }},
    {"NUL between characters", Outcome::Refused, 64,
     [] {
         return Fixture{Document(Character("A") + '\0' + Character("B")), {}, {}};
     }},
    // libxml2 takes a NUL byte for the end of the input: what follows is never read.
    {"NUL after the root element", Outcome::RefusedOrRead, 64,
     [] {
         return Fixture{Document(Character("A")) + std::string(16, '\0') + Character("X"), {"A"}, {"g", "1999", "d"}};
     }},
    {"byte FF in UTF-8", Outcome::Refused, 64,
     [] {
         return Fixture{Document(Character("A\xff")), {}, {}};
     }},
    {"overlong UTF-8 for '<'", Outcome::Refused, 64,
     [] {
         return Fixture{Document(Character("A", "\xc0\xbc"
                                                "b")),
                        {},
                        {}};
     }},
    {"UTF-8 of a lone surrogate", Outcome::Refused, 64,
     [] {
         return Fixture{Document(Character("\xed\xa0\x80")), {}, {}};
     }},
    {"UTF-8 cut inside a character", Outcome::Refused, 64,
     [] {
         return Fixture{Document(Character("\xe3\x81")), {}, {}};
     }},
    {"Shift_JIS lead byte without its trail", Outcome::Refused, 64,
     [] {
         const std::string head = datafile::Declaration("Shift_JIS") + "\r\n";
         return Fixture{head + "<a><\x83\x4c\x83\x83\x83\x89\x83\x4e\x83\x5e \x96\xbc\x91\x4f=\"\x82\"/></a>", {}, {}};
     }},
    {"EUC-JP byte pair outside the table", Outcome::Refused, 64,
     [] {
         return Fixture{datafile::Declaration("EUC-JP") + "\r\n<a>\xa4\x20\x8e\xff</a>", {}, {}};
     }},
    {"UTF-16 with a lone surrogate", Outcome::Refused, 64,
     [] {
         const std::u16string text = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a b=\"\xd800\"/>";
         std::string bytes = "\xff\xfe";
         for (char16_t c : text)
             bytes += {char(c & 0xff), char(c >> 8)};
         return Fixture{bytes, {}, {}};
     }},
    {"an encoding nobody knows", Outcome::Refused, 64,
     [] {
         return Fixture{
             datafile::Write({.declaration = datafile::Declaration("x-velora-9"), .body = Character("A")}), {}, {}};
     }},

    // Long but well-formed: read exactly.
    {"a 100,000-character name", Outcome::Read, 64,
     [] {
         const std::string name = Repeat("名", 100000);
         return Fixture{Document(Character(name) + Character("B")), {name, "B"}, {"g", "1999", "d"}};
     }},
    {"a description of a megabyte", Outcome::Read, 64,
     [] {
         const std::string description = Repeat("説明\r\n", 1u << 20 >> 3);
         return Fixture{Document(Character("A", "\r\n" + description + "\r\n") + Character("B")),
                        {"A", "B"},
                        {"g", "1999", description}};
     }},
};

// Peak resident memory from here on: the kernel's high-water mark is reset
// first, so that each case is measured alone. Where it cannot be reset the
// growth over the earlier peak is measured, which can only be smaller.
class PeakMemory {
public:
    PeakMemory()
    {
        if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f);
            std::fclose(f);
        }
        start_ = testsupport::PeakResidentKilobytes();
    }
    long GrowthMegabytes() const { return (testsupport::PeakResidentKilobytes() - start_) / 1024; }

private:
    long start_;
};

// What a load may leave resident once it is over: the texts on show (a 5 MB
// description is held as UTF-8 and as Qt's UTF-16) and the allocator's slack.
// Keeping a large file's table, or its freed rows in the heap, left 60-160 MB.
constexpr long LeftMegabytes = 16;

// Resident memory now.
long ResidentMegabytes()
{
    long size = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE) / (1 << 20);
}

bool IsUtf8(const std::string& text)
{
    return QString::fromUtf8(text).toUtf8().toStdString() == text;
}

// What the user can see of the data file: the catalogue, the list, the labels.
std::vector<std::string> Shown()
{
    std::vector<std::string> texts(VELORA1::CharacterNames.begin(), VELORA1::CharacterNames.end());
    texts.insert(texts.end(), VELORA1::PictureFiles.begin(), VELORA1::PictureFiles.end());
    Form1Window& form = Form1.Get();
    for (int i = 0; i < form.Combo1.count(); ++i)
        texts.push_back(form.Combo1.itemText(i).toStdString());
    for (const toolkit::Label* label : {&form.Label1, &form.Label2, &form.Label3, &form.Label4})
        texts.insert(texts.end(), {label->Caption(), label->text().toStdString()});
    return texts;
}

}  // namespace

class TestHostileFiles : public QObject {
    Q_OBJECT

private slots:
    void dataFile_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(Cases)); ++i)
            QTest::newRow(Cases[i].id) << i;
    }

    void dataFile()
    {
        QFETCH(int, index);
        const Case& c = Cases[index];
        Session session;
        session.Write("secret.dtd", "<!ATTLIST キャラクタ 名前 CDATA \"" + Secret + "\">");
        testsupport::WritePicture(session.Dir() + "/p.png", 8, 8, 0x336699);
        Fixture fixture = c.make();
        session.Write(VELORA1::DataFile, fixture.file);
        const std::size_t fileSize = fixture.file.size();
        std::string().swap(fixture.file);  // its memory is not the program's

        const long residentBefore = ResidentMegabytes();
        const PeakMemory peak;
        VELORA1::LoadCatalogue();
        if (session.endStatus) {
            QVERIFY2(c.outcome != Outcome::Read, "a well-formed file within the limits was refused");
            QCOMPARE(*session.endStatus, 1);
            QCOMPARE(session.messages.size(), std::size_t(1));
            QCOMPARE(session.messages[0].text, "\"Velora.XML\"\xE2\x80\xA6"
                                               "File Open Error.");
            QCOMPARE(session.messages[0].style, 48);
            QCOMPARE(session.messages[0].title, std::string("MV-XMLParser"));
            QCOMPARE(VELORA1::CharacterNames[0], std::string());
            if (c.reason)
                QVERIFY2(session.messages[0].detail.find(c.reason) != std::string::npos,
                         session.messages[0].detail.c_str());
        } else {
            QVERIFY2(c.outcome != Outcome::Refused, "a file that is not well-formed was read");
            QVERIFY(session.messages.empty());
            const std::vector<std::string> listed(VELORA1::CharacterNames.begin(),
                                                  VELORA1::CharacterNames.begin() + VELORA1::LastCharacter + 1);
            QVERIFY2(listed == fixture.names, "the names as written, in file order");
            QCOMPARE(Form1->Combo1.count(), int(listed.size()));

            // The first name's profile, then the last one's.
            for (std::size_t i : {std::size_t(0), fixture.names.size() - 1}) {
                if (i >= fixture.names.size())
                    break;
                VELORA1::SelectedName = fixture.names[i];
                VELORA1::ShowCharacter();
                QVERIFY2(!session.endStatus && session.messages.empty(), "read once, refused the next time");
                QCOMPARE(Form1->Label1.Caption(), fixture.names[i]);
                if (i == 0 && !fixture.profile.empty()) {
                    QCOMPARE(Form1->Label2.Caption(), fixture.profile[0]);
                    QCOMPARE(Form1->Label3.Caption(), fixture.profile[1]);
                    QVERIFY2(Form1->Label4.Caption() == fixture.profile[2], "the description as written");
                    QVERIFY(!Form1->Image1.GetPicture().isNull());
                }
            }
            for (const std::string& text : Shown()) {
                QVERIFY2(text.find(Secret) == std::string::npos, "a local file's content is shown");
                QVERIFY2(text.size() <= fileSize, "something was expanded beyond the file's size");
                QVERIFY2(IsUtf8(text), "text that is not UTF-8");
            }
        }
        // Idle, as the window is between choices: the rows of the last are let go.
        QCoreApplication::processEvents();
        const long grown = peak.GrowthMegabytes();
        const long left = ResidentMegabytes() - residentBefore;
        qInfo("%s: %s, peak memory +%ld MB, resident after %+ld MB", c.id, session.endStatus ? "refused" : "read",
              grown, left);
#if !defined(__SANITIZE_ADDRESS__)
        // (AddressSanitizer keeps freed memory in quarantine: only plain builds judge memory.)
        QVERIFY2(grown < c.peakMegabytes, "memory beyond the bound");
        QVERIFY2(left <= LeftMegabytes, "memory kept after the load");
#endif
    }
};

QTEST_MAIN(TestHostileFiles)
#include "test_hostile_files.moc"
