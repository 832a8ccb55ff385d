// velora-check on the 201-character file with its 2000 x 2000 JPEGs: the whole check, every
// picture decoded as a Face Search thumbnail in the decoders, as the program decodes it.
//   VELORA_BENCH_DATA=DIR bench_check [--benchmark_repetitions=N]
// Check/c201   checker::Check, as velora-check DIR runs it (the reader may give the table of
//              the last load again: the file is unchanged, as in repeated checks of one file)
#include "bench/BenchData.h"
#include "checker/Checker.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <string>

namespace {

void Check(benchmark::State& state)
{
    const std::string path = benchdata::Dir("c201") + "/Velora.XML";
    for (auto _ : state) {
        const checker::Report report = checker::Check(path);
        if (report.HasError())
            state.SkipWithError(("errors in " + path + ": " + report.findings.front().message).c_str());
        benchmark::DoNotOptimize(report);
    }
}
BENCHMARK(Check)->Name("Check/c201")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The JPEG reader is a plugin, found through the application's library paths.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
