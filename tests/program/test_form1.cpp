// The main window: placement, layout, access keys, the sorted name list, and
// that closing it ends the program.
#include "program/VELORA1.h"
#include "tests/support/TestSupport.h"
#include "program/Form1.h"
#include "program/Form2.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace toolkit;

class TestForm1 : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { VELORA1::Reset(); }

    void centredOffset_data()
    {
        QTest::addColumn<double>("screen");
        QTest::addColumn<double>("window");
        QTest::addColumn<double>("offset");
        QTest::newRow("main window width") << 15360.0 << 9360.0 << 3000.0;
        QTest::newRow("odd difference") << 4011.0 << 0.0 << 2005.0;
        QTest::newRow("negative odd difference") << 0.0 << 101.0 << -50.0;
        QTest::newRow("half rounds to even, down") << 100.5 << 0.0 << 50.0;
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
        QCOMPARE(Form1->Top(), (11520 - 4395) / 2 - 50.0);  // 3512
        QCOMPARE(Form1->geometry(), QRect(200, 234, 624, 293));
        QCOMPARE(QString::fromStdString(Form1->Caption()), QString("Velora/X   Morvel 女の子キャラクター名鑑"));
        QVERIFY(Form1->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(Form1->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(Form1->minimumSize(), Form1->maximumSize());
        QVERIFY(!Form1->windowIcon().isNull());
    }

    void layout_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("pixels");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("back");
        QTest::addColumn<QColor>("fore");
        const QColor none;
        const QColor heading(192, 255, 255), field(192, 255, 192), black(0, 0, 0);
        QTest::newRow("Image1") << "Image1" << QRect(8, 8, 225, 225) << "" << none << none;
        QTest::newRow("Label5") << "Label5" << QRect(248, 8, 113, 17) << "キャラクタ名" << heading << black;
        QTest::newRow("Command1") << "Command1" << QRect(536, 8, 81, 17) << "&Face Search" << none << none;
        QTest::newRow("Label1") << "Label1" << QRect(248, 32, 369, 25) << "" << field << QColor(0, 0, 128);
        QTest::newRow("Label6") << "Label6" << QRect(248, 64, 113, 17) << "出身(代表)ソフト名" << heading << black;
        QTest::newRow("Label3") << "Label3" << QRect(376, 64, 49, 17) << "" << field << black;
        QTest::newRow("Label8") << "Label8" << QRect(432, 67, 17, 13) << "年" << field << black;
        QTest::newRow("Label2") << "Label2" << QRect(248, 88, 369, 25) << "" << field << QColor(128, 0, 128);
        QTest::newRow("Label4") << "Label4" << QRect(248, 120, 369, 161) << "" << QColor(255, 255, 224) << black;
        QTest::newRow("Label9") << "Label9" << QRect(8, 240, 105, 17) << "&Name Search" << QColor(255, 224, 192)
                                << black;
        QTest::newRow("Combo1") << "Combo1" << QRect(8, 264, 233, 20) << "" << QColor(255, 255, 255)
                                << QColor(0, 0, 255);
    }
    void layout()
    {
        QFETCH(QString, control);
        QFETCH(QRect, pixels);
        QFETCH(QString, text);
        QFETCH(QColor, back);
        QFETCH(QColor, fore);
        testsupport::Session session;
        Form1Window& form = Form1.Get();
        QWidget* widget = form.findChild<QWidget*>(control);
        QVERIFY2(widget, qPrintable(control));
        QCOMPARE(widget->geometry(), pixels);
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            QCOMPARE(label->text(), text);
            QCOMPARE(label->focusPolicy(), Qt::NoFocus);
            QCOMPARE(label->textFormat(), Qt::PlainText);
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            QCOMPARE(button->text(), text);
        }
        if (back.isValid()) {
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
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QCOMPARE(QApplication::focusWidget(), &form.Command1);
        QTest::keyClick(&form, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), &form.Combo1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), &form.Command1);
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
        connect(&closer, &QTimer::timeout, [] { Form2.Unload(); });
        closer.start(10);
        QTest::keyClick(&form, Qt::Key_F, Qt::AltModifier);
        QTRY_COMPARE(pressed.count(), 1);
        QCOMPARE(VELORA1::PageStart, 0);
    }

    void closingEndsTheProgram()
    {
        testsupport::Session session;
        Form1->Show();
        Form1->close();
        QCOMPARE(session.endStatus, std::optional<int>(0));
    }

    void sortedList_data()
    {
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("kana by reading, kanji after kana")
            << QStringList{"さくら", "あおい", "かえで", "アカリ", "綾"}
            << QStringList{"あおい", "アカリ", "かえで", "さくら", "綾"};
        QTest::newRow("hiragana and katakana tie: code point decides")
            << QStringList{"アカリ", "あかり"} << QStringList{"あかり", "アカリ"};
        QTest::newRow("full and half width tie") << QStringList{"ＡＢＣ", "ABC"} << QStringList{"ABC", "ＡＢＣ"};
        QTest::newRow("equal names are both kept") << QStringList{"ミク", "ゆい", "ミク"}
                                                   << QStringList{"ミク", "ミク", "ゆい"};
        QTest::newRow("latin and digits before kana") << QStringList{"みずき", "Rin & Ran", "2号"}
                                                      << QStringList{"2号", "Rin & Ran", "みずき"};
    }
    void sortedList()
    {
        QFETCH(QStringList, added);
        QFETCH(QStringList, listed);
        testsupport::Session session;
        ComboBox& combo = Form1->Combo1;
        for (const QString& name : added)
            combo.AddItem(name.toStdString());
        QStringList shown;
        for (int i = 0; i < combo.count(); ++i)
            shown << combo.itemText(i);
        QCOMPARE(shown, listed);
        QCOMPARE(combo.currentIndex(), -1);
    }
};

QTEST_MAIN(TestForm1)
#include "test_form1.moc"
