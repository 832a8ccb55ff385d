// Arbitrary bytes as a picture file, loaded the two ways the program loads one:
// whole for the profile (and scaled to its frame, as the view paints it) and
// decoded straight to thumbnail size for the browser, both through the
// program's own LoadPicture.
#include "toolkit/Pictures.h"
#include "fuzz/ScratchFile.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

const QSize Frame(225, 225);     // Image1: 3375 twips square
const QSize Thumbnail(79, 75);  // a browser view, inside its border

QList<QByteArray> Formats;

// Qt's decoders are the system's uninstrumented libraries: libFuzzer sees no
// edge inside them. It does see these counters, one per outcome (format, size
// class, depth, thumbnail or not), so an input with a new outcome is kept.
__attribute__((used, section("__libfuzzer_extra_counters"))) uint8_t Outcomes[4096];

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz_picture: broken invariant: %s\n", what);
    std::abort();
}

int SizeClass(int pixels) {
    int bits = 0;
    while (pixels > 0 && bits < 15) pixels >>= 1, ++bits;
    return bits;
}

void CountOutcome(const QByteArray& format, const QPixmap& whole, const QPixmap& thumb) {
    const std::size_t key = qHashMulti(0, Formats.indexOf(format), whole.isNull(), SizeClass(whole.width()),
                                       SizeClass(whole.height()), whole.depth(), whole.hasAlphaChannel(),
                                       thumb.isNull(), thumb.width() < thumb.height());
    Outcomes[key % sizeof Outcomes] = 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_picture";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);  // lives as long as the process
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});  // decoders' warnings
    std::cerr.setstate(std::ios::failbit);  // LoadPicture's line per bad file; the sanitizers write to fd 2
    fuzzsupport::InitScratch("picture");

    // Loads every reader once, so their one-time set-up is not taken for a leak.
    Formats = QImageReader::supportedImageFormats();
    for (const QByteArray& format : Formats) {
        QBuffer empty;
        empty.open(QIODevice::ReadOnly);
        QImageReader(&empty, format).read();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzzsupport::WriteScratch(data, size)) return 0;
    const std::string& path = fuzzsupport::ScratchPath;

    const toolkit::Picture whole = toolkit::LoadPicture(path);
    const toolkit::Picture thumb = toolkit::LoadPicture(path, Thumbnail);

    // Qt's allocation limit holds for what a decoder hands back; it counts at
    // least 32 bits a pixel, the depth a picture is shown at.
    const qint64 limit = qint64(QImageReader::allocationLimit()) << 20;
    if (!whole.isNull()) {
        Check(!whole.size().isEmpty(), "a picture has pixels");
        Check(qint64(whole.width()) * whole.height() * std::max(whole.depth(), 32) / 8 <= limit,
              "within the allocation limit");
        Check(whole.scaled(Frame, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).size() == Frame,
              "the profile view scales it to its frame");
    }
    // Decoded to the view's size (turned, where the file says it is rotated).
    if (!thumb.isNull())
        Check(thumb.size() == Thumbnail || thumb.size() == Thumbnail.transposed(), "a thumbnail has the view's size");

    CountOutcome(QImageReader::imageFormat(QString::fromStdString(path)), whole, thumb);
    return 0;
}
