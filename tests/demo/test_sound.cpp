// The background sound through SDL's disk driver, which writes exactly the
// samples played (zeros while nothing plays) to a file; the demo's two
// requests heard through it; and the device started ahead of the first sound,
// also when its start hangs.
#include "program/Demoform.h"
#include "tests/support/TestSupport.h"
#include "toolkit/Sound.h"
#include "tools/LittleEndian.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

using testsupport::Session;

namespace {

constexpr int kRate = 22050;  // mono, 16 bits
constexpr qint64 kBytesPerSecond = kRate * 2;

// Samples no byte of which is zero, so that silence and sound tell apart.
QByteArray Pattern(double seconds, int seed)
{
    QByteArray samples(qsizetype(seconds * kRate) * 2, '\0');
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = char(1 + (i * 37 + seed) % 255);
    return samples;
}

std::string Wav(const QByteArray& samples, uint32_t rate = kRate)
{
    return little::Wav(samples.toStdString(), rate);
}

// What the device wrote from an offset on: silence, one stretch of sound,
// then silence to the end of the file (or -1: more sound after it).
struct Heard {
    QByteArray sound;
    qint64 silenceAfter = 0;
};

Heard Listen(const QByteArray& out, qint64 from)
{
    qint64 i = from;
    while (i < out.size() && out[i] == 0)
        ++i;
    qint64 j = i;
    while (j < out.size() && out[j] != 0)
        ++j;
    qint64 k = j;
    while (k < out.size() && out[k] == 0)
        ++k;
    return {out.mid(i, j - i), k == out.size() ? k - j : -1};
}

// Lines written to stderr while it lives.
class StderrLines {
public:
    StderrLines()
    {
        file_.open();
        std::fflush(stderr);
        saved_ = dup(2);
        dup2(file_.handle(), 2);
    }
    ~StderrLines() { Restore(); }
    QList<QByteArray> Lines()
    {
        Restore();
        file_.seek(0);
        QList<QByteArray> lines = file_.readAll().split('\n');
        lines.removeAll(QByteArray());
        return lines;
    }

private:
    void Restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

// A sound server that takes the connection and never answers: the device's
// start waits in SoundStartHook until the test lets it go. It gives up by
// itself after a while, so that a request that waits for it fails the test
// instead of hanging it.
class StuckServer {
public:
    StuckServer()
    {
        toolkit::SoundStartHook = [state = state_] { state->Hold(); };
    }
    ~StuckServer()
    {
        Release();
        toolkit::SoundStartHook = nullptr;
    }
    StuckServer(const StuckServer&) = delete;
    StuckServer& operator=(const StuckServer&) = delete;

    bool Started() const { return state_->Get(&State::entered); }
    bool Holding() const { return Started() && !state_->Get(&State::left); }
    void Release() const { state_->Release(); }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false, released = false, left = false;

        void Hold()
        {
            std::unique_lock lock(mutex);
            entered = true;
            changed.wait_for(lock, std::chrono::seconds(20), [this] { return released; });
            left = true;
        }
        void Release()
        {
            std::lock_guard lock(mutex);
            released = true;
            changed.notify_all();
        }
        bool Get(bool State::*flag)
        {
            std::lock_guard lock(mutex);
            return this->*flag;
        }
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The demo on show with `jingle` as its opening sound, its steps driven by
// the test.
DemoformWindow& SteppedDemo(const Session& session, const QByteArray& jingle)
{
    session.Write("MVDEMO.WAV", Wav(jingle));
    DemoformWindow& demo = Demoform.Get();
    demo.Show();
    demo.Timer1.SetInterval(0);
    return demo;
}

}  // namespace

class SoundTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void playWritesTheSamples();
    void requestEndsTheSound_data();
    void requestEndsTheSound();
    void keyStopsTheOpeningSound();
    void keyBeforeStepOnePlaysNothing();
    void closeEndsTheDemoWithoutASecondSound();
    void missingOpeningSoundChangesNothingElse();
    void noSoundWarnsOnce();
    void preparedDeviceTakesTheFirstSound_data();
    void preparedDeviceTakesTheFirstSound();
    void demoStartsTheDeviceBeforeItsSound();
    void endWhileTheDeviceStarts();
    void requestsWhileTheDeviceHangs_data();
    void requestsWhileTheDeviceHangs();
    void demoGoesOnWhileTheDeviceHangs();
    void endWhileTheDeviceHangs();

private:
    // For the cases that run alone with no sound played before them.
    bool Fresh() const { return fresh_; }

    QByteArray Output() const;
    // Pumps events until the output holds `bytes` more than now.
    bool Await(qint64 bytes) const;

    bool noSound_ = false;
    bool fresh_ = false;
    QTemporaryDir dir_;
    QString output_;
    qint64 from_ = 0;
};

void SoundTest::initTestCase()
{
    // noSoundWarnsOnce runs alone, in a process set up without sound.
    noSound_ = qEnvironmentVariableIsSet("VELORA_TEST_NO_SOUND");
    if (noSound_)
        return;
    // The device-start cases each run alone (VELORA_TEST_FRESH_SOUND, see
    // CMakeLists.txt): the first request of the process is theirs.
    fresh_ = qEnvironmentVariableIsSet("VELORA_TEST_FRESH_SOUND");
    output_ = dir_.filePath("played.raw");
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", output_.toLocal8Bit());
}

void SoundTest::init()
{
    if (noSound_ || fresh_)
        return;
    // A fresh start: nothing playing, and what was written so far on disk.
    toolkit::PlaySound("Dummy.wav", toolkit::SND_ASYNC | toolkit::SND_NODEFAULT);
    if (QFile::exists(output_))
        QVERIFY(Await(kBytesPerSecond / 4));
    from_ = Output().size();
}

QByteArray SoundTest::Output() const
{
    QFile file(output_);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool SoundTest::Await(qint64 bytes) const
{
    const qint64 until = Output().size() + bytes;
    for (int waited = 0; waited < 10000; waited += 20) {
        if (Output().size() >= until)
            return true;
        QTest::qWait(20);
    }
    return false;
}

void SoundTest::playWritesTheSamples()
{
    Session session;
    const QByteArray samples = Pattern(0.3, 0);
    session.Write("tone.wav", Wav(samples));
    QVERIFY(toolkit::PlaySound("tone.wav", toolkit::SND_ASYNC));
    QVERIFY(Await(samples.size() + kBytesPerSecond / 2));

    const Heard heard = Listen(Output(), from_);
    QCOMPARE(heard.sound.size(), samples.size());
    QVERIFY(heard.sound == samples);
    QVERIFY(heard.silenceAfter > 0);
}

void SoundTest::requestEndsTheSound_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<uint32_t>("flags");
    QTest::addColumn<bool>("plays");
    QTest::newRow("Dummy.wav, not there") << "Dummy.wav" << uint32_t(3) << false;
    QTest::newRow("no WAV at all") << "notes.wav" << uint32_t(3) << false;
    QTest::newRow("another WAV") << "second.wav" << uint32_t(1) << true;
}

void SoundTest::requestEndsTheSound()
{
    QFETCH(QString, request);
    QFETCH(uint32_t, flags);
    QFETCH(bool, plays);

    Session session;
    const QByteArray first = Pattern(3, 0);
    const QByteArray second = Pattern(0.2, 100);
    session.Write("first.wav", Wav(first));
    session.Write("second.wav", Wav(second));
    session.Write("notes.wav", "not a sound\n");
    StderrLines stderrLines;
    QVERIFY(toolkit::PlaySound("first.wav", toolkit::SND_ASYNC));
    QVERIFY(Await(kBytesPerSecond / 4));
    QCOMPARE(toolkit::PlaySound(request.toStdString(), flags), plays);
    QVERIFY(Await(kBytesPerSecond * 6 / 10));

    const Heard heard = Listen(Output(), from_);
    QVERIFY2(heard.silenceAfter > kBytesPerSecond / 4, "silence after the request");
    QByteArray ofFirst = heard.sound;
    if (plays) {
        QVERIFY(heard.sound.endsWith(second));
        ofFirst.chop(second.size());
    }
    QVERIFY(!ofFirst.isEmpty());
    QVERIFY2(ofFirst.size() < first.size() / 2, "the first sound was cut off");
    QVERIFY(first.startsWith(ofFirst));
    // Ending a sound is no failure worth a word.
    QCOMPARE(stderrLines.Lines(), QList<QByteArray>());
}

void SoundTest::keyStopsTheOpeningSound()
{
    Session session;
    const QByteArray jingle = Pattern(3, 7);
    DemoformWindow& demo = SteppedDemo(session, jingle);
    demo.Timer1_Timer();
    demo.Timer1_Timer();
    QVERIFY(Await(kBytesPerSecond / 4));
    QTest::keyClick(&demo, Qt::Key_Shift);
    QVERIFY(demo.NoPlayMode);
    QVERIFY(Await(kBytesPerSecond * 6 / 10));

    const Heard heard = Listen(Output(), from_);
    QVERIFY(!heard.sound.isEmpty());
    QVERIFY(heard.sound.size() < jingle.size() / 2);
    QVERIFY(jingle.startsWith(heard.sound));
    QVERIFY(heard.silenceAfter > kBytesPerSecond / 4);
}

void SoundTest::keyBeforeStepOnePlaysNothing()
{
    Session session;
    DemoformWindow& demo = SteppedDemo(session, Pattern(1, 7));
    QTest::keyClick(&demo, Qt::Key_Alt);
    for (int tick = 0; tick < 24; ++tick)
        demo.Timer1_Timer();
    QVERIFY(!demo.Visible());
    QVERIFY(Await(kBytesPerSecond / 2));
    QVERIFY(Listen(Output(), from_).sound.isEmpty());
}

// Alt+F4 on the demo before its sound: the start-up's loop ends, and no demo
// loaded afresh by that loop's next look plays the sound after all.
void SoundTest::closeEndsTheDemoWithoutASecondSound()
{
    Session session;
    session.Write("MVDEMO.WAV", Wav(Pattern(0.5, 7)));
    DemoformWindow& demo = Demoform.Get();
    demo.Show();  // its own 200 ms timer runs
    demo.close();
    while (Demoform->Visible())
        toolkit::WaitEvents();
    QCOMPARE(Demoform.IfLoaded(), &demo);
    QCOMPARE(demo.Timer1.Interval(), 0);
    QVERIFY(Await(kBytesPerSecond));  // well past the first steps of any demo
    QVERIFY(Listen(Output(), from_).sound.isEmpty());
}

void SoundTest::missingOpeningSoundChangesNothingElse()
{
    Session session;  // no MVDEMO.WAV here
    StderrLines stderrLines;
    DemoformWindow& demo = Demoform.Get();
    demo.Show();
    demo.Timer1.SetInterval(0);
    for (int tick = 0; tick < 24; ++tick)
        demo.Timer1_Timer();
    QTest::keyClick(&demo, Qt::Key_Control);
    QVERIFY(toolkit::PlaySound("MVDEMO.WAV", toolkit::SND_ASYNC) == false);

    QCOMPARE(demo.StepCount, 24);
    QVERIFY(!demo.Visible());
    QCOMPARE(QPointF(demo.Image1.Left(), demo.Image1.Top()), QPointF(140, 50));
    QVERIFY(demo.Line1(19).isVisibleTo(&demo) && demo.Label1.isVisibleTo(&demo));
    const QList<QByteArray> lines = stderrLines.Lines();
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines[0].contains("MVDEMO.WAV"));
}

void SoundTest::noSoundWarnsOnce()
{
    if (!noSound_)
        QSKIP("runs alone without sound (VELORA_TEST_NO_SOUND, see CMakeLists.txt)");
    Session session;
    session.Write("tone.wav", Wav(Pattern(0.2, 0)));
    StderrLines stderrLines;
    QVERIFY(!toolkit::PlaySound("tone.wav", toolkit::SND_ASYNC));
    QVERIFY(!toolkit::PlaySound("MVDEMO.WAV", toolkit::SND_ASYNC));
    QVERIFY(!toolkit::PlaySound("Dummy.wav", toolkit::SND_ASYNC | toolkit::SND_NODEFAULT));
    QVERIFY(!toolkit::PlaySound("tone.wav", toolkit::SND_ASYNC));
    QCOMPARE(stderrLines.Lines().size(), 1);
}

void SoundTest::preparedDeviceTakesTheFirstSound_data()
{
    QTest::addColumn<QString>("prepared");
    QTest::addColumn<int>("ahead");  // ms from the start to the sound: none, or while it runs
    QTest::newRow("same_format") << "tone.wav" << 0;
    QTest::newRow("same_format_midway") << "tone.wav" << 2;
    QTest::newRow("other_format") << "other.wav" << 2;  // the device opens again for the sound
    QTest::newRow("missing_file") << "none.wav" << 2;   // the driver starts, no device yet
}

// The sound asked for at once, while the library loads and the device starts
// on their thread: it waits for them and is heard whole from its first sample.
void SoundTest::preparedDeviceTakesTheFirstSound()
{
    if (!Fresh())
        QSKIP("runs alone (VELORA_TEST_FRESH_SOUND, see CMakeLists.txt)");
    QFETCH(QString, prepared);
    QFETCH(int, ahead);
    Session session;
    const QByteArray samples = Pattern(0.3, 3);
    session.Write("tone.wav", Wav(samples));
    session.Write("other.wav", Wav(Pattern(0.1, 5), 44100));
    StderrLines stderrLines;
    toolkit::PrepareSound(prepared.toStdString());
    std::this_thread::sleep_for(std::chrono::milliseconds(ahead));
    QVERIFY(toolkit::PlaySound("tone.wav", toolkit::SND_ASYNC));
    QVERIFY(Await(samples.size() + kBytesPerSecond / 2));

    const Heard heard = Listen(Output(), 0);
    QCOMPARE(heard.sound.size(), samples.size());
    QVERIFY(heard.sound == samples);
    QVERIFY(heard.silenceAfter > 0);
    // An unreadable file is told by its own request only, never by the start.
    QCOMPARE(stderrLines.Lines(), QList<QByteArray>());
}

// The demo's first frame starts the device, so that its sound at step 1 finds
// it open; the sound then plays whole.
void SoundTest::demoStartsTheDeviceBeforeItsSound()
{
    if (!Fresh())
        QSKIP("runs alone (VELORA_TEST_FRESH_SOUND, see CMakeLists.txt)");
    Session session;
    const QByteArray jingle = Pattern(0.5, 9);
    DemoformWindow& demo = SteppedDemo(session, jingle);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(output_), 10000);
    QCOMPARE(demo.StepCount, 0);
    demo.Timer1_Timer();
    demo.Timer1_Timer();
    QVERIFY(Await(jingle.size() + kBytesPerSecond / 2));

    const Heard heard = Listen(Output(), 0);
    QCOMPARE(heard.sound.size(), jingle.size());
    QVERIFY(heard.sound == jingle);
}

// The run ends while the library loads and the device starts: the process
// ends as usual, without crashing under the start it leaves behind.
void SoundTest::endWhileTheDeviceStarts()
{
    if (!Fresh())
        QSKIP("runs alone (VELORA_TEST_FRESH_SOUND, see CMakeLists.txt)");
    Session session;
    session.Write("tone.wav", Wav(Pattern(0.3, 3)));
    toolkit::PrepareSound("tone.wav");
}

void SoundTest::requestsWhileTheDeviceHangs_data()
{
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<bool>("late");        // the device is ready only after SoundStartBound
    QTest::addColumn<QString>("heard");    // the file heard whole, or none
    QTest::addColumn<QByteArray>("told");  // the one line on stderr, or none
    const QByteArray tooLong = "velora: no sound: the sound device took too long to start";
    QTest::newRow("play") << QStringList{"tone.wav"} << false << "tone.wav" << QByteArray();
    QTest::newRow("stop_cancels") << QStringList{"tone.wav", "Dummy.wav"} << false << "" << QByteArray();
    QTest::newRow("latest_wins") << QStringList{"tone.wav", "chime.wav"} << false << "chime.wav" << QByteArray();
    QTest::newRow("play_after_stop") << QStringList{"Dummy.wav", "tone.wav"} << false << "tone.wav" << QByteArray();
    QTest::newRow("too_late") << QStringList{"tone.wav"} << true << "" << tooLong;
    QTest::newRow("too_late_stop") << QStringList{"tone.wav", "Dummy.wav"} << true << "" << QByteArray();
}

// Requests made while the device's start hangs return at once; the last one is
// carried out when the device is ready, unless it is ready too late.
void SoundTest::requestsWhileTheDeviceHangs()
{
    if (!Fresh())
        QSKIP("runs alone (VELORA_TEST_FRESH_SOUND, see CMakeLists.txt)");
    QFETCH(QStringList, requests);
    QFETCH(bool, late);
    QFETCH(QString, heard);
    QFETCH(QByteArray, told);
    Session session;
    const QMap<QString, QByteArray> sounds{{"tone.wav", Pattern(0.3, 3)}, {"chime.wav", Pattern(0.2, 11)}};
    for (auto sound = sounds.begin(); sound != sounds.end(); ++sound)
        session.Write(sound.key().toStdString(), Wav(sound.value()));
    StderrLines stderrLines;
    StuckServer server;
    toolkit::PrepareSound("tone.wav");
    QTRY_VERIFY_WITH_TIMEOUT(server.Started(), 10000);
    for (const QString& request : requests) {
        const bool stop = request == "Dummy.wav";
        const uint32_t flags = toolkit::SND_ASYNC | (stop ? toolkit::SND_NODEFAULT : 0);
        QCOMPARE(toolkit::PlaySound(request.toStdString(), flags), !stop);
        QVERIFY2(server.Holding(), "the request waited for the device");
    }
    if (late)
        std::this_thread::sleep_for(toolkit::SoundStartBound + std::chrono::milliseconds(200));
    server.Release();
    QVERIFY(Await(kBytesPerSecond));

    const Heard out = Listen(Output(), 0);
    QVERIFY(out.sound == sounds.value(heard));
    QVERIFY(out.silenceAfter != -1);
    const QList<QByteArray> lines = stderrLines.Lines();
    QCOMPARE(lines, told.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{told});
}

// The demo's timeline runs to its end while the device hangs, and its jingle
// still comes once the device is ready in time.
void SoundTest::demoGoesOnWhileTheDeviceHangs()
{
    if (!Fresh())
        QSKIP("runs alone (VELORA_TEST_FRESH_SOUND, see CMakeLists.txt)");
    Session session;
    StuckServer server;
    const QByteArray jingle = Pattern(0.5, 9);
    DemoformWindow& demo = SteppedDemo(session, jingle);
    QTRY_VERIFY_WITH_TIMEOUT(server.Started(), 10000);  // prepared by the first frame
    for (int tick = 0; tick < 24; ++tick)
        demo.Timer1_Timer();
    QVERIFY(!demo.Visible());
    QVERIFY2(server.Holding(), "the demo waited for the device");
    server.Release();
    QVERIFY(Await(jingle.size() + kBytesPerSecond / 2));

    QVERIFY(Listen(Output(), 0).sound == jingle);
}

// The run ends while the device's start hangs for good: the process ends at
// once (CTest's timeout would catch an exit that waits for the start).
void SoundTest::endWhileTheDeviceHangs()
{
    if (!Fresh())
        QSKIP("runs alone (VELORA_TEST_FRESH_SOUND, see CMakeLists.txt)");
    static std::atomic<bool> started = false;
    toolkit::SoundStartHook = [] {
        started = true;
        std::this_thread::sleep_for(std::chrono::hours(1));
    };
    Session session;
    session.Write("tone.wav", Wav(Pattern(0.3, 3)));
    toolkit::PrepareSound("tone.wav");
    QTRY_VERIFY_WITH_TIMEOUT(started, 10000);
    QVERIFY(toolkit::PlaySound("tone.wav", toolkit::SND_ASYNC));
}

QTEST_MAIN(SoundTest)
#include "test_sound.moc"
