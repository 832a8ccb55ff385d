// Arbitrary bytes as a picture file, loaded the ways the program loads one, all
// through the toolkit's own loader: decoded straight to thumbnail size for the
// browser, to the frame's size for the profile (decoded ahead, then checked
// against the file and kept with its bytes), and whole from those bytes for
// the enlarged window.
#include "decoder/Decode.h"
#include "fuzz/ScratchFile.h"
#include "toolkit/Decoders.h"
#include "toolkit/Pictures.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

const QSize Frame(225, 225);    // Image1: 3375 twips square
const QSize Thumbnail(79, 75);  // a browser view, inside its border

QList<QByteArray> Formats;

// Qt's decoders are the system's uninstrumented libraries: libFuzzer sees no
// edge inside them. It does see these counters, one per outcome (format, size
// class, depth, thumbnail or not), so an input with a new outcome is kept.
__attribute__((used, section("__libfuzzer_extra_counters"))) uint8_t Outcomes[4096];

void Check(bool ok, const char* what)
{
    if (ok)
        return;
    std::fprintf(stderr, "fuzz_picture: broken invariant: %s\n", what);
    std::abort();
}

int SizeClass(int pixels)
{
    int bits = 0;
    while (pixels > 0 && bits < 15)
        pixels >>= 1, ++bits;
    return bits;
}

void CountOutcome(const QByteArray& format, const QPixmap& whole, const toolkit::Picture& thumb)
{
    const std::size_t key = qHashMulti(0, Formats.indexOf(format), whole.isNull(), SizeClass(whole.width()),
                                       SizeClass(whole.height()), whole.depth(), whole.hasAlphaChannel(),
                                       thumb.isNull(), thumb.Pixels().width() < thumb.Pixels().height());
    Outcomes[key % sizeof Outcomes] = 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The decode function itself, instrumented, rather than a decoder process.
    toolkit::DecodeInProcess = &decoder::Decode;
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!fuzzsupport::WriteScratch(data, size))
        return 0;
    const std::string& path = fuzzsupport::ScratchPath;

    // Decoded to the view's size (turned, where the file says it is rotated),
    // in the background as a page's are, its header read for its memory needs.
    const toolkit::Picture thumb = toolkit::PictureQueue({path}, Thumbnail).Take(0, path);
    if (!thumb.isNull())
        Check(thumb.Pixels().size() == Thumbnail || thumb.Pixels().size() == Thumbnail.transposed(),
              "a thumbnail has the view's size");

    // The profile's picture has its frame's size, upright; the enlarged window's
    // comes whole from its bytes, within the pixel bound.
    toolkit::PrefetchPictures({path}, Frame);
    toolkit::WaitForPrefetches();
    const toolkit::Picture view = toolkit::LoadPictureKeepingBytes(path, Frame);
    QPixmap whole;
    if (!view.isNull()) {
        Check(view.Pixels().size() == Frame, "the profile's picture has its frame's size");
        Check(!view.size().isEmpty(), "a picture has a natural size");
        whole = view.NaturalPixels();
    }
    if (!whole.isNull()) {
        const qint64 pixels = qint64(whole.width()) * whole.height();
        Check(pixels <= toolkit::MaxShownPixels, "within the pixel bound");
        Check(whole.size() == view.size() ||
                  qint64(view.size().width()) * view.size().height() > toolkit::MaxShownPixels,
              "shown whole at its natural size unless past the bound");
    }

    CountOutcome(QImageReader::imageFormat(QString::fromStdString(path)), whole, thumb);
    return 0;
}
