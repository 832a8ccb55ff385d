// The decoders' Landlock on its own, their system-call filter left off: the
// hostile image reader (plugin/) reaches for the user's files, a new file, a
// program and the network, and tells in its picture's colour what each call
// returned. Landlock refuses them all with EACCES. A fork is not Landlock's
// to refuse: the filter alone stops that (test_hostile_decoders).
#include "tests/hostile/Confinement.h"
#include "tests/hostile/plugin/HostileOrder.h"
#include "tests/toolkit/PictureFixtures.h"
#include "toolkit/Decoders.h"
#include "toolkit/Pictures.h"

#include <QTest>

using fixtures::Scratch;

namespace {

enum class Argument { None, UserFile, NewFile, Port };

}  // namespace

class TestLandlockAlone : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("QT_PLUGIN_PATH"), "the hostile reader's plugin path is not set");
        if (confinement::LandlockAbi() == 0)
            QSKIP("the kernel has no Landlock");
        // Before the first decode: the decoders are started with it.
        toolkit::DecoderArguments = {"--no-filter"};
    }

    void refused_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<Argument>("argument");
        QTest::addColumn<int>("abi");  // the Landlock ABI that refuses it
        QTest::newRow("open a file of the user's") << "open" << Argument::UserFile << 1;
        QTest::newRow("write a new file") << "write" << Argument::NewFile << 1;
        QTest::newRow("exec /bin/true") << "exec" << Argument::None << 1;
        QTest::newRow("connect to 127.0.0.1 over TCP") << "socket" << Argument::Port << 4;
    }
    void refused()
    {
        QFETCH(QString, action);
        QFETCH(Argument, argument);
        QFETCH(int, abi);
        if (confinement::LandlockAbi() < abi)
            QSKIP("the kernel's Landlock does not refuse this");
        Scratch scratch;
        scratch.Write("private.txt", "\x11\x22\x33 private");
        const confinement::Listener listener;
        const QString newFile = scratch.Dir() + "/written.txt";
        const QString given = argument == Argument::UserFile  ? scratch.Dir() + "/private.txt"
                              : argument == Argument::NewFile ? newFile
                              : argument == Argument::Port    ? QString::number(listener.Port())
                                                              : QString();
        scratch.Write("face.png",
                      QByteArray::fromStdString(hostile::File({action.toStdString(), given.toStdString()})));

        const fixtures::StderrLines lines;
        const QImage shown = toolkit::LoadPicture("face.png").toImage();
        QCOMPARE(lines.Lines(), QStringList());
        QVERIFY(!shown.isNull());
        const std::optional<hostile::Outcome> outcome = hostile::FromColour(shown.pixel(0, 0));
        QVERIFY2(outcome, "the picture tells no outcome: the file's content?");
        QVERIFY2(!outcome->succeeded, "the call succeeded");
        QCOMPARE(outcome->error, EACCES);
        QVERIFY(!QFile::exists(newFile));
        QVERIFY(!listener.Connected());
    }
};

QTEST_MAIN(TestLandlockAlone)
#include "test_landlock_alone.moc"
