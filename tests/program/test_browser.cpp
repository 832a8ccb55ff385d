// The thumbnail browser and the enlarged picture window.
#include "program/Form1.h"
#include "program/Form2.h"
#include "program/Form3.h"
#include "program/VELORA1.h"
#include "tests/support/TestSupport.h"
#include "tests/toolkit/PictureFixtures.h"

#include <QAccessible>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

using testsupport::Session;

namespace {

// The names behind the twenty slots; "" for a blank slot.
QStringList Slots()
{
    // A slot counts as blank by its null picture, not by its name, so a character whose picture
    // cannot be decoded also gives "". That lets unreadablePictureIsBlank expect twenty empty
    // strings for a catalogue of two.
    QStringList names;
    for (int16_t k = 0; k < BrowserPage::Size; ++k) {
        const toolkit::Image& view = Form2->Image1(k);
        names << (view.GetPicture().isNull() ? QString() : view.accessibleName());
    }
    return names;
}

// The expected counterpart of Slots() for characters named "c0", "c1" and so on. Here n is the
// size of the whole catalogue, not of the page: Page(20, 21) gives "c20" and then nineteen empty
// strings, Page(0, 0) twenty empty ones.
QStringList Page(int first, int n)
{
    QStringList names;
    for (int k = 0; k < BrowserPage::Size; ++k)
        names << (first + k < n ? QString("c%1").arg(first + k) : QString());
    return names;
}

// Drops the widget that the support function hands over, as the tests here reach the window
// through Form2 or Form3. The action has to close the window itself; the checks on what it left
// behind follow once this returns.
void WhileOpen(const std::function<void()>& open, const std::function<void()>& action)
{
    testsupport::WhileOpen(open, [&](QWidget*) { action(); });
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Every test makes its own Session as a local, so the session is already
// gone when cleanup() runs.
class TestBrowser : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test and after each data row, failed ones included. The page start, the
    // chosen name and the catalogue are global, and tests such as blankSlotDoesNothing count on
    // starting with no name chosen.
    void cleanup() { VELORA1::Reset(); }

    void paging_data()
    {
        // In each row pages has one entry more than presses has characters, the first being the
        // page on opening. Paging wraps both ways in steps of 20.
        QTest::addColumn<int>("characters");
        QTest::addColumn<QString>("presses");   // '>' is "->", '<' is "<-"
        QTest::addColumn<QList<int>>("pages");  // PageStart after opening and after each press
        QTest::addColumn<QString>("count");
        QTest::newRow("20: one page") << 20 << "><" << QList<int>{0, 0, 0} << "1";
        // Back from page 1 wraps to the start of the last page: the presses go 0, 20, round to 0,
        // and then back to 20.
        QTest::newRow("21: slot 0 alone on page 2") << 21 << ">><" << QList<int>{0, 20, 0, 20} << "2";
        // 40 is an exact multiple of the page size, so the last page starts at 20. A third, empty
        // page starting at 40 would be the off-by-one this row catches.
        QTest::newRow("40: wraps after page 2") << 40 << ">><<" << QList<int>{0, 20, 0, 20, 0} << "2";
        QTest::newRow("45: three pages, both ways") << 45 << ">>><<<" << QList<int>{0, 20, 40, 0, 40, 20, 0} << "3";
        // One step back from page 1 lands on 200, which is page 200 / 20 + 1 = 11, holding the
        // single entry c200.
        QTest::newRow("201: page 11 holds the last one") << 201 << "<>" << QList<int>{0, 200, 0} << "11";
        QTest::newRow("201: forward to page 11")
            << 201 << ">>>>>>>>>>>" << QList<int>{0, 20, 40, 60, 80, 100, 120, 140, 160, 180, 200, 0} << "11";
        // No characters still makes one page, so the caption reads 1/1 and both buttons stay at 0.
        QTest::newRow("empty catalogue") << 0 << "<>" << QList<int>{0, 0, 0} << "1";
    }
    void paging()
    {
        QFETCH(int, characters);
        QFETCH(QString, presses);
        QFETCH(QList<int>, pages);
        QFETCH(QString, count);
        Session session;
        testsupport::LoadCharacters(session, characters);
        // Set before the window is fetched, so that its first fill begins at the first entry, as
        // every row expects.
        VELORA1::PageStart = 0;
        Form2Window& browser = Form2.Get();
        // Checks first and presses afterwards, so the state on opening is covered too. The last
        // pass has no press left and only checks.
        for (int step = 0; step < pages.size(); ++step) {
            const int page = pages[step];
            QCOMPARE(int(VELORA1::PageStart), page);
            QCOMPARE(Slots(), Page(page, characters));
            // The division is whole: a page start of 40 gives 40 / 20 + 1 = 3, so 45 characters
            // read (3/3).
            QCOMPARE(QString::fromStdString(browser.Caption()),
                     QString("サムネイル検索 (%1/%2)").arg(page / BrowserPage::Size + 1).arg(count));
            if (step < presses.size())
                (presses[step] == '>' ? browser.Command1 : browser.Command2).click();
        }
    }

    void geometry()
    {
        Session session;
        testsupport::LoadCharacters(session, 1);
        Form2Window& browser = Form2.Get();
        // Measures are in twips, 15 to the pixel, on a screen of 1024 x 768, or 15360 x 11520
        // twips. The window is centred: (15360 - 6780) / 2 = 4290.
        QCOMPARE(browser.Left(), (15360 - 6780) / 2.0);
        QCOMPARE(browser.Top(), double((11520 - 5355) / 2));  // 3082: the odd difference halves toward zero
        // The same grid in pixels. Slot 7 is row 1, column 2, with columns 1320 and rows 1200
        // twips apart: left (120 + 2 * 1320) / 15 = 184, top (120 + 1200) / 15 = 88.
        QCOMPARE(browser.Image1(7).geometry(), QRect(184, 88, 81, 77));
        // Five columns by four rows, filled row by row.
        const struct {
            int16_t face;
            double left, top;
        } corners[] = {{0, 120, 120}, {4, 5400, 120}, {15, 120, 3720}, {19, 5400, 3720}};
        // The four corners fix the numbering: slot 4 ends the first row, slot 15 starts the last,
        // and 19 = 3 * 5 + 4 ends it.
        for (const auto& c : corners) {
            QCOMPARE(browser.Image1(c.face).Left(), c.left);
            QCOMPARE(browser.Image1(c.face).Top(), c.top);
            QCOMPARE(browser.Image1(c.face).Width(), 1215.0);
            QCOMPARE(browser.Image1(c.face).Height(), 1155.0);
        }
        QCOMPARE(browser.Command2.geometry(), QRect(344, 336, 41, 17));
        QCOMPARE(browser.Command1.geometry(), QRect(400, 336, 41, 17));
        QVERIFY(!(browser.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        // "->" has the focus when the window shows; a blank slot takes none.
        browser.Show();
        // There is no focus widget until the window is active, so the focus check has to wait for
        // this.
        QVERIFY(QTest::qWaitForWindowActive(&browser));
        QCOMPARE(QApplication::focusWidget(), &browser.Command1);
        // Its focus ring shows from the start, two pixels of the highlight.
        const QImage ring = browser.Command1.grab().toImage();
        // Sampled at half height at the left edge, where columns 0 and 1 are the ring itself. The
        // mark on a face starts one pixel further in, as facesByKeyboard checks.
        for (int x : {0, 1})
            QCOMPARE(QColor(ring.pixel(x, ring.height() / 2)), browser.palette().color(QPalette::Highlight));
        // With one character only slot 0 is filled. A blank slot is disabled, which keeps it out
        // of both the tab order and the mouse's reach.
        QVERIFY(browser.Image1(0).isEnabled());
        QVERIFY(!browser.Image1(1).isEnabled());
        // Thumbnails are decoded at the size they are shown.
        QCOMPARE(browser.Image1(0).GetPicture().Pixels().size(), browser.Image1(0).PictureSize());
    }

    // Enter and keypad Enter press a focused button, as Space does.
    void buttonKeys_data()
    {
        QTest::addColumn<int>("key");
        // Keypad Enter comes with its own modifier, so the modifiers are part of the row; a
        // handler that accepts only unmodified keys would miss it.
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
    }
    void buttonKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Session session;
        // 45 characters make three pages, so one press on and one press back are both visible in
        // PageStart: 0, 20, 0.
        testsupport::LoadCharacters(session, 45);
        Form2Window& browser = Form2.Get();
        browser.Show();
        QVERIFY(QTest::qWaitForWindowActive(&browser));
        // Counts the clicks of "->" alone; the press of "<-" further down does not add to it.
        QSignalSpy next(&browser.Command1, &QPushButton::clicked);
        QTest::keyClick(&browser.Command1, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(next.count(), 1);
        QCOMPARE(int(VELORA1::PageStart), 20);
        QTest::keyClick(&browser, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), &browser.Command2);
        QTest::keyClick(&browser.Command2, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(int(VELORA1::PageStart), 0);
        // Held down, it presses once.
        QTest::keyPress(&browser.Command1, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // The last argument marks the event as an auto-repeat, which is what a held key sends. It
        // goes between press and release, so one hold must add one click: 1 before, 2 after.
        QKeyEvent repeat(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), QString(), true);
        QApplication::sendEvent(&browser.Command1, &repeat);
        QTest::keyRelease(&browser.Command1, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(next.count(), 2);
    }

    // The faces are one tab stop after "<-"; the arrows move between faces,
    // passing blank slots; Enter or Space chooses as a click does.
    void facesByKeyboard_data()
    {
        // Every row starts on the first face that is not blank, on page 1. Right and Left step
        // through the slots in order, Up and Down by a row of five.
        QTest::addColumn<int>("characters");
        QTest::addColumn<QString>("blank");  // the catalogue entries without a picture path
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("focused");  // the slot with the focus after the keys
        QTest::addColumn<int>("page");     // PageStart after the keys
        // From slot 0 Right goes to 1, and Down adds a row: 1 + 5 = 6.
        QTest::newRow("right, down") << 20 << "" << QList<int>{Qt::Key_Right, Qt::Key_Down} << 6 << 0;
        QTest::newRow("up and left come back")
            << 20 << "" << QList<int>{Qt::Key_Down, Qt::Key_Up, Qt::Key_Left} << 0 << 0;
        // The fifth Right leaves slot 4, the end of the first row, for slot 5, the start of the
        // second.
        QTest::newRow("across the rows") << 20 << ""
                                         << QList<int>{Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right,
                                                       Qt::Key_Right}
                                         << 5 << 0;
        // Up and Left do nothing on slot 0. Down then goes 5, 10, 15, and the fourth Down has no
        // row left, so the focus stays on 15.
        QTest::newRow("edges stop") << 20 << "" << QList<int>{Qt::Key_Up,   Qt::Key_Left, Qt::Key_Down,
                                                              Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}
                                    << 15 << 0;
        // Right from 0 skips 1 and 2 and lands on 3; Down from there goes to 8. The blank slot 6
        // is not on the way.
        QTest::newRow("blank slots are passed over")
            << 20 << "1,2,6" << QList<int>{Qt::Key_Right, Qt::Key_Down} << 8 << 0;
        // Slots 3 to 19 are blank, so Down from slot 1 finds nothing in its column at 6, 11 or 16
        // and leaves the focus where it is.
        QTest::newRow("no face below on a short page") << 3 << "" << QList<int>{Qt::Key_Right, Qt::Key_Down} << 1 << 0;
        QTest::newRow("End, the last face") << 20 << "" << QList<int>{Qt::Key_End} << 19 << 0;
        QTest::newRow("Home, the first face") << 20 << "" << QList<int>{Qt::Key_Down, Qt::Key_Home} << 0 << 0;
        QTest::newRow("End on a short page") << 3 << "" << QList<int>{Qt::Key_End} << 2 << 0;
        QTest::newRow("End passes a blank last slot") << 20 << "0,19" << QList<int>{Qt::Key_End} << 18 << 0;
        QTest::newRow("Home passes a blank first slot")
            << 20 << "0,19" << QList<int>{Qt::Key_End, Qt::Key_Home} << 1 << 0;
        // The slot is not carried over: the focus was on slot 1 and is on slot 0 of the page
        // starting at 20.
        QTest::newRow("Page Down: the next page, its first face")
            << 45 << "" << QList<int>{Qt::Key_Right, Qt::Key_PageDown} << 0 << 20;
        QTest::newRow("Page Up on page 1: the last page") << 45 << "" << QList<int>{Qt::Key_PageUp} << 0 << 40;
        // Page Up wraps to the page starting at 40, End goes to its last face in slot 4 (entry
        // 44), and Page Down wraps round to page 1 with slot 0 focused.
        QTest::newRow("Page Down on the last page: page 1")
            << 45 << "" << QList<int>{Qt::Key_PageUp, Qt::Key_End, Qt::Key_PageDown} << 0 << 0;
    }
    void facesByKeyboard()
    {
        QFETCH(int, characters);
        QFETCH(QString, blank);
        QFETCH(QList<int>, keys);
        QFETCH(int, focused);
        QFETCH(int, page);
        Session session;
        // The catalogue is built by hand because some entries need an empty picture path; the
        // names follow the same "c" and number pattern as in the other tests.
        std::vector<testsupport::Character> list;
        for (int i = 0; i < characters; ++i) {
            const std::string k = std::to_string(i);
            // Compares whole entries, so "1" does not match "19". An empty string splits into one
            // empty entry, which equals no number, so nothing is blank then.
            const bool none = blank.split(',').contains(QString::fromStdString(k));
            if (!none)
                testsupport::WritePicture(session.Dir() + "/p" + k + ".png", 12, 10, 0x102030u * (i + 1));
            list.push_back({"c" + k, none ? "" : "p" + k + ".png", "game" + k, "", ""});
        }
        session.Write("Velora.XML", testsupport::DataFile(list));
        // The file must be written before this, as the lists behind the faces are filled from it.
        VELORA1::LoadCatalogue();
        Form2Window& browser = Form2.Get();
        browser.Show();
        QVERIFY(QTest::qWaitForWindowActive(&browser));
        // The first Tab goes from "->" to "<-", the second from there to the faces.
        QTest::keyClick(&browser, Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The tab stop is the first face that can take the focus: slot 1 in the rows that leave
        // slot 0 blank, and slot 0 otherwise.
        QCOMPARE(QApplication::focusWidget(), &browser.Image1(blank.startsWith("0,") ? 1 : 0));
        // The focus widget is asked for anew for each key, since the key before may have moved the
        // focus to another face.
        for (int key : keys)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(QApplication::focusWidget(), &browser.Image1(int16_t(focused)));
        QCOMPARE(int(VELORA1::PageStart), page);
        // Moving about and turning pages must neither choose a face nor close the window.
        QVERIFY(Form2.Loaded());
        // One tab stop: on to "->", and back to the same face.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), &browser.Command1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), &browser.Image1(int16_t(focused)));
        // The focus mark shows, three pixels wide inside the frame.
        const QImage mark = browser.Image1(int16_t(focused)).grab().toImage();
        // Column 0 is the frame, so the mark is looked for in columns 1 to 3, at half height.
        for (int x = 1; x <= 3; ++x)
            QCOMPARE(QColor(mark.pixel(x, mark.height() / 2)), browser.palette().color(QPalette::Highlight));
        // Odd slots are chosen with Space and even ones with Enter, so the rows cover both keys
        // between them.
        QTest::keyClick(QApplication::focusWidget(), focused % 2 ? Qt::Key_Space : Qt::Key_Return);
        // The slot counts from the start of the page: Page Up from page 1 with 45 characters
        // leaves page 40 and slot 0, which must choose c40.
        QCOMPARE(VELORA1::SelectedName, "c" + std::to_string(page + focused));
        QVERIFY(!Form2.Loaded());
    }

    // Escape and Ctrl+W close the browser and the enlarged picture as their
    // close box does: nothing chosen, the window unloaded.
    void closeKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier);
    }
    void closeKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        const auto press = [&](QWidget* at) { QTest::keyClick(at, Qt::Key(key), Qt::KeyboardModifiers(modifiers)); };
        Session session;
        testsupport::LoadCharacters(session, 3);
        Form1->Show();
        // A character is shown beforehand so that a close without a choice has something it could
        // spoil: the label must still read c1 afterwards.
        VELORA1::SelectedName = "c1";
        VELORA1::ShowCharacter();
        // Results are carried out of the lambda and checked later. A failing QVERIFY inside would
        // return from the lambda alone, before the key press that closes the window.
        bool dialog = false, modal = false;
        WhileOpen([] { Form1->Command1_Click(); },
                  [&] {
                      QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&Form2.Get());
                      dialog = window->role() == QAccessible::Dialog;
                      modal = window->state().modal;
                      // The key goes to the focused child and not to the window, so it also proves
                      // that the child does not swallow it.
                      press(QApplication::focusWidget());
                  });
        QVERIFY(!Form2.Loaded());
        QVERIFY(dialog && modal);
        QCOMPARE(Form1->Label1.Caption(), std::string("c1"));
        // Enter on the picture opens it enlarged, as a double click does.
        Form1->Image1.setFocus();
        QString title;
        WhileOpen([] { QTest::keyClick(&Form1->Image1, Qt::Key_Return); },
                  [&] {
                      title = QString::fromStdString(Form3->Caption());
                      dialog = QAccessible::queryAccessibleInterface(&Form3.Get())->role() == QAccessible::Dialog;
                      press(&Form3.Get());
                  });
        QCOMPARE(title, QString("c1"));
        QVERIFY(dialog);
        QVERIFY(!Form3.Loaded());
        QVERIFY(!session.endStatus);
    }

    // Each page turned on screen is told as a notification: the page and its
    // first face; the page buttons tell the same.
    void pageTurnsAreTold_data()
    {
        QTest::addColumn<int>("characters");
        QTest::addColumn<QString>("presses");  // '>' is "->", '<' is "<-"
        QTest::addColumn<QStringList>("told");
        // The first face is the one at the page start: 45 characters give c20 on page 2 and c40 on
        // page 3.
        QTest::newRow("on and round") << 45 << ">><"
                                      << QStringList{"ページ 2/3、最初は c20", "ページ 3/3、最初は c40",
                                                     "ページ 2/3、最初は c20"};
        // With a single page the press wraps to the same page, yet it must still be told, or the
        // user would hear nothing.
        QTest::newRow("one page, told again") << 3 << ">" << QStringList{"ページ 1/1、最初は c0"};
        // There is no first face to name, so the text ends after the page count.
        QTest::newRow("empty catalogue") << 0 << ">" << QStringList{"ページ 1/1"};
    }
    void pageTurnsAreTold()
    {
        QFETCH(int, characters);
        QFETCH(QString, presses);
        QFETCH(QStringList, told);
        Session session;
        testsupport::LoadCharacters(session, characters);
        Form2Window& browser = Form2.Get();
        browser.Show();
        // Being on screen is enough here, as the buttons are clicked directly and nothing depends
        // on the focus.
        QVERIFY(QTest::qWaitForWindowExposed(&browser));
        // Searched for again after each press, because the notification is no child of the window
        // until the first page turn. Gives null when there is none.
        const auto notice = [&]() -> QAccessibleInterface* {
            QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&browser);
            for (int i = 0; i < window->childCount(); ++i)
                if (window->child(i)->role() == QAccessible::Notification)
                    return window->child(i);
            return nullptr;
        };
        QVERIFY(!notice());  // the first page comes with the window's title
        for (int n = 0; n < presses.size(); ++n) {
            (presses[n] == '>' ? browser.Command1 : browser.Command2).click();
            QAccessibleInterface* told_ = notice();
            QVERIFY(told_);
            QCOMPARE(told_->text(QAccessible::Name), told[n]);
            // It must not count as invisible, or assistive tools may pass it over, although it
            // takes up no room.
            QVERIFY(!told_->state().invisible);
            QVERIFY(told_->rect().isEmpty());  // nothing on screen
            // The same text also stands as the description of "->", so a user who comes back to
            // the button can hear it again.
            QCOMPARE(QAccessible::queryAccessibleInterface(&browser.Command1)->text(QAccessible::Description), told[n]);
        }
    }

    // The focus goes back to the main window when a dialog closes; after a
    // choice by face, to the picture, named after the character now shown.
    void focusComesBack()
    {
        Session session;
        testsupport::LoadCharacters(session, 3);
        Form1->Show();
        QVERIFY(QTest::qWaitForWindowActive(&Form1.Get()));
        // Opened by the keyboard, with the key sent to the main window itself, so that the whole
        // path without a mouse is covered.
        WhileOpen([] { QTest::keyClick(&Form1.Get(), Qt::Key_F, Qt::AltModifier); },
                  [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); });
        // Activation moves through the event loop after the dialog has closed, hence the retrying
        // compare; the focus is only looked at after that.
        QTRY_COMPARE(QApplication::activeWindow(), &Form1.Get());
        QCOMPARE(QApplication::focusWidget(), &Form1->Command1);
        WhileOpen([] { QTest::keyClick(&Form1.Get(), Qt::Key_F, Qt::AltModifier); },
                  [] {
                      // Two Tabs lead from "->" past "<-" to slot 0, Right goes to slot 1, and
                      // Return chooses c1 and closes the browser.
                      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
                      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                  });
        QCOMPARE(Form1->Label1.Caption(), std::string("c1"));
        QTRY_COMPARE(QApplication::activeWindow(), &Form1.Get());
        QCOMPARE(QApplication::focusWidget(), &Form1->Image1);
        QCOMPARE(QAccessible::queryAccessibleInterface(&Form1->Image1)->text(QAccessible::Name), QString("c1"));
        QCOMPARE(Form1->Combo1.currentIndex(), -1);  // the list keeps its name, none yet
    }

    // Assistive tools: each face is a button named after its character, told
    // its place on the page, whose press chooses it; a blank slot is no part
    // of the window; the page buttons have spoken names and tell the page.
    void accessibleFaces()
    {
        Session session;
        testsupport::LoadCharacters(session, 3);
        // The window is never shown in this test: names, roles and the list of children must be
        // right without that.
        Form2Window& browser = Form2.Get();
        QCOMPARE(QAccessible::queryAccessibleInterface(&browser.Command1)->text(QAccessible::Name),
                 QString("次のページ"));
        QCOMPARE(QAccessible::queryAccessibleInterface(&browser.Command2)->text(QAccessible::Name),
                 QString("前のページ"));
        QCOMPARE(browser.Command1.text(), QString("->"));
        for (auto* button : {&browser.Command1, &browser.Command2})
            QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Description),
                     QString("ページ 1/1、最初は c0"));
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&browser);
        QStringList buttons;
        for (int i = 0; i < window->childCount(); ++i) {
            QAccessibleInterface* child = window->child(i);
            // child() and indexOfChild() have to agree, since tools walk the tree in both
            // directions.
            QCOMPARE(window->indexOfChild(child), i);
            if (child->role() == QAccessible::Button)
                buttons << child->text(QAccessible::Name);
        }
        // Sorted, so the check does not hang on the order of the children. The comparison is by
        // code unit, which puts the Latin names first and 前 before 次.
        buttons.sort();
        QCOMPARE(buttons, QStringList({"c0", "c1", "c2", "前のページ", "次のページ"}));
        // With three characters slot 5 is blank. The widget still exists, but the window must not
        // list it as a child.
        QCOMPARE(window->indexOfChild(QAccessible::queryAccessibleInterface(&browser.Image1(5))), -1);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&browser.Image1(2));
        QCOMPARE(face->role(), QAccessible::Button);
        QCOMPARE(face->text(QAccessible::Name), QString("c2"));
        // Slot 2 is the third face of three, so the place is counted from one.
        QCOMPARE(face->text(QAccessible::Description), QString("3 人中 3 人目"));
        QVERIFY(face->state().focusable);
        QVERIFY(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // Retried because the press may be carried out from the event loop and not within
        // doAction().
        QTRY_VERIFY(!Form2.Loaded());
        QCOMPARE(VELORA1::SelectedName, std::string("c2"));
    }

    void clickShowsThatCharacterAndCloses()
    {
        Session session;
        testsupport::LoadCharacters(session, 45);
        Form2Window& browser = Form2.Get();
        // Turns to page 2 first, so that the slot has to be added to the page start: 20 + 3 = 23.
        // Without that, slot 3 would give c3.
        browser.Command1.click();
        browser.Image1_Click(3);
        QCOMPARE(VELORA1::SelectedName, std::string("c23"));
        QCOMPARE(Form1->Label2.Caption(), std::string("game23"));
        QVERIFY(!Form2.Loaded());
    }

    void blankSlotDoesNothing()
    {
        Session session;
        testsupport::LoadCharacters(session, 201);
        Form2Window& browser = Form2.Get();
        browser.Command2.click();  // page 11: entry 200 alone
        // Slots 1 and 19 stand for entries 201 and 219, past the last entry 200. The click must
        // stop before it reads a name there or closes the window.
        browser.Image1_Click(1);
        browser.Image1_Click(19);
        QVERIFY(Form2.Loaded());
        QCOMPARE(VELORA1::SelectedName, std::string());
        browser.Image1_Click(0);
        QCOMPARE(VELORA1::SelectedName, std::string("c200"));
    }

    void equalNamesShowTheFirst()
    {
        Session session;
        // Both characters have the same name but different games, so the label tells which one was
        // shown.
        session.Write("Velora.XML",
                      testsupport::DataFile({{"同名", "a.png", "最初", "", ""}, {"同名", "b.png", "二番目", "", ""}}));
        testsupport::WritePicture(session.Dir() + "/a.png", 4, 4, 0xff);
        testsupport::WritePicture(session.Dir() + "/b.png", 4, 4, 0xff00);
        VELORA1::LoadCatalogue();
        // Chooses the second face, yet the first character's game appears: the choice is handed on
        // by name, and the first match wins.
        Form2->Image1_Click(1);
        QCOMPARE(Form1->Label2.Caption(), std::string("最初"));
    }

    void unreadablePictureIsBlank()
    {
        Session session;
        // Two ways to fail: broken.png is there but holds no picture, and none.png does not exist.
        // Both must leave a blank view without ending the fill.
        session.Write("broken.png", "not a picture");
        session.Write("Velora.XML",
                      testsupport::DataFile({{"A", "broken.png", "", "", ""}, {"B", "none.png", "", "", ""}}));
        VELORA1::LoadCatalogue();
        QCOMPARE(Slots(), QStringList(BrowserPage::Size, QString()));
        // Still a character: the path is there.
        Form2->Image1_Click(0);
        QCOMPARE(VELORA1::SelectedName, std::string("A"));
    }

    void pressDuringFillEndsOnTheNewPage()
    {
        Session session;
        testsupport::LoadCharacters(session, 45);
        Form2Window& browser = Form2.Get();
        // Queued after the window is fetched, so its first fill cannot use the timer up. The press
        // can only come while thumset() lets events run.
        QTimer::singleShot(0, &browser, [&] { browser.Command1.click(); });
        browser.thumset();
        // Nothing runs the event loop between thumset() and these checks, so the press was handled
        // inside the fill. The fill it interrupted must not put thumbnails of page 1 over those of
        // page 2.
        QCOMPARE(int(VELORA1::PageStart), 20);
        QCOMPARE(Slots(), Page(20, 45));
        QCOMPARE(QString::fromStdString(browser.Caption()), QString("サムネイル検索 (2/3)"));
    }

    void clickDuringFillStopsTheFill()
    {
        Session session;
        testsupport::LoadCharacters(session, 45);
        Form2Window& browser = Form2.Get();
        // This click chooses a character and unloads the window while thumset() is still at work
        // on it, so the fill has to notice and return.
        QTimer::singleShot(0, &browser, [&] { browser.Image1_Click(2); });
        browser.thumset();
        QVERIFY(!Form2.Loaded());
        QCOMPARE(VELORA1::SelectedName, std::string("c2"));
        // Read through the reference taken earlier, because Form2 no longer counts as loaded and
        // going through it would not reach this window.
        QCOMPARE(browser.Caption(), std::string("サムネイル検索 (1/3)"));  // the fill did not go on
    }

    void eachOpeningStartsOnPageOne()
    {
        Session session;
        testsupport::LoadCharacters(session, 45);
        // PageStart is global and outlives the window. The first opening leaves it at 40, so the
        // second shows page 1 only if opening sets it back.
        WhileOpen([] { Form1->Command1_Click(); },
                  [] {
                      Form2->Command1.click();
                      Form2->Command1.click();
                      QCOMPARE(int(VELORA1::PageStart), 40);
                      Form2->close();
                  });
        QVERIFY(!Form2.Loaded());
        QString caption;
        WhileOpen([] { Form1->Command1_Click(); },
                  [&] {
                      // Kept for a check after the window has closed, so that a wrong caption
                      // cannot leave the window open.
                      caption = QString::fromStdString(Form2->Caption());
                      Form2->close();
                  });
        QCOMPARE(caption, QString("サムネイル検索 (1/3)"));
    }

    void closingTheBrowserChangesNothing()
    {
        Session session;
        testsupport::LoadCharacters(session, 3);
        VELORA1::SelectedName = "c1";
        VELORA1::ShowCharacter();
        WhileOpen([] { Form1->Command1_Click(); }, [] { Form2->close(); });
        QCOMPARE(VELORA1::SelectedName, std::string("c1"));
        QCOMPARE(Form1->Label1.Caption(), std::string("c1"));
        QCOMPARE(Form1->Label2.Caption(), std::string("game1"));
    }

    void mainWindowTakesNoInputMeanwhile()
    {
        Session session;
        testsupport::LoadCharacters(session, 3);
        Form1->Show();
        QVERIFY(QTest::qWaitForWindowExposed(&Form1.Get()));
        // Counts real clicks only: opening the browser by calling Command1_Click() does not emit
        // the signal, so the count starts at 0.
        QSignalSpy pressed(&Form1->Command1, &QPushButton::clicked);
        const QPoint button = Form1->Command1.geometry().center();
        WhileOpen([] { Form1->Command1_Click(); },
                  [&] {
                      // Sent to the native window and not to the button, because input coming that
                      // way is subject to modal blocking, while an event sent straight to the
                      // widget would get past it.
                      QTest::mouseClick(Form1->windowHandle(), Qt::LeftButton, {}, button);
                      // Delivers a click that may still be queued while the browser is open;
                      // otherwise it could arrive after the close and the check would mean
                      // nothing.
                      QCoreApplication::processEvents();
                      Form2->close();
                  });
        QCOMPARE(pressed.count(), 0);
        // ...and takes it again once the browser has closed: the press opens it anew.
        WhileOpen([&] { QTest::mouseClick(Form1->windowHandle(), Qt::LeftButton, {}, button); },
                  [] { Form2->close(); });
        QCOMPARE(pressed.count(), 1);
    }

    void enlargedGeometry_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRectF>("window");  // Left, Top, Width, Height in twips
        // A picture of w x h pixels gives a window 15w wide and 15h + 500 high, centred on 15360 x
        // 11520: for 300 x 200 that is 4500 x 3500 at (5430, 4010).
        QTest::newRow("300 x 200") << QSize(300, 200) << QRectF(5430, 4010, 4500, 3500);
        // (15360 - 4515) / 2 is 5422.5 and (11520 - 3485) / 2 is 4017.5; both lose the half.
        QTest::newRow("odd differences halve toward zero") << QSize(301, 199) << QRectF(5422, 4017, 4515, 3485);
        // Scaled to the 1024 x 734 the screen holds below the 500-twip title allowance.
        QTest::newRow("larger than the screen") << QSize(1030, 800) << QRectF(592, 5, 14175, 11510);
        // A default QSize is not valid, which the test takes as the sign to give the character no
        // picture. The view is then 1215 x 495 twips, plus the 500.
        QTest::newRow("no picture: the view's own size") << QSize() << QRectF(7072, 5262, 1215, 995);
    }
    void enlargedGeometry()
    {
        QFETCH(QSize, picture);
        QFETCH(QRectF, window);
        Session session;
        const bool hasPicture = picture.isValid();
        if (hasPicture)
            testsupport::WritePicture(session.Dir() + "/p.png", picture.width(), picture.height(), 0x336699);
        session.Write("Velora.XML", testsupport::DataFile({{"A", hasPicture ? "p.png" : "", "", "", ""}}));
        VELORA1::SelectedName = "A";
        VELORA1::ShowCharacter();
        if (hasPicture)
            QVERIFY(QFile::remove("p.png"));  // the enlarged window reads no file
        Form3Window& form = Form3.Get();
        QCOMPARE(QRectF(form.Left(), form.Top(), form.Width(), form.Height()), window);
        if (hasPicture) {
            // The view fills the window except for the 500 twips allowed for the title.
            QCOMPARE(form.Image1.Width(), window.width());
            QCOMPARE(form.Image1.Height(), window.height() - 500);
            // The very picture on show, not read again, where it fits.
            if (form.Image1.Width() == picture.width() * 15.0)
                QCOMPARE(form.Image1.GetPicture().cacheKey(), Form1->Image1.GetPicture().cacheKey());
        }
    }

    void enlargedFollowsTheChoice()
    {
        Session session;
        testsupport::WritePicture(session.Dir() + "/a.png", 40, 30, 0xff0000);
        testsupport::WritePicture(session.Dir() + "/b.png", 50, 60, 0x00ff00);
        session.Write("Velora.XML",
                      testsupport::DataFile({{" 名 前 ", "a.png", "", "", ""}, {"B", "b.png", "", "", ""}}));
        VELORA1::LoadCatalogue();
        std::string caption;
        QSize size;
        // Reads what is needed while the window is open and then closes it, which lets WhileOpen
        // return.
        auto look = [&] {
            caption = Form3->Caption();
            size = Form3->Image1.GetPicture().size();
            Form3->close();
        };
        VELORA1::SelectedName = " 名 前 ";
        VELORA1::ShowCharacter();
        WhileOpen([] { Form1->Image1_DblClick(); }, look);
        QCOMPARE(caption, std::string(" 名 前 "));
        QCOMPARE(size, QSize(40, 30));
        QVERIFY(!Form3.Loaded());
        // The second opening must not bring back the first picture; the two sizes differ, so a
        // stale one would show.
        VELORA1::SelectedName = "B";
        VELORA1::ShowCharacter();
        WhileOpen([] { Form1->Image1_DblClick(); }, look);
        QCOMPARE(caption, std::string("B"));
        QCOMPARE(size, QSize(50, 60));
    }

    // A photo above Qt's own limit for one image: the profile decodes it at the
    // size it draws it, the enlarged window shows it whole from the profile's
    // picture (the file gone meanwhile), and closing the window gives the
    // whole pixels back; the profile never holds them.
    void largePhotoInProfileAndEnlarged()
    {
        Session session;
        session.Write("big.jpg", fixtures::BigPhotoJpeg().toStdString());
        session.Write("Velora.XML", testsupport::DataFile({{"A", "big.jpg", "g", "", ""}}));
        VELORA1::LoadCatalogue();
        VELORA1::SelectedName = "A";
        VELORA1::ShowCharacter();
        const QSize drawn = Form1->Image1.PictureSize();
        // The picture reports the size of the whole photo, while the pixels it holds are only as
        // many as the profile draws.
        QCOMPARE(Form1->Image1.GetPicture().size(), fixtures::BigPhotoSize);
        QCOMPARE(Form1->Image1.GetPicture().Pixels().size(), drawn);
        QVERIFY(fixtures::ShowsQuadrants(Form1->Image1.grab().toImage()));
        // Removed before the window opens, so the enlarged view cannot read the file again from
        // disk.
        QVERIFY(QFile::remove("big.jpg"));

        const long before = fixtures::StatusKilobytes("VmRSS:");
        long open = 0;
        QRectF geometry;
        QImage topLeft, bottomRight;
        WhileOpen([] { Form1->Image1_DblClick(); },
                  [&] {
                      Form3Window& form = Form3.Get();
                      geometry =
                          QRectF(form.Image1.Left(), form.Image1.Top(), form.Image1.Width(), form.Image1.Height());
                      topLeft = form.Image1.grab(QRect(0, 0, 64, 64)).toImage();
                      // The last 64 x 64 pixels of the 1024 x 682 view, starting at (960, 618).
                      // With the top left corner it shows that the whole photo is there and not
                      // just a part of it.
                      bottomRight = form.Image1.grab(QRect(QPoint(1024 - 64, 682 - 64), QSize(64, 64))).toImage();
                      open = fixtures::StatusKilobytes("VmRSS:");
                      form.close();
                  });
        QVERIFY(!Form3.Loaded());
        QCoreApplication::processEvents();  // the closed window is deleted from the event loop
        const long after = fixtures::StatusKilobytes("VmRSS:");
        // Here the width is the limit: at 1024 across, the photo is 682 high, below the 734
        // available.
        QCOMPARE(geometry, QRectF(0, 0, 1024 * 15, 682 * 15));  // whole, scaled to the screen
        QVERIFY(
            fixtures::MeanNear(topLeft.convertToFormat(QImage::Format_RGB32), topLeft.rect(), fixtures::Quadrants[0]));
        QVERIFY(fixtures::MeanNear(bottomRight.convertToFormat(QImage::Format_RGB32), bottomRight.rect(),
                                   fixtures::Quadrants[3]));
        // Enlarging must not have swapped the profile's small pixels for larger ones.
        QCOMPARE(Form1->Image1.GetPicture().Pixels().size(), drawn);
        // The figures are printed in any build, but the limits below are checked only without
        // AddressSanitizer, whose bookkeeping and delayed reuse of freed memory would distort
        // resident sizes.
        qInfo("resident: %ld MB before, %ld MB open, %ld MB after", before / 1024, open / 1024, after / 1024);
#if !defined(__SANITIZE_ADDRESS__)
        // Open, it holds the pixels scaled to the screen, not the whole ones (160 MB).
        QVERIFY2(open - before < 40 * 1024, "the enlarged window kept the whole pixels");
        // The figures are in kilobytes, so the limit is 40 MB over the level before opening, which
        // leaves room for the allocator keeping some memory.
        QVERIFY2(after - before < 40 * 1024, "the enlarged window's memory was kept after it closed");
#endif
    }

    // Data files written on Windows name pictures with backslashes and in any
    // letter case: the profile and the thumbnail both find the file.
    void windowsPicturePaths()
    {
        Session session;
        // On disk the path is PICTURES/chara01.jpg; the data file differs from it in the
        // separator, the folder's case and the case of both name and ending.
        testsupport::WritePicture(session.Dir() + "/PICTURES/chara01.jpg", 30, 20, 0xff0000);
        session.Write("Velora.XML", testsupport::DataFile({{"A", "pictures\\Chara01.JPG", "g", "", ""}}));
        VELORA1::LoadCatalogue();
        VELORA1::SelectedName = "A";
        VELORA1::ShowCharacter();
        QCOMPARE(Form1->Image1.GetPicture().size(), QSize(30, 20));
        // The profile and the browser load their pictures separately, so the thumbnail is checked
        // on its own.
        QVERIFY(!Form2->Image1(0).GetPicture().isNull());
    }

    // A character the data file gives no name value (a note before it reads
    // as its name) is listed with the empty name; chosen by its face, it shows
    // its own profile.
    void unnamedCharacterChosenByFace()
    {
        Session session;
        testsupport::WritePicture(session.Dir() + "/a.png", 12, 10, 0x336699);
        // The first character has no name attribute, and the note before it contains the text 名前=
        // without being one. The second is an ordinary character to compare with.
        session.Write("Velora.XML", "<名鑑><!-- 次のキャラクタは名前=未定 --><キャラクタ><データ ファイル=\"a.png\"/>"
                                    "<データ ゲーム=\"無名のゲーム\"/><データ 登場年=\"2001\"/><説明>名のない子</説明>"
                                    "</キャラクタ><キャラクタ 名前=\"B\"><データ ファイル=\"a.png\"/>"
                                    "<データ ゲーム=\"Bのゲーム\"/></キャラクタ></名鑑>");
        VELORA1::LoadCatalogue();
        // LastCharacter is the index of the last entry, so 1 means that both characters were
        // listed.
        QCOMPARE(VELORA1::LastCharacter, 1);
        QCOMPARE(VELORA1::CharacterNames[0], std::string());
        QCOMPARE(VELORA1::PictureFiles[0], std::string("a.png"));
        // The empty name is also what SelectedName holds when nothing is chosen, so this choice
        // must not be taken for a blank slot.
        Form2->Image1_Click(0);
        QVERIFY(!Form2.Loaded());
        QCOMPARE(Form1->Label1.Caption(), std::string());
        // The labels tell the two characters apart; the picture cannot, as both use a.png.
        QCOMPARE(Form1->Label2.Caption(), std::string("無名のゲーム"));
        QCOMPARE(Form1->Label3.Caption(), std::string("2001"));
        QCOMPARE(Form1->Label4.Caption(), std::string("名のない子"));
        QCOMPARE(Form1->Image1.GetPicture().size(), QSize(12, 10));
    }
};

// Makes a main() that sets up the application and runs every slot. The .moc file is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestBrowser)
#include "test_browser.moc"
