#include "decoder/Warnings.h"

#include <QtGlobal>

#include <mutex>

namespace decoder {

namespace {

thread_local QtWarnings* current = nullptr;
QtMessageHandler handedOn = nullptr;  // the handler installed before ours
std::once_flag installed;

void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (current && type != QtFatalMsg)
        current->Keep(message);
    else if (handedOn)
        handedOn(type, context, message);
}

// libjpeg writes only the first warning of a decode, but a file may take
// several decodes of one scope.
constexpr std::size_t MostKept = 16;

// Whether a JPEG's last scan has its end marker after it: entropy-coded data
// never holds FF D9 or FF DA (an FF there is followed by 00 or a restart).
bool JpegEnds(const QByteArray& bytes)
{
    const qsizetype scan = bytes.lastIndexOf(QByteArrayView("\xFF\xDA"));
    return scan >= 0 && bytes.indexOf(QByteArrayView("\xFF\xD9"), scan) >= 0;
}

// What libjpeg's warnings (through Qt's "qt.gui.imageio.jpeg") say of what shows.
std::string JpegMeaning(const std::vector<QString>& kept, const QByteArray& bytes)
{
    for (const QString& message : kept) {
        // Stray bytes between markers and an unreadable colour profile leave
        // every pixel in place.
        if (message.contains(QLatin1String("extraneous bytes")) || message.contains(QLatin1String("ICC")))
            continue;
        if (message.startsWith(QLatin1String("Corrupt JPEG data")) ||
            message.startsWith(QLatin1String("Premature end of JPEG file")))
            return JpegEnds(bytes) ? DamagedData : EndsEarly;
    }
    return {};
}

}  // namespace

QtWarnings::QtWarnings() : outer_(current)
{
    std::call_once(installed, [] { handedOn = qInstallMessageHandler(Handle); });
    current = this;
}

QtWarnings::~QtWarnings()
{
    current = outer_;
}

void QtWarnings::Keep(const QString& message)
{
    if (kept_.size() < MostKept)
        kept_.push_back(message);
}

std::string QtWarnings::Meaning(const std::string& format, const QByteArray& bytes) const
{
    if (format == "gif")
        return GifCutShort(bytes) ? EndsEarly : std::string();
    if (format == "jpeg")
        return JpegMeaning(kept_, bytes);
    return {};
}

bool GifCutShort(const QByteArray& bytes)
{
    const qsizetype size = bytes.size();
    const auto at = [&](qsizetype k) { return int(static_cast<unsigned char>(bytes[k])); };
    const auto table = [&](int flags) { return flags & 0x80 ? qsizetype(3) << ((flags & 7) + 1) : 0; };
    // Past a run of sub-blocks and its terminator; -1 when the bytes end first.
    const auto blocks = [&](qsizetype k) -> qsizetype {
        while (k < size && at(k) != 0)
            k += 1 + at(k);
        return k < size ? k + 1 : -1;
    };
    if (size < 13)
        return false;  // no screen: Qt reads no picture either
    qsizetype k = 13 + table(at(10));
    while (k >= 0 && k < size) {
        if (at(k) == 0x21)  // an extension: its label, then its sub-blocks
            k = blocks(k + 2);
        else if (at(k) == 0x2C)  // the first image: descriptor, colour table, code size, data
            return k + 10 >= size || blocks(k + 10 + table(at(k + 9)) + 1) < 0;
        else
            return false;  // the trailer, or a block Qt stops at too
    }
    return true;
}

}  // namespace decoder
