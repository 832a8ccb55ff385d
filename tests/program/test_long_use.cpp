// Long use in one process: ten thousand profile choices and page turns leave
// resident memory where it was after the first thousand, and the browser and
// the enlarged picture, opened and closed hundreds of times, leave nothing
// behind on the heap.
#include "program/Form1.h"
#include "program/Form2.h"
#include "program/Form3.h"
#include "program/VELORA1.h"
#include "tests/support/TestSupport.h"

#include <QAccessible>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <malloc.h>
#include <utility>

namespace {

long ResidentKilobytes()
{
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Bytes allocated and not freed, in every malloc arena and in blocks mapped
// on their own: what a cache or a leak holds, whatever the allocator keeps
// from the system besides. Exact only when glibc's per-thread caches are off
// (CTest runs this test so): blocks freed into them count as in use.
long HeapInUse()
{
    const struct mallinfo2 heap = mallinfo2();
    return static_cast<long>(heap.uordblks + heap.hblkhd);
}

void Catalogue(testsupport::Session& session, int n)
{
    std::vector<testsupport::Character> characters;
    for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        testsupport::WritePicture(session.Dir() + "/p" + k + ".png", 64, 48, 0x010203u * (i + 1));
        characters.push_back({"c" + k, "p" + k + ".png", "game" + k, "1999", "line one\nline two"});
    }
    session.Write("Velora.XML", testsupport::DataFile(characters));
    VELORA1::LoadCatalogue();
}

// Every object a screen reader comes to, and what it asks of each.
void ReadAloud(QAccessibleInterface* object)
{
    (void)object->role();
    (void)object->state();
    (void)object->text(QAccessible::Name);
    (void)object->text(QAccessible::Description);
    (void)object->relations();
    for (int i = 0; i < object->childCount(); ++i)
        ReadAloud(object->child(i));
}

// A window on screen as the user meets it: painted, its icon handed to the
// window manager (the X11 platform sends every pixmap of it; the offscreen
// one sends none, so this does), read by a screen reader, closed by Escape.
// Whether Escape closed it; closed anyway, so that the test goes on.
bool LookAndClose(QWidget* window)
{
    if (QTest::qWaitForWindowExposed(window) && QTest::qWaitForWindowActive(window)) {
        const QIcon icon = window->windowIcon();
        for (const QSize& size : icon.availableSizes())
            (void)icon.pixmap(size);
        ReadAloud(QAccessible::queryAccessibleInterface(window));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    }
    const bool closed = !window->isVisible();
    if (!closed)
        window->close();
    return closed;
}

}  // namespace

class TestLongUse : public QObject {
    Q_OBJECT

private slots:
    void choicesAndPageTurns()
    {
        testsupport::Session session;
        Catalogue(session, 45);
        Form1->Show();
        Form2Window& browser = Form2.Get();
        browser.Show();

        long atFirstThousand = 0;
        for (int round = 1; round <= 10000; ++round) {
            Form1->Combo1.setCurrentIndex(round % 45);
            Form1->Combo1_Click();
            (round % 3 ? browser.Command1 : browser.Command2).click();
            if (round == 1000)
                atFirstThousand = ResidentKilobytes();
        }
        QCOMPARE(Form1->Label1.Caption(), Form1->Combo1.itemText(10000 % 45).toStdString());
        const long atEnd = ResidentKilobytes();
        qInfo("resident: %ld kB after 1,000 rounds, %ld kB after 10,000", atFirstThousand, atEnd);
#if !defined(__SANITIZE_ADDRESS__)
        // (AddressSanitizer keeps freed memory in quarantine, so only plain builds judge growth.)
        QVERIFY2(atEnd < atFirstThousand * 105 / 100, "resident memory grew by 5 % or more");
#endif
    }

    // Each window opened from the main window, by its button or a double
    // click on the picture, and closed again, 300 times. Each opening used to
    // leave 5 to 12 kB behind, its icon's and its buttons' pixmaps cached
    // under that window's own icon and palettes: 1.2 to 2.9 MB over the last
    // 250. Measured exactly, they now add nothing; 16 kB leaves room for a
    // table inside Qt growing once.
    void windowsOpenedAndClosed_data()
    {
        QTest::addColumn<bool>("browser");
        QTest::newRow("browser") << true;
        QTest::newRow("enlarged picture") << false;
    }
    void windowsOpenedAndClosed()
    {
        QFETCH(bool, browser);
        // Pictures written just now are kept from the first page on, as older
        // files are: the kept thumbnails belong to the warm-up.
        const qint64 slack = std::exchange(toolkit::StampSlackMilliseconds, 0);
        const auto restore = qScopeGuard([slack] { toolkit::StampSlackMilliseconds = slack; });
        testsupport::Session session;
        Catalogue(session, 45);
        Form1->Show();
        QVERIFY(QTest::qWaitForWindowActive(&Form1.Get()));
        Form1->Combo1.setCurrentIndex(1);
        Form1->Combo1_Click();
        const std::function<void()> open = [browser] {
            if (browser)
                Form1->Command1.click();
            else
                QTest::mouseDClick(&Form1->Image1, Qt::LeftButton);
        };
        long afterWarmUp = 0;
        for (int cycle = 1; cycle <= 300; ++cycle) {
            bool shown = false, closed = false;
            testsupport::WhileOpen(open, [&](QWidget* window) {
                shown = window == (browser ? static_cast<QWidget*>(Form2.IfLoaded()) : Form3.IfLoaded());
                closed = LookAndClose(window);
            });
            QVERIFY(shown && closed);
            QVERIFY(!Form2.Loaded() && !Form3.Loaded());
            QCoreApplication::processEvents();  // the closed window is deleted from the event loop
            if (cycle == 50)
                afterWarmUp = HeapInUse();
        }
        const long gained = HeapInUse() - afterWarmUp;
        qInfo("heap in use: %+ld bytes over cycles 51 to 300 (%ld a cycle)", gained, gained / 250);
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer's allocator is not glibc's: mallinfo2 does not see it");
#else
        if (!qgetenv("GLIBC_TUNABLES").contains("glibc.malloc.tcache_count=0"))
            QSKIP("the heap is judged with GLIBC_TUNABLES=glibc.malloc.tcache_count=0, as CTest runs it");
        QVERIFY2(gained < 16 * 1024, "each window opened and closed leaves memory behind");
#endif
    }
};

QTEST_MAIN(TestLongUse)
#include "test_long_use.moc"
