// The catalogue built at start and the profile shown for a chosen name.
#include "program/Form1.h"
#include "program/Form3.h"
#include "program/Profile.h"
#include "program/VELORA1.h"
#include "tests/support/TestSupport.h"
#include "tools/DataFileBuilder.h"

#include <QTest>

using testsupport::Character;
using testsupport::DataFile;
using testsupport::Session;

namespace {

// Every field carries its index, so a caller can work out what entry i must hold: entry 7 is 名7
// with p7.png. fileOrderAndBounds relies on that pattern. Years repeat after twenty entries, so
// entries 0 and 20 both get 1980. Zero gives an empty vector.
std::vector<Character> Numbered(int n)
{
    std::vector<Character> characters;
    for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        characters.push_back({"名" + k, "p" + k + ".png", "ゲーム" + k, std::to_string(1980 + i % 20), "説明" + k});
    }
    return characters;
}

// Takes the items in the order the list holds them, which is its sorted order and not the file's.
QStringList ListItems()
{
    QStringList items;
    for (int i = 0; i < Form1->Combo1.count(); ++i)
        items << Form1->Combo1.itemText(i);
    return items;
}

// A copy of what the main window shows at one moment, so a later profile does not alter it.
struct Profile {
    std::string name, game, year, description;
    QSize picture;
};

// The braces fill Profile by position, so the labels must follow its member order: Label1 name,
// Label2 game, Label3 year, Label4 description. Two swapped here would still compile, since all
// four are strings.
Profile Shown()
{
    Form1Window& f = Form1.Get();
    return {f.Label1.Caption(), f.Label2.Caption(), f.Label3.Caption(), f.Label4.Caption(),
            f.Image1.GetPicture().size()};
}

// ShowCharacter takes no argument but reads the global SelectedName, so the name has to be set
// first. The catalogue need not be loaded: several tests call this straight after writing the
// file.
void Show(const std::string& name)
{
    VELORA1::SelectedName = name;
    VELORA1::ShowCharacter();
}

}  // namespace

// Each test writes its own Velora.XML through a Session, then drives the program by its VELORA1
// functions or by the list, and reads the result from the globals and from Form1's controls.
class TestCatalogue : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and after each data row, so the catalogue and
    // windows of one row do not reach the next.
    void cleanup() { VELORA1::Reset(); }

    // 201 entries take indexes 0 to 200. The 230 row goes past that limit and expects the surplus
    // to be dropped without ending the program.
    void fileOrderAndBounds_data()
    {
        QTest::addColumn<int>("characters");
        QTest::addColumn<int>("listed");
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("three pages") << 45 << 45;
        QTest::newRow("full") << 201 << 201;
        QTest::newRow("more than fit: the first 201 in file order") << 230 << 201;
    }
    void fileOrderAndBounds()
    {
        QFETCH(int, characters);
        QFETCH(int, listed);
        Session session;
        session.Write("Velora.XML", DataFile(Numbered(characters)));
        VELORA1::LoadCatalogue();
        QVERIFY(!session.endStatus);
        // LastCharacter is an index, not a count: 45 listed characters give 44.
        QCOMPARE(VELORA1::LastCharacter, listed - 1);
        // The loop runs over the whole arrays and not just the filled part. With one character,
        // entry 0 holds 名0 and p0.png, and the entries after it must be empty strings.
        for (int i = 0; i <= VELORA1::CatalogueLast; ++i) {
            const bool filled = i < listed;
            QCOMPARE(VELORA1::CharacterNames[i], filled ? "名" + std::to_string(i) : std::string());
            QCOMPARE(VELORA1::PictureFiles[i], filled ? "p" + std::to_string(i) + ".png" : std::string());
        }
        QCOMPARE(Form1->Combo1.count(), listed);
        // Filling the list must neither choose a name nor bring the main window up.
        QCOMPARE(Form1->Combo1.currentIndex(), -1);
        QVERIFY(!Form1->isVisible());
    }

    // Each row gives the content of the root element, then the names and pictures expected at the
    // same positions. They pin how the reader pairs a name with the next picture it meets, even
    // across element borders.
    void irregularFiles_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("pictures");
        QTest::newRow("equal names are two entries")
            << "<キャラクタ 名前=\"ミク\"><データ ファイル=\"a\"/></キャラクタ>"
               "<キャラクタ 名前=\"ミク\"><データ ファイル=\"b\"/></キャラクタ>"
            << QStringList{"ミク", "ミク"} << QStringList{"a", "b"};
        // The search for A's picture runs on into B and takes b. The search for the next name goes
        // on from there, so B is passed over and C follows with its own c.
        QTest::newRow("a middle one without picture takes the next one's, which is skipped")
            << "<キャラクタ 名前=\"A\"><データ ゲーム=\"g\"/></キャラクタ>"
               "<キャラクタ 名前=\"B\"><データ ファイル=\"b\"/></キャラクタ>"
               "<キャラクタ 名前=\"C\"><データ ファイル=\"c\"/></キャラクタ>"
            << QStringList{"A", "C"} << QStringList{"b", "c"};
        // Nothing follows B to borrow a picture from, so its entry stays empty, but the name is
        // still kept.
        QTest::newRow("the last one without picture") << "<キャラクタ 名前=\"A\"><データ ファイル=\"a\"/></キャラクタ>"
                                                         "<キャラクタ 名前=\"B\"><データ ゲーム=\"g\"/></キャラクタ>"
                                                      << QStringList{"A", "B"} << QStringList{"a", ""};
        // The text inside the XML comment is met first and counts as A's picture. Its value never
        // closes, so the result is empty, and the real a after it is not used instead.
        QTest::newRow("a value without its closing quote is empty")
            << "<キャラクタ 名前=\"A\"><!-- データ ファイル= \" --><データ ファイル=\"a\"/></キャラクタ>"
               "<キャラクタ 名前=\"B\"><データ ファイル=\"b\"/></キャラクタ>"
            << QStringList{"A", "B"} << QStringList{"", "b"};
        QTest::newRow("no character at all") << "" << QStringList{} << QStringList{};
        QTest::newRow("only a comment") << "<!-- nothing -->" << QStringList{} << QStringList{};
        QTest::newRow("a comment after the last")
            << "<キャラクタ 名前=\"A\"><データ ファイル=\"a\"/></キャラクタ><!-- end -->" << QStringList{"A"}
            << QStringList{"a"};
    }
    void irregularFiles()
    {
        QFETCH(QString, body);
        QFETCH(QStringList, names);
        QFETCH(QStringList, pictures);
        Session session;
        session.Write("Velora.XML", "<名鑑>" + body.toStdString() + "</名鑑>");
        VELORA1::LoadCatalogue();
        QVERIFY(!session.endStatus);
        // With no character this expects -1, so the loop below does not run and both lists stay
        // empty, as the rows ask.
        QCOMPARE(VELORA1::LastCharacter, names.size() - 1);
        QStringList gotNames, gotPictures;
        for (int i = 0; i <= VELORA1::LastCharacter; ++i) {
            gotNames << QString::fromStdString(VELORA1::CharacterNames[i]);
            gotPictures << QString::fromStdString(VELORA1::PictureFiles[i]);
        }
        QCOMPARE(gotNames, names);
        QCOMPARE(gotPictures, pictures);
        QCOMPARE(ListItems().size(), names.size());
    }

    // A null string stands for no file at all. An empty but non-null one would mean a file with
    // nothing in it, which is why the test asks isNull and not isEmpty.
    void unreadableFileEnds_data()
    {
        QTest::addColumn<QString>("content");
        QTest::newRow("missing") << QString();
        QTest::newRow("not well-formed") << "<名鑑><キャラクタ 名前=\"A\"></名鑑>";
    }
    void unreadableFileEnds()
    {
        QFETCH(QString, content);
        Session session;
        if (!content.isNull())
            session.Write("Velora.XML", content.toStdString());
        VELORA1::LoadCatalogue();
        // A failed QCOMPARE leaves the function, so messages[0] is only read once there is known
        // to be a message.
        QCOMPARE(session.messages.size(), size_t(1));
        QCOMPARE(session.messages[0].text, std::string("\"Velora.XML\"…File Open Error."));
        QCOMPARE(session.messages[0].style, 48);
        QCOMPARE(session.messages[0].title, std::string("MV-XMLParser"));
        QVERIFY(session.endStatus.has_value());
        QVERIFY(*session.endStatus != 0);
        // Loaded is asked first, so the form is not touched through Form1 when it was never
        // loaded.
        QVERIFY(!Form1.Loaded() || !Form1->isVisible());
    }

    // The values sit in separate elements, one attribute each. In the description the line breaks
    // next to the tags go, while the indent of the second line stays. Caption holds CR LF between
    // lines, but the text given to the label holds a bare LF.
    void profile()
    {
        Session session;
        testsupport::WritePicture(session.Dir() + "/a.png", 30, 20, 0xff0000);
        session.Write("Velora.XML",
                      "<名鑑><キャラクタ 名前=\"あかり\">\n<データ ファイル=\"a.png\"/>\n<データ ゲーム=\"星の海\"/>\n"
                      "<データ 登場年=\"1996\"/>\n<説明>\n一行目\n  二行目\n</説明>\n</キャラクタ></名鑑>");
        Show("あかり");
        const Profile p = Shown();
        QCOMPARE(p.name, std::string("あかり"));
        QCOMPARE(p.game, std::string("星の海"));
        QCOMPARE(p.year, std::string("1996"));
        QCOMPARE(p.description, std::string("一行目\r\n  二行目"));
        QCOMPARE(p.picture, QSize(30, 20));
        QCOMPARE(Form1->Label4.text(), QString("一行目\n  二行目"));
    }

    // Every item of the table shows in the control the table names, and only there.
    void eachItemShowsInItsControl()
    {
        Session session;
        testsupport::WritePicture(session.Dir() + "/a.png", 30, 20, 0xff0000);
        std::vector<std::pair<std::string_view, std::string>> values;
        // Each value contains its item's own name, so two items shown in each other's controls
        // make wrong pairs and do not pass unnoticed.
        for (const profile::Item& item : profile::Items)
            values.emplace_back(item.Name(), "値" + std::string(item.Name()));
        // The picture item needs the path of a real file, since its control shows an image and not
        // the text.
        values[profile::Picture].second = "a.png";
        session.Write("Velora.XML", datafile::File({datafile::Standard("A", values)}));
        Form1Window& form = Form1.Get();
        for (const profile::Item& item : profile::Items)
            QVERIFY2(form.findChild<QWidget*>(QString::fromUtf8(item.control.data(), qsizetype(item.control.size()))),
                     "the main window has no control for an item");
        Show("A");
        QCOMPARE(form.Image1.GetPicture().size(), QSize(30, 20));
        QStringList shown;
        // All the labels are searched, not just those the table names, so a value that also turned
        // up in a second label would add an entry and fail the comparison.
        for (const toolkit::Label* label : form.findChildren<toolkit::Label*>()) {
            const std::string& caption = label->Caption();
            if (caption.starts_with("値"))
                shown << label->objectName() + "=" + QString::fromStdString(caption);
        }
        QStringList expected;
        for (const profile::Item& item : profile::Items)
            if (&item != &profile::Items[profile::Picture])
                expected << QString::fromUtf8(item.control.data(), qsizetype(item.control.size())) + "=値" +
                                QString::fromUtf8(item.Name().data(), qsizetype(item.Name().size()));
        // The order of the child widgets need not be the table's order, so both sides are sorted
        // before they are compared.
        shown.sort();
        expected.sort();
        QCOMPARE(shown, expected);
    }

    // The list has two entries, but a profile is looked up by name alone, so either pick ends at
    // the first record in the file.
    void equalNamesShowTheFirst()
    {
        Session session;
        session.Write("Velora.XML", DataFile({{"同名", "", "最初", "1990", ""}, {"同名", "", "二番目", "1991", ""}}));
        VELORA1::LoadCatalogue();
        for (int pick = 0; pick < 2; ++pick) {
            Form1->Combo1.setCurrentIndex(pick);
            Form1->Combo1_Click();
            QCOMPARE(Shown().game, std::string("最初"));
        }
    }

    // Escaped text is listed, found again and shown as its characters, the picture
    // path included.
    void escapedTextIsListedAndFound()
    {
        Session session;
        testsupport::WritePicture(session.Dir() + "/R&B.png", 4, 3, 0x336699);
        // References are decoded: &#x30B8; becomes ジ and &#49;999 becomes 1999. Inside CDATA the
        // text stays as written, so &amp; survives there while the one after it turns into a plain
        // ampersand.
        session.Write("Velora.XML", DataFile({{"Tom &amp; &#x30B8;ェリー", "R&amp;B.png", "&lt;対&gt;", "&#49;999",
                                               "<![CDATA[a &amp; b]]> &amp; c"}}));
        VELORA1::LoadCatalogue();
        QCOMPARE(ListItems(), QStringList{QString::fromUtf8("Tom & ジェリー")});
        Form1->Combo1.setCurrentIndex(0);
        Form1->Combo1_Click();
        const Profile shown = Shown();
        QCOMPARE(shown.name, std::string("Tom & ジェリー"));
        QCOMPARE(shown.game, std::string("<対>"));
        QCOMPARE(shown.year, std::string("1999"));
        QCOMPARE(shown.description, std::string("a &amp; b & c"));
        QCOMPARE(shown.picture, QSize(4, 3));
    }

    // 旧 and 新 take the same number of bytes, so the file keeps its size and only its content tells
    // the change. The catalogue is not loaded again between the two.
    void changedFileShowsTheChange()
    {
        Session session;
        session.Write("Velora.XML", DataFile({{"A", "", "旧", "1990", ""}}));
        VELORA1::LoadCatalogue();
        Show("A");
        QCOMPARE(Shown().game, std::string("旧"));
        session.Write("Velora.XML", DataFile({{"A", "", "新", "1990", ""}}));
        Show("A");
        QCOMPARE(Shown().game, std::string("新"));
    }

    void pictureGoesWithEachProfile_data()
    {
        QTest::addColumn<QString>("second");
        QTest::newRow("empty path") << "";
        QTest::newRow("no such file") << "missing.png";
        QTest::newRow("not a picture") << "Velora.XML";
        QTest::newRow("a directory") << ".";
        // None of these reaches the file a.png, nor anything but a file.
        QTest::newRow("a Windows drive") << "C:\\a.png";
        QTest::newRow("a Windows network share") << "\\\\host\\share\\a.png";
        QTest::newRow("one of the program's own resources") << ":/icons/velora.bmp";
        QTest::newRow("an endless device") << "/dev/zero";
    }
    // A is shown first so that there is a picture to clear. B's game must still appear, which
    // proves that a bad picture path does not stop the rest of the profile.
    void pictureGoesWithEachProfile()
    {
        QFETCH(QString, second);
        Session session;
        testsupport::WritePicture(session.Dir() + "/a.png", 8, 8, 0x00ff00);
        session.Write("Velora.XML", DataFile({{"A", "a.png", "", "", ""}, {"B", second.toStdString(), "g", "", ""}}));
        Show("A");
        QVERIFY(!Form1->Image1.GetPicture().isNull());
        Show("B");
        QVERIFY(Form1->Image1.GetPicture().isNull());
        QCOMPARE(Shown().game, std::string("g"));
    }

    void nameNoLongerInTheFile()
    {
        Session session;
        testsupport::WritePicture(session.Dir() + "/a.png", 8, 8, 0x00ff00);
        session.Write("Velora.XML", DataFile({{"A", "a.png", "g", "1999", "d"}}));
        Show("A");
        // A's values are on show at this point. The missing name still goes into its label, and
        // the other fields and the picture must be emptied, not left over from A.
        Show("消えた名前");
        const Profile p = Shown();
        QCOMPARE(p.name, std::string("消えた名前"));
        QCOMPARE(p.game + p.year + p.description, std::string());
        QVERIFY(!p.picture.isValid() || p.picture.isEmpty());
    }

    void fileGoneDuringUseEnds()
    {
        Session session;
        session.Write("Velora.XML", DataFile({{"A", "", "", "", ""}}));
        VELORA1::LoadCatalogue();
        QFile::remove("Velora.XML");
        Form1->Combo1.setCurrentIndex(0);
        bool disabledMeanwhile = false;
        // The hook runs when the message comes up, in the middle of the load, which is the moment
        // at which the list has to be disabled.
        toolkit::MsgBoxHook = [&](const std::string&, int, const std::string&, const std::string&) {
            disabledMeanwhile = !Form1->Combo1.isEnabled();
        };
        Form1->Combo1_Click();
        QVERIFY(disabledMeanwhile);
        QCOMPARE(Form1->Label1.Caption(), std::string("A"));  // the name shows before the file is read
        QVERIFY(session.endStatus && *session.endStatus != 0);
    }

    void arrowKeysOnTheClosedList()
    {
        Session session;
        session.Write("Velora.XML",
                      DataFile({{"う", "", "U", "", ""}, {"あ", "", "A", "", ""}, {"い", "", "I", "", ""}}));
        VELORA1::LoadCatalogue();
        Form1->Show();
        QVERIFY(QTest::qWaitForWindowActive(&Form1.Get()));
        QTest::keyClick(&Form1.Get(), Qt::Key_N, Qt::AltModifier);
        // The file order is う, あ, い but the list is sorted to あ, い, う, so three presses of Down
        // give A, I, U. The list must be enabled and focused again after each, or the next key
        // would be lost.
        for (const char* game : {"A", "I", "U"}) {
            QTest::keyClick(&Form1->Combo1, Qt::Key_Down);
            QCOMPARE(Shown().game, std::string(game));
            QCOMPARE(QApplication::focusWidget(), &Form1->Combo1);
            QVERIFY(Form1->Combo1.isEnabled());
        }
    }

    void doubleClickBeforeAnyChoiceDoesNothing()
    {
        Session session;
        // A caption of blanks alone counts as no name, the same as an empty one.
        Form1->Label1.SetCaption("   ");
        Form1->Image1_DblClick();  // would block in a modal window otherwise
        QVERIFY(!Form3.Loaded());
    }
};

QTEST_MAIN(TestCatalogue)
#include "test_catalogue.moc"
