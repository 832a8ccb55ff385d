// Long use in one process: ten thousand profile choices and page turns leave
// resident memory where it was after the first thousand.
#include "program/Form1.h"
#include "program/Form2.h"
#include "program/VELORA1.h"
#include "tests/support/TestSupport.h"

#include <QTest>

#include <unistd.h>

#include <fstream>

namespace {

long ResidentKilobytes()
{
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

class TestLongUse : public QObject {
    Q_OBJECT

private slots:
    void choicesAndPageTurns()
    {
        testsupport::Session session;
        std::vector<testsupport::Character> characters;
        for (int i = 0; i < 45; ++i) {
            const std::string k = std::to_string(i);
            testsupport::WritePicture(session.Dir() + "/p" + k + ".png", 64, 48, 0x010203u * (i + 1));
            characters.push_back({"c" + k, "p" + k + ".png", "game" + k, "1999", "line one\nline two"});
        }
        session.Write("Velora.XML", testsupport::DataFile(characters));
        VELORA1::LoadCatalogue();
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
};

QTEST_MAIN(TestLongUse)
#include "test_long_use.moc"
