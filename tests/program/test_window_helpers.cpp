// The window tests' helpers: a check that fails while a modal window is open fails
// its test at once, the window closed, and the cases after it still run.
#include "program/Form1.h"
#include "program/Form2.h"
#include "program/VELORA1.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QTimer>

namespace {

void OpenTheBrowser()
{
    Form1->Command1_Click();
}

}  // namespace

// Cases that fail on purpose, run by the test below in a process of their own.
class FailingCases : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { VELORA1::Reset(); }

    void checkFailsInTheAction()
    {
        testsupport::Session session;
        testsupport::LoadCharacters(session, 3);
        testsupport::WhileOpen(OpenTheBrowser, [](QWidget*) {
            QVERIFY(false);
            Form2->close();  // never reached
        });
        qInfo("returned with the window closed: %d", !Form2.Loaded() || !Form2->isVisible());
    }

    // The action leaves the window open for something else to close it, which fails first.
    void checkFailsElsewhereWhileOpen()
    {
        testsupport::Session session;
        testsupport::LoadCharacters(session, 3);
        QTimer later;
        later.setSingleShot(true);
        later.setInterval(20);
        QObject::connect(&later, &QTimer::timeout, [] {
            QCOMPARE(VELORA1::PageStart, int16_t{99});
            Form2->close();  // never reached
        });
        testsupport::WhileOpen(OpenTheBrowser, [&](QWidget*) { later.start(); });
        qInfo("returned with the window closed: %d", !Form2.Loaded() || !Form2->isVisible());
    }

    void laterCaseRuns() {}
};

class TestWindowHelpers : public QObject {
    Q_OBJECT

private slots:
    void failedCheckClosesTheWindow()
    {
        QProcess cases;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELORA_FAILING_CASES", "1");
        cases.setProcessEnvironment(env);
        cases.start(QCoreApplication::applicationFilePath(), {});
        // Far more than the cases need: a window left open would keep them waiting for ever.
        if (!cases.waitForFinished(60000)) {
            cases.kill();
            cases.waitForFinished();
            QFAIL("the failing cases hang: a window stayed open");
        }
        const QString out = QString::fromUtf8(cases.readAllStandardOutput());
        // By its output, not its exit status, which a sanitizer's report at exit replaces.
        QCOMPARE(cases.exitStatus(), QProcess::NormalExit);
        QVERIFY2(out.count("FAIL!  : ") == 2, qPrintable(out));
        for (const char* failed : {"checkFailsInTheAction", "checkFailsElsewhereWhileOpen"})
            QVERIFY2(out.contains(QString("FAIL!  : FailingCases::%1()").arg(failed)), qPrintable(out));
        QCOMPARE(out.count("returned with the window closed: 1"), 2);
        QVERIFY2(out.contains("PASS   : FailingCases::laterCaseRuns()"), qPrintable(out));
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("VELORA_FAILING_CASES")) {
        FailingCases cases;
        return QTest::qExec(&cases, argc, argv);
    }
    TestWindowHelpers test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_helpers.moc"
