// How soon the thumbnail browser shows its first face once the user asks for
// it: a click on "Face Search", Enter on it, its access key Alt+F. The time
// runs from the input to the first paint of the first face; the three should
// be alike (an access key once waited 100 ms, Qt's animated click, before it
// pressed).
#include "bench/BenchData.h"
#include "bench/BenchSupport.h"
#include "program/Form1.h"
#include "program/Form2.h"
#include "program/VELORA1.h"
#include "toolkit/Services.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

enum class Input { Click, Enter, AltF };

// Notes when the browser's first face is first painted with its picture, then
// closes the browser, which ends the modal show the input began.
class FirstFace : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted_ && Form2.Loaded() && object == &Form2->Image1(0) &&
            !Form2->Image1(0).GetPicture().isNull()) {
            painted_ = Clock::now();
            QTimer::singleShot(0, [] { Form2.Unload(); });
        }
        return false;
    }
    void Reset() { painted_.reset(); }
    std::optional<Clock::time_point> Painted() const { return painted_; }

private:
    std::optional<Clock::time_point> painted_;
};

void OpenBrowser(benchmark::State& state, Input input)
{
    benchsupport::Session session(benchdata::Dir("c201"));
    VELORA1::LoadCatalogue();
    Form1Window& form = Form1.Get();
    form.Show();
    FirstFace watch;
    qApp->installEventFilter(&watch);
    try {
        for (auto _ : state) {
            form.activateWindow();
            form.Command1.setFocus();
            toolkit::DoEvents();
            watch.Reset();
            const Clock::time_point asked = Clock::now();
            switch (input) {
            case Input::Click:
                QTest::mouseClick(&form.Command1, Qt::LeftButton);
                break;
            case Input::Enter:
                QTest::keyClick(&form.Command1, Qt::Key_Return);
                break;
            case Input::AltF:
                QTest::keyClick(&form, Qt::Key_F, Qt::AltModifier);
                break;
            }
            // An access key that waits would return here with nothing open yet.
            while (!watch.Painted() && Clock::now() - asked < std::chrono::seconds(10))
                toolkit::WaitEvents();
            if (!watch.Painted())
                throw std::runtime_error("the browser showed no face");
            while (Form2.Loaded())
                toolkit::WaitEvents();
            toolkit::ReleaseNow();
            state.SetIterationTime(std::chrono::duration<double>(*watch.Painted() - asked).count());
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
    qApp->removeEventFilter(&watch);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchsupport::ProgramApplication app(argc, argv);
    const std::pair<const char*, Input> inputs[] = {{"FirstFaceAfter/click", Input::Click},
                                                    {"FirstFaceAfter/enter", Input::Enter},
                                                    {"FirstFaceAfter/altf", Input::AltF}};
    for (const auto& [name, input] : inputs)
        benchmark::RegisterBenchmark(name, [input = input](benchmark::State& s) { OpenBrowser(s, input); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
