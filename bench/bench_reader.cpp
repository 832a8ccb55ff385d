// The reader against a bare libxml2 parse of the same file, in the same run: LoadTagList,
// the catalogue walk the start-up makes, and xmlReadFile alone. Prints LoadTagList / parse.
//   bench_reader [--benchmark_filter=...] [--benchmark_repetitions=N]
#include "reader/MVXMLParser.h"
#include "reader/XmlDocument.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace MVXMLParser;

std::string Number(int n) {
    const std::string digits = std::to_string(n);
    return std::string(digits.size() < 5 ? 5 - digits.size() : 0, '0') + digits;
}

std::string Character(int n, int items) {
    const std::string id = Number(n);
    const std::string children[] = {
        "    <データ ファイル=\"pictures/" + id + ".jpg\"/>\r\n",
        "    <データ ゲーム=\"きらめきスターライト第" + id + "作\"/>\r\n",
        "    <データ 登場年=\"" + std::to_string(1990 + n % 30) + "\"/>\r\n",
        "    <説明>\r\n明るく元気な弓道部の部長。後輩の面倒見がよく、\r\n"
        "休日は商店街の喫茶店で働いている。好物は苺大福。\r\n</説明>\r\n",
    };
    std::string out = "  <キャラクタ 名前=\"星野あかり" + id + "\">\r\n";
    for (int i = 0; i < items; ++i) out += children[i];
    return out + "  </キャラクタ>\r\n";
}

// A data file of exactly `rows` tag rows, five to a character.
std::string DataFile(int rows) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<名鑑>\r\n";
    for (int n = 0; rows > 0; ++n, rows -= 5) out += Character(n, std::min(rows, 5) - 1);
    return out + "</名鑑>\r\n";
}

struct Sample {
    std::string label;
    std::string path;
    int rows;
};

void BareParse(benchmark::State& state, const Sample& s) {
    for (auto _ : state) {
        xmlDoc* doc = xmlReadFile(s.path.c_str(), nullptr, Xml::ParseOptions);
        if (!doc) state.SkipWithError("parse failed");
        xmlFreeDoc(doc);
    }
}

void Load(benchmark::State& state, const Sample& s) {
    for (auto _ : state) {
        if (!LoadTagList(s.path) || LastTag != s.rows - 1) state.SkipWithError("load failed");
        ReleaseTagList();
    }
}

void CatalogueWalk(benchmark::State& state, const Sample& s) {
    if (!LoadTagList(s.path)) state.SkipWithError("load failed");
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

// Prints as usual and keeps, for the ratios, the median of repetitions when there are
// any, else the fastest run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const double time = run.GetAdjustedRealTime();
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") median_[run.run_name.str()] = time;
            } else {
                auto [it, fresh] = fastest_.try_emplace(run.run_name.str(), time);
                if (!fresh) it->second = std::min(it->second, time);
            }
        }
    }

    void PrintRatios(const std::vector<Sample>& samples) const {
        for (const Sample& s : samples) {
            const auto load = Time("LoadTagList/" + s.label);
            const auto parse = Time("BareParse/" + s.label);
            if (load > 0 && parse > 0)
                std::printf("LoadTagList / bare parse, %s: %.2f\n", s.label.c_str(), load / parse);
        }
    }

private:
    double Time(const std::string& name) const {
        if (const auto it = median_.find(name); it != median_.end()) return it->second;
        if (const auto it = fastest_.find(name); it != fastest_.end()) return it->second;
        return 0;
    }

    std::map<std::string, double> median_, fastest_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const auto dir = std::filesystem::temp_directory_path() / ("velora-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::vector<Sample> samples = {{"201characters", "", 201 * 5}, {"32499rows", "", MaxRows}};
    for (Sample& s : samples) {
        s.path = (dir / (s.label + ".XML")).string();
        std::ofstream(s.path, std::ios::binary) << DataFile(s.rows);
    }

    for (const Sample& s : samples) {
        for (auto [name, fn] : {std::pair{"BareParse/", &BareParse}, std::pair{"LoadTagList/", &Load},
                                std::pair{"CatalogueWalk/", &CatalogueWalk}}) {
            benchmark::RegisterBenchmark((name + s.label).c_str(), fn, s)->Unit(benchmark::kMillisecond);
        }
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(samples);
    benchmark::Shutdown();
    std::filesystem::remove_all(dir);
    return 0;
}
