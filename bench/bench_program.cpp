// The program's own procedures and windows against their floors, in the same run, on the
// offscreen platform.
//   VELORA_BENCH_DATA=DIR QT_QPA_PLATFORM=offscreen bench_program [--benchmark_...]
// ShowCharacter/D         a choice on data directory D, its file unchanged since the last
// ShowCharacterChanged/D  the same after the file changed (read afresh)
// ShowCharacterPainted/D  a choice and the repaint of the main window it causes
// FloorShowCharacter/D    reading and parsing the file (xmlReadFile) + a bare picture decode
// ThumbnailPage/D         thumset: one page of twenty thumbnails, painted one by one, none
//                         decoded before (a cold page)
// FloorScaledDecodes/D    the same twenty pictures decoded alone at the thumbnail size
// PhotoChoice/S           a cold choice of a photo of set S (none decoded ahead) and the
//                         repaint it causes
// FloorPhotoChoice/S      reading and parsing the file, reading the photo, a TurboJPEG
//                         decode at the smallest eighth scale that covers the view and
//                         the smooth scaling to the view
// WalkDown/S              a Down key in the closed name list and the repaint it causes,
//                         the next photo decoded ahead as the program does when idle
// FloorPhotoThumbnails/S  TurboJPEG decodes of a page's twenty photos at the thumbnail
//                         size, files read, one after another
// EnlargedOpen/S          the enlarged window opened on the photo of set S shown in the
//                         profile, decoded from its kept bytes to fit the screen, and closed
// FloorEnlarged/S         a TurboJPEG decode of the photo's bytes at the smallest eighth
//                         scale that covers the size the window shows, scaled to it
// ThumbnailPageSeen/S     a page shown before, paged back to
// ThumbnailPageReopened/S the first page shown before, the browser closed and opened again
// DemoToMain/D            from the hidden demo to the shown main window: LoadCatalogue,
//                         Form1->Show() and one event pump
// LoadCatalogue/D         the catalogue build alone
// NAME/inprocess          the photo benchmarks above with their pictures decoded in the
//                         program itself instead of by the decoder processes
#include "bench/BenchData.h"
#include "bench/BenchSupport.h"
#include "decoder/Decode.h"
#include "program/Form1.h"
#include "program/Form2.h"
#include "program/Form3.h"
#include "program/VELORA1.h"
#include "reader/XmlDocument.h"
#include "toolkit/Decoders.h"
#include "toolkit/Pictures.h"
#include "toolkit/Services.h"

#include <QApplication>
#include <QImageReader>
#include <QKeyEvent>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <turbojpeg.h>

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

// Nothing decoded before: what was decoded ahead has ended and is forgotten.
void Cold()
{
    toolkit::DoEvents();
    toolkit::WaitForPrefetches();
    toolkit::ForgetDecodedPictures();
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
            Cold();  // a choice decodes its picture: none kept from the last one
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
    Measure(
        state,
        [&] {
            VELORA1::PageStart = 0;
            Form2->thumset();
        },
        Cold);
    if (Form2->Image1(19).GetPicture().isNull())
        state.SkipWithError("the page was not filled");
}

// The first page shown again, from the second page (paged back) or after the browser
// was closed (reopened).
void ThumbnailPageSeen(benchmark::State& state, const std::string& dir, bool reopened)
{
    Session session(benchdata::Dir(dir));
    VELORA1::LoadCatalogue();
    Form1->Show();
    VELORA1::PageStart = 0;
    Form2->Show(0);
    toolkit::DoEvents();
    Measure(
        state,
        [&] {
            if (reopened) {
                VELORA1::PageStart = 0;
                Form2->Show(0);  // loading it fills the first page
            } else {
                Form2->Command2_Click();
            }
            toolkit::DoEvents();
        },
        [&] {
            if (reopened) {
                Form2.Unload();
                toolkit::DoEvents();
                toolkit::ReleaseNow();
            } else {
                Form2->Command1_Click();
            }
            toolkit::DoEvents();
        });
    if (VELORA1::PageStart != 0 || Form2->Image1(19).GetPicture().isNull())
        state.SkipWithError("the first page was not shown");
}

// A file's bytes in one read, as a floor reads them.
std::string ReadFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0) {
        if (fd >= 0)
            close(fd);
        throw std::runtime_error("cannot read " + path);
    }
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    if (done != bytes.size())
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

// TurboJPEG, the floor of a JPEG decode at a view's size: the smallest scale of M/8
// whose picture covers the view, as Qt's reader picks it, then Qt's smooth scaling.
class Turbo {
public:
    Turbo() : handle_(tjInitDecompress(), tjDestroy)
    {
        if (!handle_)
            throw std::runtime_error("no TurboJPEG decompressor");
    }

    QImage Decode(const std::string& bytes, QSize view) const
    {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        int width = 0, height = 0, subsampling = 0, colours = 0;
        if (tjDecompressHeader3(handle_.get(), data, bytes.size(), &width, &height, &subsampling, &colours) != 0)
            throw std::runtime_error(tjGetErrorStr2(handle_.get()));
        const double f = std::min(double(width) / view.width(), double(height) / view.height());
        const int eighths = std::clamp(int(std::ceil(8 / f)), 1, 8);
        int count = 0;
        const tjscalingfactor* factors = tjGetScalingFactors(&count);
        const tjscalingfactor* factor = std::find_if(
            factors, factors + count, [&](const tjscalingfactor& s) { return s.num * 8 == eighths * s.denom; });
        if (factor == factors + count)
            throw std::runtime_error("no such scale");
        const tjscalingfactor scale = *factor;
        const int w = TJSCALED(width, scale), h = TJSCALED(height, scale);
        QImage image(w, h, QImage::Format_RGB32);
        if (tjDecompress2(handle_.get(), data, bytes.size(), image.bits(), w, int(image.bytesPerLine()), h, TJPF_BGRX,
                          0) != 0)
            throw std::runtime_error(tjGetErrorStr2(handle_.get()));
        return image.scaled(view, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

private:
    std::unique_ptr<void, int (*)(tjhandle)> handle_;
};

const benchdata::PhotoSet& Photos(const std::string& name)
{
    for (const auto& set : benchdata::PhotoSets)
        if (name == set.name)
            return set;
    throw std::runtime_error("no photo set " + name);
}

// The character a photo choice shows: one in the middle of the list.
constexpr int PhotoChosen = 20;

void PhotoChoice(benchmark::State& state, const std::string& dir)
{
    Session session(benchdata::Dir(dir));
    VELORA1::LoadCatalogue();
    Form1->Show();
    toolkit::DoEvents();
    SelectedName = benchdata::Name(PhotoChosen);
    Measure(
        state,
        [] {
            VELORA1::ShowCharacter();
            Form1->repaint();
        },
        Cold);
    if (Form1->Label1.Caption() != SelectedName || Form1->Image1.GetPicture().isNull())
        state.SkipWithError("the profile was not shown");
}

// The photo of set `dir` chosen, shown in the profile as a choice shows it.
void ShowPhoto(const std::string& dir)
{
    VELORA1::LoadCatalogue();
    Form1->Show();
    toolkit::DoEvents();
    SelectedName = benchdata::Name(PhotoChosen);
    VELORA1::ShowCharacter();
    toolkit::DoEvents();
}

// Opens the enlarged window as ShowEnlarged does, without its modal loop; the size
// it shows the photo at.
QSize OpenEnlarged()
{
    Form3->Show(0);
    toolkit::DoEvents();
    const QSize shown = Form3->Image1.GetPicture().Pixels().size();
    Form3.Unload();
    toolkit::DoEvents();
    return shown;
}

void EnlargedOpen(benchmark::State& state, const std::string& dir)
{
    Session session(benchdata::Dir(dir));
    ShowPhoto(dir);
    QSize shown;
    Measure(state, [&] { shown = OpenEnlarged(); });
    if (shown.isEmpty())
        state.SkipWithError("the enlarged window showed no photo");
}

void FloorEnlarged(benchmark::State& state, const std::string& dir)
{
    Session session(benchdata::Dir(dir));
    ShowPhoto(dir);
    const QSize shown = OpenEnlarged();
    const std::string bytes = ReadFile(benchdata::Photo(Photos(dir), PhotoChosen));
    const Turbo turbo;
    Measure(state, [&] {
        if (turbo.Decode(bytes, shown).isNull())
            throw std::runtime_error("decode failed");
    });
}

void FloorPhotoChoice(benchmark::State& state, const std::string& dir)
{
    const std::string data = benchdata::Dir(dir) + "/" + DataFile;
    const std::string photo = benchdata::Photo(Photos(dir), PhotoChosen);
    Session session(benchdata::Dir(dir));
    const QSize view = Form1->Image1.PictureSize();
    const Turbo turbo;
    Measure(state, [&] {
        xmlDoc* doc = xmlReadFile(data.c_str(), nullptr, Xml::ParseOptions);
        if (!doc)
            throw std::runtime_error("parse failed");
        xmlFreeDoc(doc);
        if (turbo.Decode(ReadFile(photo), view).isNull())
            throw std::runtime_error("decode failed");
    });
}

// Down in the closed list, after the last choice's pictures ahead have been decoded.
// From the end of the list the walk starts again at its top, off the clock.
void WalkDown(benchmark::State& state, const std::string& dir)
{
    Session session(benchdata::Dir(dir));
    VELORA1::LoadCatalogue();
    Form1->Show();
    toolkit::DoEvents();
    toolkit::ComboBox& list = Form1->Combo1;
    std::string expected;
    auto check = [&] {
        if (!expected.empty() && (Form1->Label1.Caption() != expected || Form1->Image1.GetPicture().isNull()))
            throw std::runtime_error("after Down the profile of " + expected + " is not on show");
    };
    Measure(
        state,
        [&] {
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
            QApplication::sendEvent(&list, &down);
            Form1->repaint();
        },
        [&] {
            check();
            if (list.currentIndex() < 0 || list.currentIndex() + 1 >= list.count()) {
                list.setCurrentIndex(0);
                Form1->Combo1_Click();
            }
            expected = list.itemText(list.currentIndex() + 1).toStdString();
            toolkit::DoEvents();
            toolkit::WaitForPrefetches();
        });
    try {
        check();
        // The pixels too: those of the photo of the character on show, decoded afresh.
        const auto& names = VELORA1::CharacterNames;
        const auto shown = std::find(names.begin(), names.end(), Form1->Label1.Caption()) - names.begin();
        if (shown < 0 || shown > VELORA1::LastCharacter)
            throw std::runtime_error(Form1->Label1.Caption() + " is not in the catalogue");
        const toolkit::Picture own = toolkit::LoadPictureKeepingBytes(
            VELORA1::PictureFiles[static_cast<std::size_t>(shown)], Form1->Image1.PictureSize());
        const QImage mine = own.toImage(), onShow = Form1->Image1.GetPicture().toImage();
        if (mine.isNull() || mine.convertToFormat(QImage::Format_RGB32) != onShow.convertToFormat(QImage::Format_RGB32))
            throw std::runtime_error("the picture on show is not " + Form1->Label1.Caption() + "'s");
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void FloorPhotoThumbnails(benchmark::State& state, const std::string& dir)
{
    const benchdata::PhotoSet& set = Photos(dir);
    Session session(benchdata::Dir(dir));
    const QSize size = Form2->Image1(0).PictureSize();
    const Turbo turbo;
    Measure(state, [&] {
        for (int n = 0; n < BrowserPage::Size; ++n)
            if (turbo.Decode(ReadFile(benchdata::Photo(set, n)), size).isNull())
                throw std::runtime_error("decode failed");
    });
}

void FloorScaledDecodes(benchmark::State& state, const std::string& dir)
{
    Session session(benchdata::Dir(dir));
    VELORA1::LoadCatalogue();
    const QSize size = Form2->Image1(0).PictureSize();
    Measure(state, [&] {
        for (int k = 0; k < BrowserPage::Size; ++k) {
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

// `iterations`: a run of that many, for benchmarks whose work off the clock outweighs
// the timed part (Google Benchmark would otherwise run them for seconds).
void Register(const std::string& name, const std::function<void(benchmark::State&)>& fn, int iterations = 0)
{
    auto* benchmark = benchmark::RegisterBenchmark(name.c_str(), [fn](benchmark::State& state) { fn(state); });
    // Decodes on other threads: the main thread's CPU time would run a page a hundred times.
    benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
    if (iterations > 0)
        benchmark->Iterations(iterations);
}

// `name` as the program runs it, its pictures decoded by the decoder processes,
// and NAME/inprocess, decoded in the program itself: the baseline the decoders'
// cost is measured against, in the same run.
void RegisterApartAndIn(const std::string& name, const std::function<void(benchmark::State&)>& fn, int iterations = 0)
{
    Register(name, fn, iterations);
    Register(
        name + "/inprocess",
        [fn](benchmark::State& state) {
            toolkit::DecodeInProcess = &decoder::Decode;
            fn(state);
            toolkit::DecodeInProcess = nullptr;
        },
        iterations);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchsupport::ProgramApplication app(argc, argv);

    for (const std::string dir : {"largest", "c201"}) {
        Register("ShowCharacter/" + dir, [dir](auto& s) { ShowCharacter(s, dir, false, false); });
        Register("ShowCharacterChanged/" + dir, [dir](auto& s) { ShowCharacter(s, dir, true, false); });
    }
    Register("ShowCharacterPainted/c201", [](auto& s) { ShowCharacter(s, "c201", false, true); });
    Register("FloorShowCharacter/c201", [](auto& s) { FloorShowCharacter(s, "c201"); });
    Register("ThumbnailPage/c201", [](auto& s) { ThumbnailPage(s, "c201"); });
    Register("FloorScaledDecodes/c201", [](auto& s) { FloorScaledDecodes(s, "c201"); });
    for (const std::string dir : {"p12", "p24"}) {
        RegisterApartAndIn("PhotoChoice/" + dir, [dir](auto& s) { PhotoChoice(s, dir); });
        Register("FloorPhotoChoice/" + dir, [dir](auto& s) { FloorPhotoChoice(s, dir); });
        RegisterApartAndIn(
            "WalkDown/" + dir, [dir](auto& s) { WalkDown(s, dir); }, 40);
        RegisterApartAndIn("EnlargedOpen/" + dir, [dir](auto& s) { EnlargedOpen(s, dir); });
        Register("FloorEnlarged/" + dir, [dir](auto& s) { FloorEnlarged(s, dir); });
    }
    RegisterApartAndIn("ThumbnailPage/p12", [](auto& s) { ThumbnailPage(s, "p12"); });
    Register("FloorPhotoThumbnails/p12", [](auto& s) { FloorPhotoThumbnails(s, "p12"); });
    RegisterApartAndIn("ThumbnailPageSeen/p12", [](auto& s) { ThumbnailPageSeen(s, "p12", false); });
    RegisterApartAndIn("ThumbnailPageReopened/p12", [](auto& s) { ThumbnailPageSeen(s, "p12", true); });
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
