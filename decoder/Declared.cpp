/*
 * Picks picture formats and declared sizes out of a few header bytes by fixed offsets, box walks
 * and bit reads, decoding no pixels. GIF and HEIF fields are read straight from byte positions.
 * For JPEG XL, CodestreamStart first finds the codestream, then Bits reads the size fields in
 * their stored order. Sizes come from the file unproven, so reads are bounded by the bytes at hand
 * and a default QSize, which is invalid, stands for no answer.
 */
#include "decoder/Declared.h"

#include <algorithm>

namespace decoder {

namespace {

// Does no bounds check: the caller makes sure that four bytes exist from `at`.
quint32 BigEndian(const QByteArray& b, qsizetype at)
{
    quint32 v = 0;
    for (qsizetype k = at; k < at + 4; ++k)
        v = v << 8 | static_cast<unsigned char>(b[k]);
    return v;
}

// Bits of a codestream, lowest first, as JPEG XL packs them.
struct Bits {
    const QByteArray& bytes;
    qsizetype at;
    int bit = 0;
    // Stays set once a read runs out, so a caller can make several reads and check once at the
    // end.
    bool ended = false;

    quint32 Read(int count)
    {
        quint32 value = 0;
        for (int k = 0; k < count; ++k) {
            if (at >= bytes.size()) {
                ended = true;
                return 0;
            }
            value |= quint32(static_cast<unsigned char>(bytes[at]) >> bit & 1) << k;
            if (++bit == 8)
                bit = 0, ++at;
        }
        return value;
    }
    quint32 Side(bool small)  // a SizeHeader's height or width
    {
        // A 2-bit selector picks the field's width, and one is added to the value: 1 to 2^30. The
        // small form gives multiples of 8, from 8 to 256.
        static constexpr int bits[] = {9, 13, 18, 30};
        return small ? (Read(5) + 1) * 8 : Read(bits[Read(2)]) + 1;
    }
};

// Where the codestream begins: at once, or in the container's first jxlc or
// jxlp box; -1 when `head` does not tell.
qsizetype CodestreamStart(const QByteArray& head)
{
    if (head.startsWith("\xff\x0a"))
        return 0;
    for (qsizetype at = 0; at + 8 <= head.size();) {
        const auto word = [&](qsizetype k) {
            quint32 v = 0;
            for (qsizetype i = k; i < k + 4; ++i)
                v = v << 8 | static_cast<unsigned char>(head[i]);
            return v;
        };
        const QByteArray type = head.mid(at + 4, 4);
        if (type == "jxlc" || type == "jxlp")
            return at + 8 + (type == "jxlp" ? 4 : 0);  // jxlp: its index first
        const quint32 size = word(at);
        if (size < 8)
            return -1;  // 0: to the end; 1: a 64-bit size, never before the codestream here
        at += size;
    }
    return -1;
}

}  // namespace

QSize GifScreen(const QByteArray& bytes)
{
    if (bytes.size() < 10)
        return {};
    const auto at = [&](int k) { return int(static_cast<unsigned char>(bytes[k])); };
    // Little-endian: bytes 0x40 0x01 give 320.
    return {at(6) | at(7) << 8, at(8) | at(9) << 8};
}

std::string HeifFormat(const QByteArray& bytes)
{
    if (bytes.size() < 16 || bytes.mid(4, 4) != "ftyp")
        return {};
    static const QByteArray avif[] = {"avif", "avis"};
    static const QByteArray heif[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"};
    const qsizetype end = std::min<qsizetype>(bytes.size(), BigEndian(bytes, 0));
    bool isHeif = false;
    // The major brand at 8 is read even when the box claims a size below 12. A box of 24 bytes has
    // brands at 8, 16 and 20.
    for (qsizetype at = 8; at + 4 <= std::max<qsizetype>(end, 12); at += at == 8 ? 8 : 4) {  // minor version skipped
        const QByteArray brand = bytes.mid(at, 4);
        if (std::find(std::begin(avif), std::end(avif), brand) != std::end(avif))
            return "avif";
        // Noted without returning, since a later avif brand outranks it: mif1 followed by avif is
        // "avif".
        isHeif = isHeif || std::find(std::begin(heif), std::end(heif), brand) != std::end(heif);
    }
    return isHeif ? "heif" : "";
}

QSize HeifDeclaredSize(const QByteArray& head)
{
    QSize largest;
    qint64 most = 0;
    for (qsizetype at = head.indexOf("ispe", 4); at >= 4 && at + 16 <= head.size(); at = head.indexOf("ispe", at + 4)) {
        if (BigEndian(head, at - 4) != 20)
            continue;  // bytes that spell it, not a box of its own
        // The cap keeps the cast to int from going negative and the product within 64 bits.
        const QSize size(int(std::min<quint32>(BigEndian(head, at + 8), 1 << 24)),
                         int(std::min<quint32>(BigEndian(head, at + 12), 1 << 24)));
        if (qint64(size.width()) * size.height() > most) {
            largest = size;
            most = qint64(size.width()) * size.height();
        }
    }
    return largest;
}

bool IsJxl(const QByteArray& bytes)
{
    // The length is given because the literal begins with zero bytes, which would otherwise end
    // it.
    static const QByteArray container("\0\0\0\x0cJXL \r\n\x87\n", 12);
    return bytes.startsWith("\xff\x0a") || bytes.startsWith(container);
}

QSize JxlDeclaredSize(const QByteArray& head)
{
    const qsizetype start = CodestreamStart(head);
    // A container's box is found by its type alone, so the signature is checked here too; a start
    // past the end fails as well.
    if (start < 0 || !head.mid(start).startsWith("\xff\x0a"))
        return {};
    Bits bits{head, start + 2};
    const bool small = bits.Read(1);
    const qint64 height = bits.Side(small);
    // Width to height by a ratio, or given.
    static constexpr int ratios[8][2] = {{0, 0}, {1, 1}, {12, 10}, {4, 3}, {3, 2}, {16, 9}, {5, 4}, {2, 1}};
    const quint32 ratio = bits.Read(3);
    // Height comes first because width may derive from it, rounded down: ratio 5 with height 1080
    // gives 1920.
    const qint64 width = ratio ? height * ratios[ratio][0] / ratios[ratio][1] : bits.Side(small);
    if (bits.ended || width > 1 << 30 || height > 1 << 30)
        return {};
    return {int(width), int(height)};
}

}  // namespace decoder
