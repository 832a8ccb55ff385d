// The reader against a bare libxml2 parse of the same file, in the same run.
//   VELORA_BENCH_DATA=DIR bench_reader [--benchmark_filter=...] [--benchmark_repetitions=N]
// BareParse       xmlReadFile + xmlFreeDoc: reading and parsing the file, nothing else
// LoadTagList     a file whose bytes differ from the last load's: a full build of the table
// LoadUnchanged   the same file again: the table of the last load is reused
// CatalogueWalk   the queries the start-up makes on a loaded table
#include "bench/BenchData.h"
#include "reader/MVXMLParser.h"
#include "reader/XmlDocument.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace MVXMLParser;

struct Sample {
    std::string label;
    std::string path;
    std::string changed;  // the same file with one byte of its last description changed
    int rows;
};

void BareParse(benchmark::State& state, const Sample& s)
{
    for (auto _ : state) {
        xmlDoc* doc = xmlReadFile(s.path.c_str(), nullptr, Xml::ParseOptions);
        if (!doc)
            state.SkipWithError("parse failed");
        xmlFreeDoc(doc);
    }
}

void Load(benchmark::State& state, const Sample& s)
{
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        if (!LoadTagList(flip ? s.changed : s.path) || LastTag != s.rows - 1)
            state.SkipWithError("load failed");
        ReleaseTagList();
    }
}

void LoadUnchanged(benchmark::State& state, const Sample& s)
{
    if (!LoadTagList(s.path))
        state.SkipWithError("load failed");
    for (auto _ : state) {
        if (!LoadTagList(s.path) || LastTag != s.rows - 1)
            state.SkipWithError("load failed");
        ReleaseTagList();
    }
}

void CatalogueWalk(benchmark::State& state, const Sample& s)
{
    if (!LoadTagList(s.path))
        state.SkipWithError("load failed");
    int characters = 0;
    for (auto _ : state) {
        RewindTagList();
        CurrentLevel = 0;
        AtEnd = false;
        characters = 0;
        while (!AtEnd) {
            benchmark::DoNotOptimize(GetAttributeValue("キャラクタ", "名前"));
            benchmark::DoNotOptimize(GetAttributeValue("データ", "ファイル"));
            SkipToNextParent();
            ++characters;
        }
    }
    state.counters["characters"] = characters;
    ReleaseTagList();
}

std::string ChangedCopy(const std::string& path, const std::filesystem::path& dir)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string copy = (dir / std::filesystem::path(path).parent_path().filename()).string() + ".XML";
    std::ofstream(copy, std::ios::binary) << benchdata::ChangedNearTheEnd(bytes);
    return copy;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    const auto scratch = std::filesystem::temp_directory_path() / ("velora-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);
    std::vector<Sample> samples = {{"201characters", "", "", 201 * 5},
                                   {"32499rows", "", "", benchdata::LargestRows},
                                   {"10000characters", "", "", MaxRows}};
    samples[0].path = benchdata::Dir("c201") + "/Velora.XML";
    samples[1].path = benchdata::Dir("largest") + "/Velora.XML";
    samples[2].path = benchdata::Dir("c10000") + "/Velora.XML";
    for (Sample& s : samples)
        s.changed = ChangedCopy(s.path, scratch);

    for (const Sample& s : samples) {
        for (auto [name, fn] :
             {std::pair{"BareParse/", &BareParse}, std::pair{"LoadTagList/", &Load},
              std::pair{"LoadUnchanged/", &LoadUnchanged}, std::pair{"CatalogueWalk/", &CatalogueWalk}})
            benchmark::RegisterBenchmark((name + s.label).c_str(), fn, s)->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(scratch);
    return 0;
}
