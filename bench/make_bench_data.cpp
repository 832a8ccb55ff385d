// Writes the benchmark data: pictures drawn here and data files of known sizes.
//   make_bench_data DIR
// DIR/pictures/000.jpg .. 200.jpg  2000 x 2000 JPEG, one of its own per character
// DIR/pictures/frame.jpg           225 x 225 JPEG, the size of the main window's frame
// DIR/c201/Velora.XML              201 characters with the large pictures
// DIR/largest/Velora.XML           32,499 rows, the most the reader accepts
// DIR/x1, x4, x16/Velora.XML       201, 804 and 3,216 characters (1x, 4x, 16x the bytes)
// DIR/c10000/Velora.XML           10,000 characters, read up to the rows the list holds
// DIR/photos/SET/NNN.jpg           photos of each benchdata::PhotoSets entry
// DIR/SET/Velora.XML               its characters with those photos
// Files already there are kept: the pictures take a while to draw. Prints "key value"
// lines: each photo set's bytes a pixel, and the seconds the photos took when written.
#include "bench/BenchData.h"
#include "bench/Photo.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Something like an illustration: soft background, a lit face, strands of hair,
// eyes and scattered highlights; flat areas and many edges, as such pictures have.
QImage Illustration(int size, quint32 seed)
{
    QRandomGenerator random(seed);
    auto colour = [&] {
        return QColor::fromHsv(random.bounded(360), 60 + random.bounded(150), 150 + random.bounded(100));
    };
    QImage image(size, size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, size, size);
    sky.setColorAt(0, colour());
    sky.setColorAt(1, colour());
    p.fillRect(image.rect(), sky);
    const double s = size / 2000.0;
    for (int i = 0; i < 60; ++i) {
        p.setPen(Qt::NoPen);
        QColor c = colour();
        c.setAlpha(90);
        p.setBrush(c);
        p.drawEllipse(QPointF(random.bounded(size), random.bounded(size)), random.bounded(40, 260) * s,
                      random.bounded(40, 260) * s);
    }
    QRadialGradient skin(QPointF(1000 * s, 900 * s), 600 * s);
    skin.setColorAt(0, QColor(255, 232, 214));
    skin.setColorAt(1, QColor(236, 190, 170));
    p.setBrush(skin);
    p.setPen(QPen(QColor(90, 50, 40), 6 * s));
    p.drawEllipse(QPointF(1000 * s, 1000 * s), 520 * s, 620 * s);
    const QColor hair = colour().darker(180);
    for (int i = 0; i < 260; ++i) {
        QPainterPath strand;
        const double x = random.bounded(300, 1700) * s;
        strand.moveTo(x, random.bounded(150, 450) * s);
        strand.cubicTo(x + random.bounded(-300, 300) * s, 700 * s, x + random.bounded(-400, 400) * s, 1300 * s,
                       x + random.bounded(-500, 500) * s, random.bounded(1200, 1950) * s);
        p.setPen(QPen(i % 7 ? hair : hair.lighter(160), random.bounded(4, 18) * s));
        p.setBrush(Qt::NoBrush);
        p.drawPath(strand);
    }
    for (int eye : {-1, 1}) {
        const QPointF centre((1000 + eye * 220) * s, 1000 * s);
        QRadialGradient iris(centre, 110 * s);
        iris.setColorAt(0, colour().lighter(130));
        iris.setColorAt(1, colour().darker(200));
        p.setPen(QPen(Qt::black, 8 * s));
        p.setBrush(iris);
        p.drawEllipse(centre, 95 * s, 130 * s);
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawEllipse(centre + QPointF(-30 * s, -45 * s), 28 * s, 34 * s);
    }
    for (int i = 0; i < 400; ++i) {
        QColor c = colour().lighter(150);
        c.setAlpha(160);
        p.setPen(QPen(c, random.bounded(1, 5) * s));
        const QPointF a(random.bounded(size), random.bounded(size));
        p.drawLine(a, a + QPointF(random.bounded(-80, 80) * s, random.bounded(-80, 80) * s));
    }
    return image;
}

bool SaveJpeg(const QImage& image, const QString& path)
{
    return image.save(path, "JPEG", 90);
}

bool WriteIfMissing(const std::string& path, const std::string& bytes)
{
    if (QFileInfo::exists(QString::fromStdString(path)))
        return true;
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

unsigned Cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return unsigned(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Runs `job(k)` for k in [0, count) on every core this process may use.
template <typename Job>
void OnEveryCore(int count, Job job)
{
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < Cores(); ++i)
        workers.emplace_back([&] {
            for (int k; (k = next++) < count;)
                job(k);
        });
    for (auto& w : workers)
        w.join();
}

std::string PhotoFile(const std::string& base, const benchdata::PhotoSet& set, int n)
{
    return base + "/photos/" + set.name + "/" + benchdata::Number(n, 3) + ".jpg";
}

// The photos of every set, those of one size drawn once for all the sets of that size;
// written under a temporary name first, so that a run cut short leaves none half written.
bool WritePhotos(const std::string& base)
{
    namespace fs = std::filesystem;
    struct Job {
        int width, height, n;
        std::vector<const benchdata::PhotoSet*> sets;
    };
    std::vector<Job> jobs;
    for (const auto& set : benchdata::PhotoSets) {
        fs::create_directories(base + "/photos/" + set.name);
        for (int n = 0; n < set.distinct; ++n) {
            if (fs::exists(PhotoFile(base, set, n)))
                continue;
            auto same = std::find_if(jobs.begin(), jobs.end(), [&](const Job& j) {
                return j.width == set.width && j.height == set.height && j.n == n;
            });
            if (same == jobs.end())
                jobs.push_back({set.width, set.height, n, {&set}});
            else
                same->sets.push_back(&set);
        }
    }
    // The largest first, so that the cores end together.
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const Job& a, const Job& b) { return a.width * a.height > b.width * b.height; });
    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> ok{true};
    OnEveryCore(int(jobs.size()), [&](int k) {
        const Job& job = jobs[std::size_t(k)];
        const auto seed = unsigned(job.width * 7 + job.height * 3 + job.n * 101);
        const std::vector<unsigned char> rgb = benchphoto::Pixels(job.width, job.height, seed);
        for (const benchdata::PhotoSet* set : job.sets) {
            const std::string bytes = benchphoto::Jpeg(rgb, job.width, job.height, set->progressive);
            const std::string path = PhotoFile(base, *set, job.n);
            std::ofstream out(path + ".part", std::ios::binary);
            out << bytes;
            out.close();
            std::error_code error;
            if (bytes.empty() || !out || (fs::rename(path + ".part", path, error), error))
                ok = false;
        }
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!jobs.empty())
        std::printf("photos_written_s %.1f\n", seconds);
    for (const auto& set : benchdata::PhotoSets) {
        for (int n = set.distinct; n < set.characters; ++n)
            if (!fs::exists(PhotoFile(base, set, n)))
                fs::create_hard_link(PhotoFile(base, set, n % set.distinct), PhotoFile(base, set, n));
        double bytes = 0;
        for (int n = 0; n < set.distinct; ++n)
            bytes += double(fs::file_size(PhotoFile(base, set, n)));
        std::printf("bytes_per_pixel_%s %.3f\n", set.name, bytes / set.distinct / set.width / set.height);
        ok = WriteIfMissing(base + "/" + set.name + "/Velora.XML",
                            benchdata::DataFileOfCharacters(set.characters,
                                                            [&set](int n) { return benchdata::PhotoPath(set, n); })) &&
             ok;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_bench_data DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir + "/pictures");

    // The pictures are independent: draw them on every core.
    std::atomic<bool> ok{true};
    OnEveryCore(benchdata::LargePictures, [&](int n) {
        const QString path = dir + "/pictures/" + QString::fromStdString(benchdata::Number(n, 3)) + ".jpg";
        if (!QFileInfo::exists(path) && !SaveJpeg(Illustration(benchdata::LargeSide, 1000u + unsigned(n)), path))
            ok = false;
    });
    const QString frame = dir + "/pictures/frame.jpg";
    if (!QFileInfo::exists(frame) && !SaveJpeg(Illustration(benchdata::FrameSide, 7), frame))
        ok = false;

    const std::string base = dir.toStdString();
    auto large = [](int n) { return "../pictures/" + benchdata::Number(n % benchdata::LargePictures, 3) + ".jpg"; };
    auto small = [](int) { return std::string("../pictures/frame.jpg"); };
    ok = WriteIfMissing(base + "/c201/Velora.XML", benchdata::DataFileOfCharacters(201, large)) && ok;
    ok = WriteIfMissing(base + "/largest/Velora.XML", benchdata::DataFileOfRows(benchdata::LargestRows, small)) && ok;
    ok = WriteIfMissing(base + "/c10000/Velora.XML", benchdata::DataFileOfCharacters(benchdata::Collection, small)) &&
         ok;
    for (int times : benchdata::Sizes)
        ok = WriteIfMissing(base + "/x" + std::to_string(times) + "/Velora.XML",
                            benchdata::DataFileOfCharacters(201 * times, small)) &&
             ok;
    try {
        ok = WritePhotos(base) && ok;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_bench_data: %s\n", e.what());
        ok = false;
    }
    if (!ok) {
        std::fprintf(stderr, "make_bench_data: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
