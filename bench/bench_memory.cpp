// Peak resident memory of the program's windows after every thumbnail page has been seen,
// in a process of its own (the peak is the whole process's).
//   VELORA_BENCH_DATA=DIR QT_QPA_PLATFORM=offscreen bench_memory
// Prints "key value" lines: the peak after start-up and after the last page, in MB.
#include "bench/BenchData.h"
#include "bench/BenchSupport.h"
#include "program/Form1.h"
#include "program/Form2.h"
#include "program/VELORA1.h"
#include "toolkit/Services.h"

#include <QApplication>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    benchsupport::InstallHooks();
    try {
        benchsupport::Session session(benchdata::Dir("c201"));
        VELORA1::LoadCatalogue();
        Form1->Show();
        toolkit::DoEvents();
        const double started = benchsupport::PeakResidentMB();

        // The browser as the main window's button opens it, without its modal loop.
        VELORA1::PageStart = 0;
        Form2->Show(0);
        toolkit::DoEvents();
        int pages = 1;
        while (VELORA1::PageStart + 20 <= VELORA1::LastCharacter) {
            Form2->Command1_Click();
            toolkit::DoEvents();
            ++pages;
        }
        std::printf("pages %d\n", pages);
        std::printf("peak_started_mb %.1f\n", started);
        std::printf("peak_rss_mb %.1f\n", benchsupport::PeakResidentMB());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_memory: %s\n", e.what());
        return 1;
    }
    return 0;
}
