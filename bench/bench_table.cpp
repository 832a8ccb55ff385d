// Prints the performance table from one run's results: each figure next to its floor
// measured in the same run, the ratio, the goal and whether it is met.
//   bench_table RESULTS_DIR
// RESULTS_DIR holds reader.json, check.json, program.json, keys.json and program-2cores.json (Google
// Benchmark, medians of the repetitions; the last one's names read "2cores:NAME") and
// memory.txt, demo.txt, startup.txt, data.txt, down_outside_2cores.txt and page_busy_x.txt
// ("key value" lines).
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

namespace {

using Value = std::optional<double>;

// ReadBenchmarks fills this and Time reads it. A name that was never stored means "not measured",
// which the table keeps apart from a time of zero.
QMap<QString, double> gTimes;   // benchmark name -> milliseconds
QMap<QString, double> gValues;  // key -> value of the text files

// A file that can't be opened is passed over without a message: its figures then print as
// "missing" and their goals count as missed. `prefix` goes before each name, so two runs of the
// same benchmarks can sit side by side in gTimes.
void ReadBenchmarks(const QString& path, const QString& prefix = {})
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Text that is not valid JSON gives an empty array here, so it ends the same way as an absent
    // file.
    const QJsonArray runs = QJsonDocument::fromJson(file.readAll()).object().value("benchmarks").toArray();
    // The shortest plain run of each name in this file, kept for benchmarks that come without a
    // median.
    QMap<QString, double> fastest;
    for (const auto& item : runs) {
        const QJsonObject run = item.toObject();
        // A run that ended in SkipWithError has no time worth comparing. Skipping it leaves the
        // name out, so the row says "missing" instead of showing a misleading figure.
        if (run.value("error_occurred").toBool())
            continue;
        double time = run.value("real_time").toDouble();
        const QString unit = run.value("time_unit").toString();
        // Everything is stored in milliseconds: 1,500,000 ns times 1e-6 is 1.5. A unit other than
        // ns, us or s is taken as milliseconds already.
        time *= unit == "ns" ? 1e-6 : unit == "us" ? 1e-3 : unit == "s" ? 1e3 : 1.0;
        // "run_name" is the same for a run and its aggregates, while "name" carries an ending such
        // as "_median"; "name" serves only where "run_name" is absent.
        QString name = prefix + run.value("run_name").toString(run.value("name").toString());
        // "WalkDown/p24/iterations:40/real_time" becomes "WalkDown/p24", the form the rows in main
        // ask for. A new option that adds its own part to the name has to be removed here too, or
        // its row finds nothing.
        name.remove(QRegularExpression("/iterations:[0-9]+|/real_time|/manual_time"));  // the options a run was given
        // Of the aggregates only the median is kept; mean, deviation and the like fall through
        // without being mistaken for plain runs.
        if (run.value("run_type").toString() == "aggregate") {
            if (run.value("aggregate_name").toString() == "median")
                gTimes[name] = time;
        } else if (!fastest.contains(name) || time < fastest[name]) {
            fastest[name] = time;
        }
    }
    // Done after the loop, so that a median wins wherever it stands in the file. A median also
    // replaces a value from a file read earlier, while a fastest run only fills a gap.
    for (auto it = fastest.begin(); it != fastest.end(); ++it)
        if (!gTimes.contains(it.key()))
            gTimes[it.key()] = it.value();
}

// Takes lines of exactly two fields whose second is a number, and passes over the rest. When a key
// comes twice, the later line wins.
void ReadValues(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList parts = in.readLine().split(' ', Qt::SkipEmptyParts);
        bool ok = false;
        if (parts.size() == 2) {
            const double v = parts[1].toDouble(&ok);
            if (ok)
                gValues[parts[0]] = v;
        }
    }
}

// The contains() test comes first because operator[] on a QMap inserts a zero for an unknown name,
// and 0 ms would meet any "at most" goal.
Value Time(const QString& name)
{
    return gTimes.contains(name) ? Value(gTimes[name]) : std::nullopt;
}

// Looks before reading, for the same reason as Time.
Value Of(const char* key)
{
    return gValues.contains(key) ? Value(gValues[key]) : std::nullopt;
}

std::string Text(Value v, const char* unit, int decimals = 2)
{
    if (!v)
        return "missing";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f%s", decimals, *v, unit);
    return buffer;
}

// No ratio without both figures or with a floor of zero or less; AtMost then turns the empty
// result into a missed goal.
Value Ratio(Value a, Value b)
{
    if (!a || !b || *b <= 0)
        return std::nullopt;
    return *a / *b;
}

// Raised in Row alone, and reported in the last line of the output.
int gMissed = 0;

// `met` has three states: empty leaves the last column blank and counts nothing (the heading and
// "(info)" rows), true prints "yes", false prints "NO" and adds to gMissed.
void Row(const std::string& figure, const std::string& today, const std::string& floor, const std::string& ratio,
         const std::string& goal, std::optional<bool> met)
{
    const char* verdict = !met ? "" : *met ? "yes" : "NO";
    if (met && !*met)
        ++gMissed;
    std::printf("| %-68s | %-11s | %-10s | %-7s | %-10s | %-4s |\n", figure.c_str(), today.c_str(), floor.c_str(),
                ratio.c_str(), goal.c_str(), verdict);
}

// A missing figure is a miss, not a blank, so a benchmark that failed or never ran can't pass
// unnoticed. A value equal to the goal meets it.
std::optional<bool> AtMost(Value v, double goal)
{
    return v ? std::optional<bool>(*v <= goal) : std::optional<bool>(false);
}

// The goal is printed with one decimal but compared in full, so a goal such as 1.15 belongs in
// ValueRatioRow, which prints two.
void RatioRow(const std::string& figure, const char* name, const char* floorName, double goal)
{
    const Value ratio = Ratio(Time(name), Time(floorName));
    Row(figure, Text(Time(name), " ms"), Text(Time(floorName), " ms"), Text(ratio, "", 2), "<= " + Text(goal, "", 1),
        AtMost(ratio, goal));
}

// A figure against a floor given as a value (a sum of serial decodes shared by the cores).
void ValueRatioRow(const std::string& figure, Value value, Value floor, double goal, bool isGoal = true)
{
    // With `isGoal` false the ratio is still shown, but `goal` is ignored; callers pass 0 for it.
    const Value ratio = Ratio(value, floor);
    Row(figure, Text(value, " ms"), Text(floor, " ms"), Text(ratio, "", 2),
        isGoal ? "<= " + Text(goal, "", 2) : "(info)", isGoal ? AtMost(ratio, goal) : std::nullopt);
}

Value Times(Value v, double factor)
{
    return v ? Value(*v * factor) : std::nullopt;
}

// The difference may be negative, which meets any "at most" goal above zero.
Value Minus(Value a, Value b)
{
    return a && b ? Value(*a - *b) : std::nullopt;
}

// For figures without a floor. The goal is printed without decimals, and is ignored when `isGoal`
// is false.
void TimeRow(const std::string& figure, Value time, double goal, bool isGoal = true)
{
    Row(figure, Text(time, " ms"), "-", "-", isGoal ? "<= " + Text(goal, " ms", 0) : "(info)",
        isGoal ? AtMost(time, goal) : std::nullopt);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_table RESULTS_DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    ReadBenchmarks(dir + "/reader.json");
    ReadBenchmarks(dir + "/program.json");
    ReadBenchmarks(dir + "/check.json");
    ReadBenchmarks(dir + "/keys.json");
    // The same benchmark names as in program.json: the prefix keeps "2cores:ThumbnailPage/p12"
    // from overwriting "ThumbnailPage/p12".
    ReadBenchmarks(dir + "/program-2cores.json", "2cores:");
    ReadValues(dir + "/memory.txt");
    ReadValues(dir + "/demo.txt");
    ReadValues(dir + "/startup.txt");
    ReadValues(dir + "/data.txt");
    ReadValues(dir + "/down_outside_2cores.txt");
    ReadValues(dir + "/page_busy_x.txt");

    // The heading goes through Row to share its column widths; the empty verdict keeps it out of
    // the count.
    Row("figure", "today", "floor", "ratio", "goal", std::nullopt);
    // Each run of dashes is two longer than the column width in Row, for the spaces around the
    // text: 68 gives 70. Change both together.
    std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(70, '-').c_str(), std::string(13, '-').c_str(),
                std::string(12, '-').c_str(), std::string(9, '-').c_str(), std::string(12, '-').c_str(),
                std::string(6, '-').c_str());
    RatioRow("LoadTagList / bare libxml2 parse, 201 characters", "LoadTagList/201characters", "BareParse/201characters",
             1.5);
    RatioRow("LoadTagList / bare libxml2 parse, 32,499 rows", "LoadTagList/32499rows", "BareParse/32499rows", 1.5);
    TimeRow("  LoadTagList, 32,499 rows, file unchanged (reused)", Time("LoadUnchanged/32499rows"), 0, false);
    RatioRow("LoadTagList / bare parse, 10,000 characters (32,499 rows kept)", "LoadTagList/10000characters",
             "BareParse/10000characters", 1.5);
    TimeRow("ShowCharacter, 32,499 rows (last character, 225x225 JPEG)", Time("ShowCharacter/largest"), 16);
    TimeRow("  the same, first choice after the file changed", Time("ShowCharacterChanged/largest"), 16, false);
    RatioRow("ShowCharacter, 201 ch., 2000x2000 JPEG / (read+parse+decode)", "ShowCharacter/c201",
             "FloorShowCharacter/c201", 1.2);
    RatioRow("  the same, first choice after the file changed", "ShowCharacterChanged/c201", "FloorShowCharacter/c201",
             1.2);
    // Written out by hand because RatioRow judges every row it prints, and this one is for
    // information.
    const Value painted = Ratio(Time("ShowCharacterPainted/c201"), Time("FloorShowCharacter/c201"));
    Row("  the same, with the repaint it causes", Text(Time("ShowCharacterPainted/c201"), " ms"),
        Text(Time("FloorShowCharacter/c201"), " ms"), Text(painted, "", 2), "(info)", std::nullopt);
    RatioRow("thumbnail page, 20 x 2000x2000 JPEG / bare scaled decodes", "ThumbnailPage/c201",
             "FloorScaledDecodes/c201", 1.2);
    TimeRow("thumbnail page, 20 x 2000x2000 JPEG", Time("ThumbnailPage/c201"), 150);
    RatioRow("first face after Alt+F / after a click on Face Search", "FirstFaceAfter/altf", "FirstFaceAfter/click",
             1.5);
    RatioRow("  the same after Enter on the button / after a click", "FirstFaceAfter/enter", "FirstFaceAfter/click",
             1.5);
    // Photos as cameras write them: 12 and 24 Mpx, about a third of a byte a pixel.
    for (const char* set : {"p12", "p24"}) {
        const std::string size = std::string(set) == "p12" ? "12 Mpx (4000x3000)" : "24 Mpx (6000x4000)";
        // The strings built here last until the call returns, so their c_str() pointers may be
        // passed on but not kept.
        RatioRow("choice of a " + size + " JPEG, cold, + repaint / floor", ("PhotoChoice/" + std::string(set)).c_str(),
                 ("FloorPhotoChoice/" + std::string(set)).c_str(), 1.2);
    }
    RatioRow("enlarged window of a 24 Mpx JPEG opened, cold / floor at its size", "EnlargedOpen/p24",
             "FloorEnlarged/p24", 1.2);
    RatioRow("  the same, 12 Mpx", "EnlargedOpen/p12", "FloorEnlarged/p12", 1.2);
    TimeRow("Down in the name list, 24 Mpx JPEG ahead, + repaint", Time("WalkDown/p24"), 16);
    TimeRow("  the same, 12 Mpx JPEG", Time("WalkDown/p12"), 0, false);
    // Seen from outside: an X key press to the pixels on screen, under openbox.
    const Value outside = Of("down_outside_2cores_ratio");
    // The ratio is read from the results file, not worked out from the two times shown beside it.
    Row("  Down, 24 Mpx, from outside (X key to pixels), 2 cores / Qt floor", Text(Of("down_outside_2cores_ms"), " ms"),
        Text(Of("down_outside_2cores_floor_ms"), " ms"), Text(outside, "", 2), "<= 2.0", AtMost(outside, 2.0));
    // The floor is the twenty decodes one after another, shared by two cores: a sum of 400 ms
    // gives a floor of 200 ms, and the page may take 230 ms.
    ValueRatioRow("thumbnail page, 20 x 12 Mpx JPEG, cold, 2 cores / (TurboJPEG sum/2)",
                  Time("2cores:ThumbnailPage/p12"), Times(Time("2cores:FloorPhotoThumbnails/p12"), 0.5), 1.15);
    // The floor is not divided by the cores here, so the ratio can fall well below 1.
    ValueRatioRow("  the same on all cores (floor: the TurboJPEG sum, one core)", Time("ThumbnailPage/p12"),
                  Time("FloorPhotoThumbnails/p12"), 0, false);
    // Seen from outside: "->" pressed to the last face's pixels, under openbox, with the X
    // server kept busy by another client, against the same page in-process.
    const Value busy = Of("page_busy_x_ratio");
    Row("  a page from outside, X server busy, all cores / in-process", Text(Of("page_busy_x_ms"), " ms"),
        Text(Of("page_busy_x_floor_ms"), " ms"), Text(busy, "", 2), "<= 1.1", AtMost(busy, 1.1));
    Row("  the same, X server quiet", Text(Of("page_busy_x_quiet_ms"), " ms"), Text(Of("page_busy_x_floor_ms"), " ms"),
        Text(Of("page_busy_x_quiet_ratio"), "", 2), "(info)", std::nullopt);
    TimeRow("thumbnail page seen before, paged back, 20 x 12 Mpx, 2 cores", Time("2cores:ThumbnailPageSeen/p12"), 16);
    TimeRow("  the same, the browser closed and opened again, 2 cores", Time("2cores:ThumbnailPageReopened/p12"), 16);
    TimeRow("  paged back, all cores", Time("ThumbnailPageSeen/p12"), 0, false);
    TimeRow("  the browser closed and opened again, all cores", Time("ThumbnailPageReopened/p12"), 0, false);
    // What decoding in confined processes costs against decoding in the program.
    for (const char* name : {"PhotoChoice/p12", "PhotoChoice/p24", "WalkDown/p12", "WalkDown/p24", "EnlargedOpen/p24",
                             "2cores:ThumbnailPage/p12", "ThumbnailPage/p12", "2cores:ThumbnailPageSeen/p12",
                             "ThumbnailPageSeen/p12", "2cores:ThumbnailPageReopened/p12", "ThumbnailPageReopened/p12"})
        ValueRatioRow(std::string(name) + ", decoders / in-process", Time(name),
                      Time((std::string(name) + "/inprocess").c_str()), 1.05);
    TimeRow("velora-check, 201 characters with their 2000x2000 JPEGs", Time("Check/c201"), 250);
    const Value cpu = Of("demo_cpu_s");
    Row("CPU time of the process while the demo is on screen", Text(cpu, " s", 3), "-", "-", "<= 0.2 s",
        AtMost(cpu, 0.2));
    Row("  CPU time from process start to the demo on screen", Text(Of("startup_cpu_s"), " s", 3), "-", "-", "(info)",
        std::nullopt);
    TimeRow("demo hidden -> main window shown, 201 characters (in-process)", Time("DemoToMain/c201"), 100);
    TimeRow("  the same seen from outside (real binary, Xvfb, polled)", Of("demo_to_main_ms"), 0, false);
    const Value rss = Of("peak_rss_mb");
    Row("peak resident memory after every thumbnail page (floor: before them)", Text(rss, " MB", 1),
        Text(Of("peak_started_mb"), " MB", 1), "-", "<= 80 MB", AtMost(rss, 80));
    for (const char* cores : {"allcores", "2cores"}) {
        const Value thumbs = Of(("photothumbs_" + std::string(cores) + "_peak_rss_mb").c_str());
        Row(std::string("  the same, every page of 45 12 Mpx JPEGs, ") + (cores[0] == 'a' ? "all cores" : "2 cores"),
            Text(thumbs, " MB", 1),
            Text(Of(("photothumbs_" + std::string(cores) + "_peak_started_mb").c_str()), " MB", 1), "-", "<= 70 MB",
            AtMost(thumbs, 70));
    }
    const Value choices = Of("choices_peak_rss_mb");
    Row("peak resident, 45 choices of 12 Mpx JPEGs by Down (floor: at start)", Text(choices, " MB", 1),
        Text(Of("choices_rss_started_mb"), " MB", 1), "-", "<= 80 MB", AtMost(choices, 80));
    Row("  resident after the 45 choices", Text(Of("choices_rss_mb"), " MB", 1), "-", "-", "(info)", std::nullopt);
    // Growth, not a ratio: 60 MB before and 68 MB after gives 8 MB, which is within the goal and
    // is shown in the ratio column.
    const Value grown = Minus(Of("enlarged_rss_after_mb"), Of("enlarged_rss_before_mb"));
    Row("resident after the enlarged window (12 Mpx) shut 3x (floor: before)",
        Text(Of("enlarged_rss_after_mb"), " MB", 1), Text(Of("enlarged_rss_before_mb"), " MB", 1),
        Text(grown, " MB", 1), "<= +10 MB", AtMost(grown, 10));
    Row("  resident while it is open, once", Text(Of("enlarged_rss_open_mb"), " MB", 1), "-", "-", "(info)",
        std::nullopt);
    const Value enlarged24 = Of("enlarged24_peak_rss_mb");
    Row("peak resident, the enlarged window of a 24 Mpx photo opened 3x", Text(enlarged24, " MB", 1), "-", "-",
        "<= 130 MB", AtMost(enlarged24, 130));
    const Value pages = Of("photopages_peak_rss_mb");
    Row("peak resident, 42 page turns through 5K progressive JPEGs, all cores", Text(pages, " MB", 1), "-", "-",
        "<= 200 MB", AtMost(pages, 200));
    const Value rounds = Ratio(Of("photopages_rss_last_round_mb"), Of("photopages_rss_first_round_mb"));
    // The goal has a lower bound as well, so AtMost doesn't fit: 0.85 is a miss just as 1.15 is. A
    // missing figure is a miss too.
    Row("  resident after the last round of pages / after the first",
        Text(Of("photopages_rss_last_round_mb"), " MB", 1), Text(Of("photopages_rss_first_round_mb"), " MB", 1),
        Text(rounds, "", 2), "0.9 - 1.1", rounds ? std::optional<bool>(*rounds >= 0.9 && *rounds <= 1.1) : false);
    const Value frame = Ratio(Of("first_frame_ms"), Of("minimal_first_frame_ms"));
    Row("exec -> first demo frame / minimal Qt program", Text(Of("first_frame_ms"), " ms", 1),
        Text(Of("minimal_first_frame_ms"), " ms", 1), Text(frame, "", 2), "<= 1.15", AtMost(frame, 1.15));

    // Linear growth: the cost per character stays put from 1x to 16x (within 25 %).
    for (const char* what : {"LoadCatalogue", "ShowCharacter", "ShowCharacterChanged"}) {
        Value t[3];
        std::string times;
        for (int i = 0; i < 3; ++i) {
            const int size = i == 0 ? 1 : i == 1 ? 4 : 16;
            // Asks for names such as "LoadCatalogue/x16", which must match those bench_program
            // registers.
            t[i] = Time((std::string(what) + "/x" + std::to_string(size)).c_str());
            if (i)
                times += "/";
            times += Text(t[i], "", 2);
        }
        // Both ratios are taken against the 1x time, not against the step before.
        const Value r4 = Ratio(t[1], t[0]), r16 = Ratio(t[2], t[0]);
        const std::string label = std::string(what) == "LoadCatalogue"   ? "catalogue build"
                                  : std::string(what) == "ShowCharacter" ? "profile display"
                                                                         : "profile display, file changed";
        std::string growth = "x";
        growth += Text(r4, "", 1);
        growth += ", x";
        growth += Text(r16, "", 1);
        // The limits are 4 x 1.25 = 5 and 16 x 1.25 = 20: times of 1, 4.6 and 19 ms pass, while 1,
        // 4.6 and 21 ms do not. Growth slower than linear passes as well.
        Row(label + ", 1x/4x/16x: " + times + " ms", growth, "x4, x16", "-", "linear",
            r4 && r16 ? std::optional<bool>(*r4 <= 4 * 1.25 && *r16 <= 16 * 1.25) : false);
    }
    // Without "photos_written_s" the photos are reported as already there.
    std::printf("\nbench data: photos at quality 90, 4:2:0: p12 %s, p12p (progressive) %s, p24 %s, p5k (5K "
                "progressive) %s bytes/pixel; written in %s\n",
                Text(Of("bytes_per_pixel_p12"), "", 3).c_str(), Text(Of("bytes_per_pixel_p12p"), "", 3).c_str(),
                Text(Of("bytes_per_pixel_p24"), "", 3).c_str(), Text(Of("bytes_per_pixel_p5k"), "", 3).c_str(),
                Of("photos_written_s")
                    ? (Text(Of("data_s"), " s", 1) + ", the photos " + Text(Of("photos_written_s"), " s", 1)).c_str()
                    : (Text(Of("data_s"), " s", 1) + " (all there before)").c_str());
    // Missed goals change this line only: the exit status stays 0, so a script has to read the
    // text to learn of them.
    std::printf("\n%s\n", gMissed ? (std::to_string(gMissed) + " goal(s) missed").c_str() : "every goal met");
    return 0;
}
