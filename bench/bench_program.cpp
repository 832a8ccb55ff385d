// The program's own procedures and windows against their floors, in the same run, on the
// offscreen platform.
//   VELORA_BENCH_DATA=DIR QT_QPA_PLATFORM=offscreen bench_program [--benchmark_...]
// ShowCharacter/D         a choice on data directory D, its file unchanged since the last
// ShowCharacterChanged/D  the same after the file changed (read afresh)
// ShowCharacterPainted/D  a choice and the repaint of the main window it causes
// FloorShowCharacter/D    reading and parsing the file (xmlReadFile) + a bare picture decode
// ThumbnailPage/D         thumset: one page of twenty thumbnails, painted one by one
// FloorScaledDecodes/D    the same twenty pictures decoded alone at the thumbnail size
// DemoToMain/D            from the hidden demo to the shown main window: LoadCatalogue,
//                         Form1->Show() and one event pump
// LoadCatalogue/D         the catalogue build alone
#include "bench/BenchData.h"
#include "bench/BenchSupport.h"
#include "program/Form1.h"
#include "program/Form2.h"
#include "program/VELORA1.h"
#include "reader/XmlDocument.h"
#include "toolkit/Services.h"

#include <QApplication>
#include <QImageReader>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace {

using benchsupport::Session;
using VELORA1::SelectedName;

const std::string DataFile = "Velora.XML";

// The catalogue names what lies past its 201 entries on stderr; quiet while timed.
class QuietStderr {
public:
    QuietStderr() : saved_(dup(STDERR_FILENO))
    {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        close(null);
    }
    ~QuietStderr()
    {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

// Writes the data file's other version before each run, so that every load is a fresh one.
class Alternating {
public:
    Alternating() : original_(benchsupport::ReadBytes(DataFile)), changed_(benchdata::ChangedNearTheEnd(original_)) {}
    ~Alternating() { benchsupport::WriteBytes(DataFile, original_); }
    void Next() { benchsupport::WriteBytes(DataFile, (flip_ = !flip_) ? changed_ : original_); }

private:
    std::string original_, changed_;
    bool flip_ = false;
};

// Runs `body` under the benchmark's clock, with `between` before each run off the clock.
template <typename Body>
void Measure(benchmark::State& state, Body body, const std::function<void()>& between = {})
{
    try {
        for (auto _ : state) {
            if (between) {
                state.PauseTiming();
                between();
                state.ResumeTiming();
            }
            body();
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

// The character a choice shows on each data directory: the last one the catalogue lists
// (on the largest file: the last one of the file, the longest walk).
std::string Chosen(const std::string& dir)
{
    return benchdata::Name(dir == "largest" ? benchdata::LastCharacterOfRows(benchdata::LargestRows) : 200);
}

void ShowCharacter(benchmark::State& state, const std::string& dir, bool changed, bool painted)
{
    Session session(benchdata::Dir(dir));
    Form1->Show();
    toolkit::DoEvents();
    SelectedName = Chosen(dir);
    VELORA1::ShowCharacter();
    Alternating files;
    Measure(
        state,
        [&] {
            VELORA1::ShowCharacter();
            if (painted)
                Form1->repaint();
        },
        [&] {
            if (changed)
                files.Next();
            toolkit::DoEvents();
        });
    if (Form1->Label1.Caption() != SelectedName || Form1->Image1.GetPicture().isNull())
        state.SkipWithError("the profile was not shown");
}

void FloorShowCharacter(benchmark::State& state, const std::string& dir)
{
    const std::string data = benchdata::Dir(dir) + "/" + DataFile;
    const std::string picture = benchdata::Picture(200);
    Measure(state, [&] {
        xmlDoc* doc = xmlReadFile(data.c_str(), nullptr, Xml::ParseOptions);
        if (!doc)
            throw std::runtime_error("parse failed");
        xmlFreeDoc(doc);
        QImageReader reader(QString::fromStdString(picture));
        if (reader.read().isNull())
            throw std::runtime_error("decode failed");
    });
}

void ThumbnailPage(benchmark::State& state, const std::string& dir)
{
    Session session(benchdata::Dir(dir));
    VELORA1::LoadCatalogue();
    Form2->Show(0);  // shown without its modal loop, so that each thumbnail is painted
    toolkit::DoEvents();
    Measure(state, [&] {
        VELORA1::PageStart = 0;
        Form2->thumset();
    });
    if (Form2->Image1(19).GetPicture().isNull())
        state.SkipWithError("the page was not filled");
}

void FloorScaledDecodes(benchmark::State& state, const std::string& dir)
{
    Session session(benchdata::Dir(dir));
    VELORA1::LoadCatalogue();
    const QSize size = Form2->Image1(0).PictureSize();
    Measure(state, [&] {
        for (int k = 0; k < 20; ++k) {
            QImageReader reader(QString::fromStdString(VELORA1::PictureFiles[k]));
            reader.setScaledSize(size);
            if (reader.read().isNull())
                throw std::runtime_error("decode failed");
        }
    });
}

void DemoToMain(benchmark::State& state, const std::string& dir)
{
    Session session(benchdata::Dir(dir));
    Alternating files;  // at start-up the file is read for the first time
    QuietStderr quiet;
    Measure(
        state,
        [] {
            VELORA1::LoadCatalogue();
            Form1->Show();
            toolkit::DoEvents();
        },
        [&] {
            VELORA1::Reset();
            files.Next();
        });
}

void LoadCatalogue(benchmark::State& state, const std::string& dir)
{
    Session session(benchdata::Dir(dir));
    Form1.Get();
    Alternating files;
    QuietStderr quiet;
    Measure(
        state, [] { VELORA1::LoadCatalogue(); },
        [&] {
            Form1->Combo1.clear();
            files.Next();
        });
}

void Register(const std::string& name, const std::function<void(benchmark::State&)>& fn)
{
    benchmark::RegisterBenchmark(name.c_str(), [fn](benchmark::State& state) {
        fn(state);
    })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    benchsupport::InstallHooks();

    for (const std::string dir : {"largest", "c201"}) {
        Register("ShowCharacter/" + dir, [dir](auto& s) { ShowCharacter(s, dir, false, false); });
        Register("ShowCharacterChanged/" + dir, [dir](auto& s) { ShowCharacter(s, dir, true, false); });
    }
    Register("ShowCharacterPainted/c201", [](auto& s) { ShowCharacter(s, "c201", false, true); });
    Register("FloorShowCharacter/c201", [](auto& s) { FloorShowCharacter(s, "c201"); });
    Register("ThumbnailPage/c201", [](auto& s) { ThumbnailPage(s, "c201"); });
    Register("FloorScaledDecodes/c201", [](auto& s) { FloorScaledDecodes(s, "c201"); });
    Register("DemoToMain/c201", [](auto& s) { DemoToMain(s, "c201"); });
    for (int times : benchdata::Sizes) {
        std::string dir = "x";
        dir += std::to_string(times);
        Register("LoadCatalogue/" + dir, [dir](auto& s) { LoadCatalogue(s, dir); });
        Register("ShowCharacter/" + dir, [dir](auto& s) { ShowCharacter(s, dir, false, false); });
        Register("ShowCharacterChanged/" + dir, [dir](auto& s) { ShowCharacter(s, dir, true, false); });
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
