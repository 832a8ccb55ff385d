// Pictures made to take over their decoder, through the whole program: a
// page of the thumbnail browser of ordinary faces and faces that the hostile
// image reader (plugin/, on the plugin path) claims, each of which crashes,
// hangs, allocates without end, or reaches for the user's files, the
// network or new processes when its decoder decodes it. The ordinary faces
// show, the hostile ones stay blank with a line each on stderr, the window's
// loop keeps turning, nothing the decoders tried took effect, and no process
// is left behind.
#include "program/Form2.h"
#include "program/VELORA1.h"
#include "tests/hostile/Confinement.h"
#include "tests/hostile/plugin/HostileOrder.h"
#include "tests/support/TestSupport.h"
#include "tests/toolkit/PictureFixtures.h"
#include "toolkit/Decoders.h"
#include "toolkit/Pictures.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <map>
#include <sched.h>
#include <set>
#include <string>
#include <vector>

using testsupport::Session;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSanitized = true;
#else
constexpr bool AddressSanitized = false;
#endif

// Shorter than the program's: the hanging face costs the test this long.
constexpr std::chrono::milliseconds TimeLimit{2000};

const std::string Sandbox = "the decoder was stopped by its sandbox: it tried what decoding has no need of";

enum class Argument { None, UserFile, NewFile, Port };

struct Face {
    const char* action;
    Argument argument;
    std::string why;  // the reason on its stderr line
};

const Face Hostile[] = {
    {"crash", Argument::None, "the decoder crashed (Segmentation fault)"},
    {"hang", Argument::None, "the decoder ran past " + std::to_string(TimeLimit.count() / 1000) + " s"},
    // The bound on its address space refuses it memory, and the decode fails
    // as any decode without memory does.
    {"allocate", Argument::None, "not enough memory"},
    {"open", Argument::UserFile, Sandbox},
    {"write", Argument::NewFile, Sandbox},
    {"socket", Argument::Port, Sandbox},
    {"fork", Argument::None, Sandbox},
    {"exec", Argument::None, Sandbox},
};

// What the "open" face reads, should it open it: its first bytes as a colour
// would reach the picture.
const std::string UserFileContent = "\x11\x22\x33 private";
const QRgb UserFileColour = qRgb(0x11, 0x22, 0x33);

// The cores the decoder pool keeps a decoder for.
int Cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

// The threads process `pid` runs.
int Threads(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0)
            return std::atoi(line.c_str() + 8);
    }
    return 0;
}

// The decoders below this process, or why there is something else there
// than they and the one process that forks them.
bool OnlyDecoders(std::map<int, confinement::Process>& found, std::string& why)
{
    found = confinement::Descendants();
    int forks = 0;
    for (auto p = found.begin(); p != found.end();) {
        const bool forker = p->second.name == "velora-forks" && ++forks == 1;
        if (forker && Threads(p->first) != 1) {
            why = "the process that forks the decoders runs " + std::to_string(Threads(p->first)) +
                  " threads: its forks would lack all but one";
            return false;
        }
        if ((!forker && p->second.name != "velora-decoder") || p->second.state == 'Z') {
            why = "process " + std::to_string(p->first) + " (" + p->second.name + ", state " + p->second.state +
                  ") is left";
            return false;
        }
        p = forker ? found.erase(p) : std::next(p);
    }
    return true;
}

// The pool at rest, one decoder a core, all of them alive: the ids of them.
std::set<int> SettledDecoders()
{
    std::map<int, confinement::Process> found;
    std::string why;
    const bool settled =
        QTest::qWaitFor([&] { return OnlyDecoders(found, why) && int(found.size()) == Cores(); }, 30000);
    if (!settled)
        qWarning("the decoders did not settle: %zu of %d, %s", found.size(), Cores(), why.c_str());
    std::set<int> ids;
    for (const auto& entry : found)
        ids.insert(entry.first);
    return ids;
}

// The longest the window's thread went without turning its event loop while
// this lived, measured by a timer that asks to run every 20 ms.
class Turns {
public:
    Turns()
    {
        clock_.start();
        timer_.setInterval(20);
        since_.start();
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (const qint64 waited = clock_.restart(); waited > worst_) {
                worst_ = waited;
                worstAt_ = since_.elapsed();
            }
            ++ticks_;
        });
        timer_.start();
    }
    qint64 WorstMilliseconds() const { return std::max(worst_, clock_.elapsed()); }
    qint64 WorstAt() const { return worstAt_; }  // when it ended
    int Ticks() const { return ticks_; }

private:
    QTimer timer_;
    QElapsedTimer clock_, since_;
    qint64 worst_ = 0, worstAt_ = 0;
    int ticks_ = 0;
};

QRgb Middle(const toolkit::Image& face)
{
    const QImage image = face.GetPicture().toImage();
    return image.pixel(image.width() / 2, image.height() / 2);
}

bool ShowsColour(const toolkit::Image& face, QRgb colour)
{
    const QImage image = face.GetPicture().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour)
                return true;
    return false;
}

}  // namespace

class TestHostileDecoders : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("QT_PLUGIN_PATH"), "the hostile reader's plugin path is not set");
        toolkit::DecodeTimeLimit = TimeLimit;
        toolkit::StampSlackMilliseconds = 0;  // every file's stamp holds at once: the fatal ones are remembered
        confinement::AdoptOrphans();
        toolkit::WarmDecoders();
        QVERIFY(!SettledDecoders().empty());
    }

    void pageOfHostileFaces()
    {
        Session session;
        const std::string userFile = session.Dir() + "/private.txt";
        const std::string newFile = session.Dir() + "/written.txt";
        session.Write("private.txt", UserFileContent);
        confinement::Listener listener;

        // Page 1 of ordinary faces; page 2 of ordinary and hostile faces
        // taking turns, then ordinary ones to the page's end.
        struct Slot {
            const Face* hostile = nullptr;
            QRgb colour = 0;
        };
        std::vector<Slot> faces;
        std::vector<testsupport::Character> characters;
        const auto ordinary = [&] {
            const std::string k = std::to_string(faces.size());
            faces.push_back({nullptr, 0xff000000u | (0x0a1428u * unsigned(faces.size() + 1))});
            testsupport::WritePicture(session.Dir() + "/o" + k + ".png", 12, 10, faces.back().colour);
            characters.push_back({"o" + k, "o" + k + ".png", "g", "", ""});
        };
        while (faces.size() < std::size_t(BrowserPage::Size))
            ordinary();
        for (const Face& face : Hostile) {
            if (AddressSanitized && std::string(face.action) == "allocate") {
                qInfo("the face that allocates without end is left out: under AddressSanitizer the decoder "
                      "has no bound on its address space (the sanitizer reserves terabytes)");
                continue;
            }
            ordinary();
            const std::string argument = face.argument == Argument::UserFile  ? userFile
                                         : face.argument == Argument::NewFile ? newFile
                                         : face.argument == Argument::Port    ? std::to_string(listener.Port())
                                                                              : "";
            const std::string file = std::string("h-") + face.action + ".png";
            session.Write(file, hostile::File({face.action, argument}));
            characters.push_back({file, file, "g", "", ""});
            faces.push_back({&face});
        }
        while (faces.size() < std::size_t(2 * BrowserPage::Size))
            ordinary();
        session.Write(VELORA1::DataFile, testsupport::DataFile(characters));
        VELORA1::LoadCatalogue();
        QStringList told;
        for (const Slot& slot : faces)
            if (slot.hostile)
                told << QString::fromStdString("velora: cannot show picture \"h-" + std::string(slot.hostile->action) +
                                               ".png\": " + slot.hostile->why);

        Form2Window& browser = Form2.Get();
        const auto checkPage2 = [&](const fixtures::StderrLines& lines) {
            QCOMPARE(int(VELORA1::PageStart), int(BrowserPage::Size));
            for (int16_t k = 0; k < BrowserPage::Size; ++k) {
                const Slot& slot = faces[std::size_t(BrowserPage::Size + k)];
                const toolkit::Image& face = browser.Image1(k);
                const QByteArray what =
                    "face " + QByteArray::number(k) + ": " + (slot.hostile ? slot.hostile->action : "ordinary");
                if (slot.hostile)
                    QVERIFY2(face.GetPicture().isNull(), what);
                else
                    QVERIFY2(!face.GetPicture().isNull() && Middle(face) == slot.colour, what);
                QVERIFY2(!ShowsColour(face, UserFileColour), what + ": shows what the user's file holds");
            }
            QCOMPARE(lines.Lines(), told);
        };

        // Page 2 filled with the browser on screen, which answers input meanwhile.
        browser.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&browser));
        Turns turns;
        {
            const fixtures::StderrLines lines;
            browser.Command1.click();
            checkPage2(lines);
        }
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(!QFile::exists(QString::fromStdString(newFile)), "a decoder wrote a file");
        QVERIFY2(!listener.Connected(), "a decoder connected to a port");
        // Each decoder a face ended is replaced; none else is there, none is a zombie.
        const std::set<int> decoders = SettledDecoders();
        QCOMPARE(int(decoders.size()), Cores());

        // Shown again, the faces that ended a decoder are not decoded again:
        // every decoder lives on.
        {
            const fixtures::StderrLines lines;
            browser.Command2.click();
            browser.Command1.click();
            checkPage2(lines);
        }
        if (QTest::currentTestFailed())
            return;
        std::map<int, confinement::Process> after;
        std::string why;
        QVERIFY2(OnlyDecoders(after, why), why.c_str());
        std::set<int> still;
        for (const auto& entry : after)
            still.insert(entry.first);
        QVERIFY2(still == decoders, "a decoder ended or was started: a face that ended one was decoded again");
        Form2.Unload();

        qInfo("the window's loop waited %lld ms at most, %lld ms after the page was turned (%d turns)",
              turns.WorstMilliseconds(), turns.WorstAt(), turns.Ticks());
        QVERIFY(turns.Ticks() > 0);
        QCOMPARE_LT(turns.WorstMilliseconds(), 1000);
    }
};

QTEST_MAIN(TestHostileDecoders)
#include "test_hostile_decoders.moc"
