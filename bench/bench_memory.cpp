// Resident memory of the program's windows, one scenario a process (the peak is the
// whole process's).
//   VELORA_BENCH_DATA=DIR QT_QPA_PLATFORM=offscreen bench_memory [SCENARIO]
// pages      every thumbnail page of the 201 characters once (the default)
// photothumbs every thumbnail page of the 45 characters with 12 Mpx photos once, its
//            figures named after the cores the process may use ("allcores", "2cores")
// choices    each of 45 characters with 12 Mpx photos chosen in turn with the Down key in
//            the name list, the pictures ahead decoded meanwhile as when a user waits
// enlarged   the enlarged window opened and closed three times on a 12 Mpx photo
// enlarged24 the same on a 24 Mpx photo
// photopages 42 page turns through 201 characters with 5K progressive photos
// Prints "key value" lines, in MB (10^6 bytes): peaks and current resident memory at the
// points named, of the program and its picture decoders together: the program's VmRSS
// and the decoders' own pages (their proportional share of anonymous and shared
// memory, Pss_Anon + Pss_Shmem, the forker's included: the pages they share with the
// process they were forked from count once; the libraries they share with every
// process are left out), the peak sampled every 5 ms and never below the program's
// own (getrusage).
#include "bench/BenchData.h"
#include "bench/BenchSupport.h"
#include "program/Form1.h"
#include "program/Form2.h"
#include "program/Form3.h"
#include "program/VELORA1.h"
#include "toolkit/Pictures.h"
#include "toolkit/Services.h"

#include <QApplication>
#include <QKeyEvent>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// A line of /proc/PID/FILE ("key: N kB"), in MB; 0 when it has none.
double LineMB(const std::string& pid, const char* file, const char* key)
{
    std::ifstream status("/proc/" + pid + "/" + file);
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(std::strlen(key))) * 1024 / 1e6;  // kB
    return 0;
}

// The decoders' own pages: the children of this process that are decoders.
double DecodersMB()
{
    double mb = 0;
    const std::string self = std::to_string(getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (pid.find_first_not_of("0123456789") != std::string::npos || !std::getline(stat, line))
            continue;
        // pid (comm) state ppid ...
        const std::size_t close = line.rfind(')');
        std::istringstream rest(line.substr(close + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        const bool decoder =
            line.find("(velora-decoder)") != std::string::npos || line.find("(velora-forks)") != std::string::npos;
        if (ppid == self && decoder)
            mb += LineMB(pid, "smaps_rollup", "Pss_Anon:") + LineMB(pid, "smaps_rollup", "Pss_Shmem:");
    }
    return mb;
}

double ResidentMB()
{
    return LineMB("self", "status", "VmRSS:") + DecodersMB();
}

// The highest ResidentMB seen, sampled on a thread of its own.
class PeakSampler {
public:
    PeakSampler()
        : thread_([this] {
              while (!stop_) {
                  const double now = ResidentMB();
                  for (double seen = peak_; now > seen && !peak_.compare_exchange_weak(seen, now);) {
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          })
    {}
    ~PeakSampler()
    {
        stop_ = true;
        thread_.join();
    }
    double Peak() const { return std::max(peak_.load(), benchsupport::PeakResidentMB()); }

private:
    std::atomic<double> peak_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

PeakSampler* Sampler;

double PeakMB()
{
    return Sampler->Peak();
}

void Print(const char* key, double mb)
{
    std::printf("%s %.1f\n", key, mb);
}

// Idle as a user between two keys: the pictures ahead are decoded meanwhile.
void Idle()
{
    toolkit::DoEvents();
    toolkit::WaitForPrefetches();
    toolkit::DoEvents();
}

void MainWindow()
{
    VELORA1::LoadCatalogue();
    Form1->Show();
    toolkit::DoEvents();
}

// Every thumbnail page of the data directory DIR once; the figures' names begin
// with `key`.
void Pages(const std::string& dir, const std::string& key)
{
    benchsupport::Session session(benchdata::Dir(dir));
    MainWindow();
    const double started = PeakMB();
    // The browser as the main window's button opens it, without its modal loop.
    VELORA1::PageStart = 0;
    Form2->Show(0);
    toolkit::DoEvents();
    int pages = 1;
    while (VELORA1::PageStart + BrowserPage::Size <= VELORA1::LastCharacter) {
        Form2->Command1_Click();
        toolkit::DoEvents();
        ++pages;
    }
    std::printf("%spages %d\n", key.c_str(), pages);
    Print((key + "peak_started_mb").c_str(), started);
    Print((key + "peak_rss_mb").c_str(), PeakMB());
}

// The cores this process may use, the decoders one a core: "allcores" or "2cores".
std::string Cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return cores == sysconf(_SC_NPROCESSORS_ONLN) ? "allcores" : std::to_string(cores) + "cores";
}

void Choose(int index)
{
    Form1->Combo1.setCurrentIndex(index);
    Form1->Combo1_Click();
}

void Choices()
{
    const benchdata::PhotoSet& set = benchdata::P12;
    benchsupport::Session session(benchdata::Dir(set.name));
    MainWindow();
    Print("choices_rss_started_mb", ResidentMB());
    toolkit::ComboBox& list = Form1->Combo1;
    for (int n = 0; n < set.characters; ++n) {
        if (n == 0) {
            Choose(0);
        } else {
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
            QApplication::sendEvent(&list, &down);
        }
        if (Form1->Label1.Caption() != list.itemText(n).toStdString() || Form1->Image1.GetPicture().isNull())
            throw std::runtime_error("choice " + std::to_string(n) + " was not shown");
        Idle();
    }
    std::printf("choices %d\n", set.characters);
    Print("choices_rss_mb", ResidentMB());
    Print("choices_peak_rss_mb", PeakMB());
}

// `key` begins each figure printed.
void Enlarged(const benchdata::PhotoSet& set, const std::string& key)
{
    benchsupport::Session session(benchdata::Dir(set.name));
    MainWindow();
    Choose(20);
    Idle();
    Print((key + "_rss_before_mb").c_str(), ResidentMB());
    for (int round = 1; round <= 3; ++round) {
        Form3->Show(0);  // as ShowEnlarged shows it, without its modal loop
        toolkit::DoEvents();
        if (Form3->Image1.GetPicture().isNull())  // whole, scaled to the screen
            throw std::runtime_error("the enlarged window shows no photo");
        if (round == 1)
            Print((key + "_rss_open_mb").c_str(), ResidentMB());
        Form3.Unload();
        toolkit::DoEvents();
        toolkit::ReleaseNow();
        toolkit::DoEvents();
        if (round == 1)
            Print((key + "_rss_after_first_mb").c_str(), ResidentMB());
    }
    Print((key + "_rss_after_mb").c_str(), ResidentMB());
    Print((key + "_peak_rss_mb").c_str(), PeakMB());
}

void PhotoPages()
{
    const benchdata::PhotoSet& set = benchdata::P5k;
    benchsupport::Session session(benchdata::Dir(set.name));
    MainWindow();
    VELORA1::PageStart = 0;
    Form2->Show(0);  // fills the first page
    toolkit::DoEvents();
    const int pages = VELORA1::LastCharacter / BrowserPage::Size + 1;
    constexpr int Turns = 42;
    double firstRound = 0, lastRound = 0;
    for (int turn = 1; turn <= Turns; ++turn) {
        Form2->Command1_Click();
        toolkit::DoEvents();
        if (turn % pages == 0) {
            if (VELORA1::PageStart != 0)
                throw std::runtime_error("a round of page turns did not come back to the first page");
            (turn == pages ? firstRound : lastRound) = ResidentMB();
        }
    }
    std::printf("photopages_turns %d\n", Turns);
    std::printf("photopages_pages %d\n", pages);
    Print("photopages_rss_first_round_mb", firstRound);
    Print("photopages_rss_last_round_mb", lastRound);
    Print("photopages_rss_mb", ResidentMB());
    Print("photopages_peak_rss_mb", PeakMB());
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    benchsupport::InstallHooks();
    const std::string scenario = argc > 1 ? argv[1] : "pages";
    PeakSampler sampler;
    Sampler = &sampler;
    try {
        if (scenario == "pages")
            Pages("c201", "");
        else if (scenario == "photothumbs")
            Pages(benchdata::P12.name, "photothumbs_" + Cores() + "_");
        else if (scenario == "choices")
            Choices();
        else if (scenario == "enlarged")
            Enlarged(benchdata::P12, "enlarged");
        else if (scenario == "enlarged24")
            Enlarged(benchdata::P24, "enlarged24");
        else if (scenario == "photopages")
            PhotoPages();
        else
            throw std::runtime_error("no scenario " + scenario);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_memory: %s\n", e.what());
        return 1;
    }
    return 0;
}
