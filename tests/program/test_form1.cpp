// The main window: placement, layout, access keys, the sorted name list, and
// that closing it ends the program.
#include "program/Form1.h"
#include "program/Form2.h"
#include "program/Form3.h"
#include "program/VELORA1.h"
#include "tests/program/Form1Layout.h"
#include "tests/support/TestSupport.h"
#include "tests/toolkit/PictureFixtures.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace toolkit;

// Most tests open a Session, load or show Form1 and then drive it with synthetic keys or direct
// calls. Focus checks need an active window, hence the waits after Show. The pixel values assume
// 15 twips to a pixel.
class TestForm1 : public QObject {
    Q_OBJECT

private slots:
    // It runs after each data row too, so each row of the layout and sorting tests starts from a
    // freshly reset program.
    void cleanup() { VELORA1::Reset(); }

    // The results follow integer division: the value is rounded to a whole number, halves to even,
    // then halved and cut towards zero. 7125.25 becomes 7125 and gives 3562; -101 gives -50, not
    // -51.
    void centredOffset_data()
    {
        QTest::addColumn<double>("screen");
        QTest::addColumn<double>("window");
        QTest::addColumn<double>("offset");
        QTest::newRow("main window width") << 15360.0 << 9360.0 << 3000.0;
        QTest::newRow("odd difference") << 4011.0 << 0.0 << 2005.0;
        QTest::newRow("negative odd difference") << 0.0 << 101.0 << -50.0;
        QTest::newRow("half rounds to even, down") << 100.5 << 0.0 << 50.0;
        // The row that tells rounding from plain truncation: 101.5 becomes 102 and gives 51, while
        // halving first and cutting 50.75 would give 50.
        QTest::newRow("half rounds to even, up") << 101.5 << 0.0 << 51.0;
        QTest::newRow("fraction below half") << 7125.25 << 0.0 << 3562.0;
        QTest::newRow("negative half") << 0.0 << 102.5 << -51.0;
    }
    void centredOffset()
    {
        QFETCH(double, screen);
        QFETCH(double, window);
        QFETCH(double, offset);
        QCOMPARE(CentredOffset(screen, window), offset);
    }

    void placement()
    {
        testsupport::Session session;
        QCOMPARE(Form1->Width(), 9360.0);
        QCOMPARE(Form1->Height(), 4395.0);
        QCOMPARE(Form1->Left(), 3000.0);
        // The division is between integers, so 7125 / 2 drops its half and gives 3562 before the
        // 50 is taken off.
        QCOMPARE(Form1->Top(), (11520 - 4395) / 2 - 50.0);  // 3512
        // The same numbers in pixels at 15 twips each: 3000 is 200, 3512 is 234 after rounding,
        // 9360 is 624 and 4395 is 293.
        QCOMPARE(Form1->geometry(), QRect(200, 234, 624, 293));
        QCOMPARE(QString::fromStdString(Form1->Caption()), QString("Velora/X   Morvel 女の子キャラクター名鑑"));
        QVERIFY(Form1->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(Form1->windowFlags() & Qt::WindowMaximizeButtonHint));
        // Equal limits mean that the user cannot resize the window, in keeping with the absent
        // maximise button.
        QCOMPARE(Form1->minimumSize(), Form1->maximumSize());
        QVERIFY(!Form1->windowIcon().isNull());
    }

    // An invalid colour, which is what a default QColor is, marks a control whose colours are not
    // checked. The text is compared for labels and push buttons only, so the empty one for Combo1
    // asserts nothing.
    void layout_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("back");
        QTest::addColumn<QColor>("fore");
        const QColor none;
        const QColor heading(192, 255, 255), field(192, 255, 192), black(0, 0, 0);
        QTest::newRow("Image1") << "Image1"
                                << "" << none << none;
        QTest::newRow("Label5") << "Label5"
                                << "キャラクタ名" << heading << black;
        QTest::newRow("Command1") << "Command1"
                                  << "&Face Search" << none << none;
        QTest::newRow("Label1") << "Label1"
                                << "" << field << QColor(0, 0, 128);
        QTest::newRow("Label6") << "Label6"
                                << "出身(代表)ソフト名" << heading << black;
        QTest::newRow("Label3") << "Label3"
                                << "" << field << black;
        QTest::newRow("Label8") << "Label8"
                                << "年" << field << black;
        QTest::newRow("Label2") << "Label2"
                                << "" << field << QColor(128, 0, 128);
        QTest::newRow("Label4") << "Label4"
                                << "" << QColor(255, 255, 224) << black;
        QTest::newRow("Label9") << "Label9"
                                << "&Name Search" << QColor(255, 224, 192) << black;
        QTest::newRow("Combo1") << "Combo1"
                                << "" << QColor(255, 255, 255) << QColor(0, 0, 255);
    }
    void layout()
    {
        QFETCH(QString, control);
        QFETCH(QString, text);
        QFETCH(QColor, back);
        QFETCH(QColor, fore);
        testsupport::Session session;
        Form1Window& form = Form1.Get();
        QWidget* widget = form.findChild<QWidget*>(control);
        QVERIFY2(widget, qPrintable(control));
        // Positions come from the table in Form1Layout.h, which the larger-font test also uses,
        // scaled by 1.5. A moved control is therefore changed in one place for both.
        QCOMPARE(widget->geometry(), form1layout::At96(control.toStdString()));
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            QCOMPARE(label->text(), text);
            QCOMPARE(label->focusPolicy(), Qt::NoFocus);
            // Plain text keeps a value such as <対> from being taken for markup by the label.
            QCOMPARE(label->textFormat(), Qt::PlainText);
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            QCOMPARE(button->text(), text);
        }
        if (back.isValid()) {
            // A combo box paints its field with the Base and Text roles, while the other controls
            // use Window and WindowText. Reading the wrong pair would compare colours that are not
            // the ones on screen.
            const QPalette::ColorRole role = qobject_cast<QComboBox*>(widget) ? QPalette::Base : QPalette::Window;
            QCOMPARE(widget->palette().color(role), back);
            const QPalette::ColorRole text = qobject_cast<QComboBox*>(widget) ? QPalette::Text : QPalette::WindowText;
            QCOMPARE(widget->palette().color(text), fore);
        }
    }

    void fonts()
    {
        testsupport::Session session;
        Form1Window& form = Form1.Get();
        // Position 1 is the second family, the one to fall back on after the first. value() gives
        // an empty string when the list is too short, so a missing fallback fails the comparison
        // and does not read out of range.
        QCOMPARE(form.Label1.font().families().value(1), QString("IPAGothic"));
        QVERIFY(form.Label1.font().bold() && form.Label1.font().italic());
        QCOMPARE(form.Label1.font().pointSizeF(), 18.0);
        QCOMPARE(form.Label2.font().pointSizeF(), 15.75);
        QCOMPARE(form.Label3.font().families().value(1), QString("IPAMincho"));
        QCOMPARE(form.Label4.font().families().value(1), QString("IPAPMincho"));
        QCOMPARE(form.Label4.font().pointSizeF(), 9.75);
        // A Japanese font is really there to draw the labels.
        QVERIFY(QFontInfo(form.Label1.font()).family().startsWith("IPA"));
    }

    void focusOrder()
    {
        testsupport::Session session;
        Form1Window& form = Form1.Get();
        form.Show();
        // Without an active window focusWidget() is null, so the focus cannot be checked before
        // this.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QCOMPARE(QApplication::focusWidget(), &form.Command1);
        QTest::keyClick(&form, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), &form.Combo1);
        // The picture takes the focus too, after the list.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), &form.Image1);
        // From the picture Tab wraps round to the button, and Backtab from there returns to the
        // picture. The labels never take part, as they accept no focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), &form.Command1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), &form.Image1);
    }

    // While a profile loads the list takes no input, yet keeps the focus: no
    // focus change for a screen reader to announce on every arrow key.
    void loadingKeepsTheFocusOnTheList()
    {
        testsupport::Session session;
        session.Write("Velora.XML", testsupport::DataFile(
                                        {{"あ", "", "A", "", ""}, {"い", "", "I", "", ""}, {"う", "", "U", "", ""}}));
        VELORA1::LoadCatalogue();
        Form1Window& form = Form1.Get();
        form.Show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTest::keyClick(&form, Qt::Key_N, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), &form.Combo1);
        // The spy starts after Alt+N has moved the focus to the list, so that wanted move is not
        // counted and the total at the end can be zero.
        QSignalSpy focusMoves(qApp, &QApplication::focusChanged);
        QSignalSpy chosen(&form.Combo1, &QComboBox::activated);
        int loads = 0;
        // The profile sets the picture while it loads: look in then, and try a key.
        connect(&form.Image1, &Image::PictureChanged, &form, [&] {
            // The checks run inside the load, from the signal. A failed QVERIFY here leaves only
            // the lambda, yet the test is still marked as failed; the count proves that the lambda
            // ran at all.
            ++loads;
            QVERIFY(!form.Combo1.isEnabled());
            QVERIFY(!form.Combo1.Enabled());
            QCOMPARE(QApplication::focusWidget(), &form.Combo1);
            const int index = form.Combo1.currentIndex();
            // A key that arrives in the middle of a load has to be dropped. If it moved the index,
            // a second load would start inside the first.
            QTest::keyClick(&form.Combo1, Qt::Key_Down);
            QCOMPARE(form.Combo1.currentIndex(), index);
        });
        for (const char* game : {"A", "I", "U"}) {
            QTest::keyClick(&form.Combo1, Qt::Key_Down);
            QCOMPARE(form.Label2.Caption(), std::string(game));
            QVERIFY(form.Combo1.isEnabled());
        }
        QCOMPARE(loads, 6);  // each profile empties the picture, then sets it
        // Three activations for three real key presses: the keys tried during the loads add none.
        QCOMPARE(chosen.count(), 3);
        QCOMPARE(focusMoves.count(), 0);
    }

    // Walking the list with the arrow keys shows each name's own picture, in
    // the list's order, though the one after is decoded ahead while idle; a
    // picture rewritten meanwhile (its size and times kept) shows as it is now.
    void walkingTheListShowsEachPicture()
    {
        testsupport::Session session;
        const char* names[] = {"う", "あ", "え", "い"};  // listed あ い う え
        QRgb colours[] = {qRgb(200, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 200), qRgb(200, 200, 30)};
        std::vector<testsupport::Character> characters;
        for (int i = 0; i < 4; ++i) {
            QImage image(30, 20, QImage::Format_RGB32);
            image.fill(colours[i]);
            // The images have the same dimensions and an uncompressed format, so their files are
            // equally long. That is what lets p0.bmp be rewritten later without a change of size.
            session.Write("p" + std::to_string(i) + ".bmp", fixtures::Encoded(image, "BMP", -1).toStdString());
            characters.push_back({names[i], "p" + std::to_string(i) + ".bmp", "", "", ""});
        }
        session.Write("Velora.XML", testsupport::DataFile(characters));
        VELORA1::LoadCatalogue();
        Form1Window& form = Form1.Get();
        form.Show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.Combo1.setFocus();
        // Compares the average colour of the whole shown picture with the expected one. Each file
        // is one flat colour, so a neighbour's picture shown by mistake cannot pass.
        const auto shows = [&](QRgb colour) {
            const QImage shown = form.Image1.GetPicture().toImage().convertToFormat(QImage::Format_RGB32);
            return fixtures::MeanNear(shown, shown.rect(), colour);
        };
        const int order[] = {1, 3, 0, 2};  // file index of each listed name
        for (int k = 0; k < 4; ++k) {
            QTest::keyClick(&form.Combo1, Qt::Key_Down);
            QCOMPARE(form.Label1.Caption(), std::string(names[order[k]]));
            QVERIFY2(shows(colours[order[k]]), names[order[k]]);
            QCoreApplication::processEvents();  // idle: the neighbours are decoded ahead
            // The reading ahead must have finished before the file is rewritten. Otherwise the new
            // content could be the first one read, and the test would not show that a stale copy
            // is refused.
            toolkit::WaitForPrefetches();
            if (k == 1) {  // う comes next, decoded ahead: rewritten now, in cyan
                // The expected colour changes along with the file, so both the next step down and
                // the later walk back up look for cyan.
                colours[0] = qRgb(30, 200, 200);
                QImage cyan(30, 20, QImage::Format_RGB32);
                cyan.fill(colours[0]);
                QVERIFY(fixtures::RewriteKeepingTimes(QString::fromStdString(session.Dir() + "/p0.bmp"),
                                                      fixtures::Encoded(cyan, "BMP", -1)));
            }
        }
        // The way down ended on え, at position 3, so going up starts at position 2. う is met a
        // second time and must still be cyan.
        for (int k = 2; k >= 0; --k) {
            QTest::keyClick(&form.Combo1, Qt::Key_Up);
            QCOMPARE(form.Label1.Caption(), std::string(names[order[k]]));
            QVERIFY2(shows(colours[order[k]]), names[order[k]]);
            QCoreApplication::processEvents();
        }
    }

    // A name laid out ahead paints exactly as one laid out when shown, and at
    // another size is laid out afresh.
    void nameLaidOutAheadPaintsAsLaidOutAtOnce()
    {
        testsupport::Session session;
        Form1Window& form = Form1.Get();
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const std::string name = "春日野 さくら 夢見る乙女と桜の木の下で";
        const auto atOnce = [&] {  // a label like it, with nothing laid out ahead
            // A child of the same window with the same font, palette and geometry, so the two
            // images can differ only through the layout. It is destroyed when the lambda returns
            // and leaves nothing on the form.
            toolkit::Label fresh(&form, "fresh");
            fresh.setFont(form.Label1.font());
            fresh.setPalette(form.Label1.palette());
            fresh.setGeometry(form.Label1.geometry());
            fresh.SetCaption(name);
            return fresh.grab().toImage();
        };
        // Another caption goes in first, so that Prepare works on a name which is not yet on show.
        form.Label1.SetCaption("あ");
        form.Label1.Prepare(name);
        form.Label1.SetCaption(name);
        QCOMPARE(form.Label1.grab().toImage(), atOnce());
        // The prepared layout was made for the old width and must not be used again. atOnce reads
        // the geometry anew at each call, so its label takes the new size too.
        form.Label1.resize(form.Label1.width() / 2, form.Label1.height() * 3);  // wrapped now
        QCOMPARE(form.Label1.grab().toImage(), atOnce());
    }

    // The open list keeps to a screenful, and the closed one is white, not a
    // shaded button, with its blue text.
    void nameList()
    {
        testsupport::Session session;
        Form1Window& form = Form1.Get();
        for (int i = 0; i < 60; ++i)
            form.Combo1.AddItem("名前" + std::to_string(100 + i));
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QImage closed = form.Combo1.grab().toImage();
        // Nothing is chosen yet, so the field has no text. Three heights are sampled, in the left
        // half only, which keeps clear of the border and of the arrow at the right.
        for (int y : {3, closed.height() / 2, closed.height() - 4})
            for (int x = 4; x < closed.width() / 2; x += 7)
                QCOMPARE(QColor(closed.pixel(x, y)), QColor(Qt::white));
        QCOMPARE(form.Combo1.palette().color(QPalette::Text), QColor(0, 0, 255));
        // A name has to be current before there is any text whose colour can be looked for.
        form.Combo1.setCurrentIndex(0);
        const QImage named = form.Combo1.grab().toImage();
        bool blue = false;
        // One strongly blue pixel is enough. Smoothed glyph edges blend with the white ground, so
        // not every pixel of the text passes these limits.
        for (int x = 2; x < named.width() / 2 && !blue; ++x)
            for (int y = 2; y < named.height() - 2 && !blue; ++y)
                blue = qBlue(named.pixel(x, y)) > 200 && qRed(named.pixel(x, y)) < 60 && qGreen(named.pixel(x, y)) < 60;
        QVERIFY2(blue, "the name is not drawn in blue");

        form.Combo1.showPopup();
        // The rows are drawn in the view, but what must fit on the screen is the separate window
        // around it.
        QWidget* popup = form.Combo1.view()->window();
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        const QRect screen = form.Combo1.screen()->availableGeometry();
        QVERIFY(screen.contains(popup->geometry()));
        QCOMPARE(form.Combo1.maxVisibleItems(), ComboBox::ListRows);
        const int row = form.Combo1.view()->sizeHintForRow(0);
        // One extra row is allowed for, so that the check does not depend on the exact height of
        // the viewport.
        QVERIFY2(form.Combo1.view()->viewport()->height() <= (ComboBox::ListRows + 1) * row,
                 "the open list shows more rows than it may");
        form.Combo1.hidePopup();
    }

    // The picture: Enter opens it enlarged as a double click does, once a
    // name is shown; it is named after the character for assistive tools.
    void pictureByKeyboard()
    {
        testsupport::Session session;
        testsupport::WritePicture(session.Dir() + "/a.png", 20, 10, 0xff0000);
        session.Write("Velora.XML", testsupport::DataFile({{"アリス", "a.png", "", "", ""}}));
        VELORA1::LoadCatalogue();
        Form1Window& form = Form1.Get();
        QAccessibleInterface* picture = QAccessible::queryAccessibleInterface(&form.Image1);
        QCOMPARE(picture->role(), QAccessible::Graphic);
        // Before a name is chosen the picture has a general name. Once アリス is shown the same
        // interface must report hers, so the name has to follow the profile.
        QCOMPARE(picture->text(QAccessible::Name), QString("キャラクタの絵"));
        QCOMPARE(form.Image1.focusPolicy(), Qt::StrongFocus);
        QTest::keyClick(&form.Image1, Qt::Key_Return);  // nothing on show: nothing opens
        QVERIFY(!Form3.Loaded());
        form.Combo1.setCurrentIndex(0);
        form.Combo1_Click();
        QCOMPARE(picture->text(QAccessible::Name), QString("アリス"));
    }

    // Assistive tools: the main window is a window, not a filler; each value
    // label is tied to its heading, or carries the heading's name.
    void accessibleLabels_data()
    {
        // An empty heading means that no label in the window names this value, so its description
        // alone must say what it is.
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("heading");  // the heading label, if the window shows one
        QTest::addColumn<QString>("description");
        QTest::newRow("name") << "Label1"
                              << "Label5"
                              << "キャラクタ名";
        QTest::newRow("game") << "Label2"
                              << "Label6"
                              << "出身(代表)ソフト名";
        QTest::newRow("year") << "Label3"
                              << ""
                              << "登場年";
        QTest::newRow("description") << "Label4"
                                     << ""
                                     << "説明";
    }
    void accessibleLabels()
    {
        QFETCH(QString, value);
        QFETCH(QString, heading);
        QFETCH(QString, description);
        testsupport::Session session;
        Form1Window& form = Form1.Get();
        QCOMPARE(QAccessible::queryAccessibleInterface(&form)->role(), QAccessible::Window);
        auto* label = form.findChild<Label*>(value);
        label->SetCaption("値");
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
        QCOMPARE(iface->role(), QAccessible::StaticText);
        // The value itself is the accessible name, and what kind of value it is goes into the
        // description. A reader therefore speaks the content first and not the heading.
        QCOMPARE(iface->text(QAccessible::Name), QString("値"));
        QCOMPARE(iface->text(QAccessible::Description), description);
        const auto labelledBy = iface->relations(QAccessible::Label);
        if (heading.isEmpty()) {
            // With no heading there must be no relation either, and nothing is left to check for
            // this row.
            QVERIFY(labelledBy.isEmpty());
            return;
        }
        QCOMPARE(labelledBy.size(), 1);
        QCOMPARE(labelledBy[0].first->object()->objectName(), heading);
        QCOMPARE(labelledBy[0].first->text(QAccessible::Name), description);
        // The tie has to hold from both ends: the heading must lead back to this same label and to
        // no other.
        const auto labels = labelledBy[0].first->relations(QAccessible::Labelled);
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels[0].first, iface);
    }

    void accessKeys()
    {
        testsupport::Session session;
        Form1Window& form = Form1.Get();
        form.Show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTest::keyClick(&form, Qt::Key_N, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), &form.Combo1);

        QSignalSpy pressed(&form.Command1, &QPushButton::clicked);
        // The browser is modal: close it as soon as it is up.
        QTimer closer;
        // While the browser is modal, the key press does not return until it closes. The timer
        // still fires in the browser's own event loop and unloads it; without it the test would
        // hang.
        connect(&closer, &QTimer::timeout, [] { Form2.Unload(); });
        closer.start(10);
        // At once, as a click: the browser has come and gone when the key returns.
        QTest::keyClick(&form, Qt::Key_F, Qt::AltModifier);
        QCOMPARE(pressed.count(), 1);
        // The browser was opened at its first page.
        QCOMPARE(VELORA1::PageStart, 0);
    }

    // A key sent to the window while another one is active (as an automation
    // tool sends X events) works as typed there: the access key opens the browser.
    void keysForAWindowNotActive()
    {
        testsupport::Session session;
        Form1Window& form = Form1.Get();
        form.Show();
        QWidget other;
        other.show();
        other.activateWindow();
        // The other window must really be the active one first, or the key would go to an active
        // main window and prove nothing.
        QTRY_COMPARE(QApplication::activeWindow(), &other);
        bool opened = false;
        testsupport::WhileOpen([&] { QTest::keyClick(&form, Qt::Key_F, Qt::AltModifier); },
                               [&](QWidget* modal) {
                                   // The modal window is compared with Form2 itself, so some other
                                   // dialog coming up would not count as the browser.
                                   opened = modal == &Form2.Get();
                                   Form2.Unload();
                               });
        QVERIFY(opened);
    }

    // Ctrl+Q ends the program from each window, as closing the main window does.
    void ctrlQEnds_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("main window") << "Form1";
        QTest::newRow("browser") << "Form2";
        QTest::newRow("enlarged picture") << "Form3";
    }
    void ctrlQEnds()
    {
        QFETCH(QString, window);
        testsupport::Session session;
        testsupport::LoadCharacters(session, 2);
        Form1Window& form = Form1.Get();
        form.Show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // A name has to be on show before the enlarged picture will open: a double click with a
        // blank name does nothing, and there would be no modal window to send the key to.
        VELORA1::SelectedName = "c0";
        VELORA1::ShowCharacter();
        const auto quit = [](QWidget* at) { QTest::keyClick(at, Qt::Key_Q, Qt::ControlModifier); };
        if (window == "Form1") {
            quit(&form);
        } else {
            // Both calls block until their window closes, so the key is sent from the second
            // function, which runs while the window is open.
            testsupport::WhileOpen([&] { window == "Form2" ? form.Command1_Click() : form.Image1_DblClick(); },
                                   [&](QWidget* modal) {
                                       quit(modal);
                                       if (auto* dialog = dynamic_cast<Form*>(modal))  // the test's end goes on
                                           dialog->Unload();
                                   });
        }
        // The status is optional, so this tells an end with 0 from no end at all.
        QCOMPARE(session.endStatus, std::optional<int>(0));
    }

    // The name list's items are its children to assistive tools: the current
    // one is selected, and focused while the list is, so that a screen reader
    // reads out each name Up and Down show.
    void nameListItems()
    {
        testsupport::Session session;
        session.Write("Velora.XML",
                      testsupport::DataFile({{"う", "", "", "", ""}, {"あ", "", "", "", ""}, {"い", "", "", "", ""}}));
        VELORA1::LoadCatalogue();
        Form1Window& form = Form1.Get();
        form.Show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&form.Combo1);
        QCOMPARE(list->role(), QAccessible::ComboBox);
        QCOMPARE(list->text(QAccessible::Name), QString("Name Search"));
        QCOMPARE(list->childCount(), 3);
        QStringList names;
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface* item = list->child(i);
            QCOMPARE(item->role(), QAccessible::ListItem);
            QCOMPARE(item->parent(), list);
            QCOMPARE(list->indexOfChild(item), i);
            // Nothing is current after loading, so no item may claim to be selected.
            QVERIFY(!item->state().selected);
            names << item->text(QAccessible::Name);
        }
        QCOMPARE(names, QStringList({"あ", "い", "う"}));
        QTest::keyClick(&form, Qt::Key_N, Qt::AltModifier);
        // The index starts at -1, so the first Down lands on item 0, the second on 1, and Up
        // returns to 0.
        const std::pair<Qt::Key, int> steps[] = {{Qt::Key_Down, 0}, {Qt::Key_Down, 1}, {Qt::Key_Up, 0}};
        for (const auto& [key, at] : steps) {
            QTest::keyClick(&form.Combo1, key);
            QCOMPARE(list->text(QAccessible::Value), names[at]);
            // The other items are checked as well, so a selection left behind on the previous one
            // is caught.
            for (int i = 0; i < 3; ++i) {
                QCOMPARE(bool(list->child(i)->state().selected), i == at);
                QCOMPARE(bool(list->child(i)->state().focused), i == at);
            }
        }
        QCOMPARE(list->child(0), list->child(0));  // one interface per item, kept
        // Focus and selection part here: once the button has the focus the item is no longer
        // focused, but it remains the chosen one.
        form.Command1.setFocus();
        QVERIFY(!list->child(0)->state().focused);
        QVERIFY(list->child(0)->state().selected);
    }

    // Session records the end status, so the test itself goes on after the program has ended.
    // Closing the window by hand counts as a normal end, with status 0.
    void closingEndsTheProgram()
    {
        testsupport::Session session;
        Form1->Show();
        Form1->close();
        QCOMPARE(session.endStatus, std::optional<int>(0));
    }

    // Kana compare without regard to script, so アカリ falls between あおい and かえで. Only when two names
    // tie does the code point decide: あ comes before ア, and half-width ABC before the full-width
    // form. 綾 follows the kana whatever its reading.
    void sortedList_data()
    {
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("kana by reading, kanji after kana") << QStringList{"さくら", "あおい", "かえで", "アカリ", "綾"}
                                                           << QStringList{"あおい", "アカリ", "かえで", "さくら", "綾"};
        QTest::newRow("hiragana and katakana tie: code point decides")
            << QStringList{"アカリ", "あかり"} << QStringList{"あかり", "アカリ"};
        QTest::newRow("full and half width tie") << QStringList{"ＡＢＣ", "ABC"} << QStringList{"ABC", "ＡＢＣ"};
        QTest::newRow("equal names are both kept")
            << QStringList{"ミク", "ゆい", "ミク"} << QStringList{"ミク", "ミク", "ゆい"};
        QTest::newRow("latin and digits before kana")
            << QStringList{"みずき", "Rin & Ran", "2号"} << QStringList{"2号", "Rin & Ran", "みずき"};
    }
    void sortedList()
    {
        QFETCH(QStringList, added);
        QFETCH(QStringList, listed);
        testsupport::Session session;
        ComboBox& combo = Form1->Combo1;
        // Names go in one at a time and unsorted, so the list has to find the right place at each
        // insertion.
        for (const QString& name : added)
            combo.AddItem(name.toStdString());
        QStringList shown;
        for (int i = 0; i < combo.count(); ++i)
            shown << combo.itemText(i);
        QCOMPARE(shown, listed);
        // A plain QComboBox makes the first item added to it current. This list must not, or a
        // name would seem chosen with no profile on show.
        QCOMPARE(combo.currentIndex(), -1);
    }
};

QTEST_MAIN(TestForm1)
#include "test_form1.moc"
