/*
 * Finds the EXIF orientation in PNG or WebP bytes and, separately, applies a turn to a decoded
 * image. The file's signature picks the chunk walk that cuts out the EXIF block, whose first
 * directory is then searched for the orientation. A file without such a chunk yields an empty
 * block, which ends as no turn.
 */
#include "decoder/Orientation.h"

#include <QTransform>

#include <algorithm>

namespace decoder {

namespace {

using Turn = QImageIOHandler::Transformations;

// Joins `n` bytes, at most 4, most significant first: the bytes 12 01 read little-endian give
// 0x0112. It checks no bounds, so callers must make sure that `at + n` lies within `b`.
quint32 Read(const QByteArray& b, qsizetype at, int n, bool big)
{
    quint32 v = 0;
    for (int k = 0; k < n; ++k) {
        const quint32 byte = static_cast<unsigned char>(b[at + (big ? k : n - 1 - k)]);
        v = v << 8 | byte;
    }
    return v;
}

// EXIF orientation 1 to 8 as Qt names the turns.
Turn FromOrientation(quint32 orientation)
{
    using H = QImageIOHandler;
    switch (orientation) {
    case 2:
        return H::TransformationMirror;
    case 3:
        return H::TransformationRotate180;
    case 4:
        return H::TransformationFlip;
    case 5:
        return H::TransformationFlipAndRotate90;
    case 6:
        return H::TransformationRotate90;
    case 7:
        return H::TransformationMirrorAndRotate90;
    case 8:
        return H::TransformationRotate270;
    default:
        return H::TransformationNone;
    }
}

// The orientation tag of the first directory of the TIFF-shaped EXIF block
// `exif`; some writers put the "Exif" name of JPEG's block before it.
Turn ExifTurn(QByteArray exif)
{
    if (exif.startsWith(QByteArray("Exif\0\0", 6)))
        exif = exif.mid(6);
    if (exif.size() < 8 || !(exif.startsWith("II*") || exif.startsWith("MM\0*")))
        return QImageIOHandler::TransformationNone;
    const bool big = exif[0] == 'M';
    // Held in 64 bits, so that an offset near 2^32 does not wrap in the sums checked against the
    // size.
    const qint64 directory = Read(exif, 4, 4, big);
    if (directory + 2 > exif.size())
        return QImageIOHandler::TransformationNone;
    const qint64 entries = Read(exif, qsizetype(directory), 2, big);
    for (qint64 k = 0; k < entries; ++k) {
        const qint64 at = directory + 2 + k * 12;
        if (at + 12 > exif.size())
            break;
        // An entry is 12 bytes: tag, type, count, value. Type 3 is a 16-bit number, kept in the
        // first two of the value's four bytes, hence the offset 8.
        if (Read(exif, qsizetype(at), 2, big) == 0x0112 && Read(exif, qsizetype(at + 2), 2, big) == 3)
            return FromOrientation(Read(exif, qsizetype(at + 8), 2, big));
    }
    return QImageIOHandler::TransformationNone;
}

// PNG: chunks of a big-endian length, a name, the data and a checksum.
QByteArray PngExif(const QByteArray& b)
{
    for (qint64 at = 8; at + 12 <= b.size();) {
        const qint64 length = Read(b, qsizetype(at), 4, true);
        const QByteArray name = b.mid(qsizetype(at + 4), 4);
        // A length beyond the end of the file is cut to the bytes there are.
        if (name == "eXIf")
            return b.mid(qsizetype(at + 8), qsizetype(std::min(length, qint64(b.size()) - at - 8)));
        if (name == "IEND")
            break;
        at += 12 + length;
    }
    return {};
}

// WebP: RIFF chunks of a name, a little-endian length and the data, padded
// to an even length.
QByteArray WebpExif(const QByteArray& b)
{
    for (qint64 at = 12; at + 8 <= b.size();) {
        const qint64 length = Read(b, qsizetype(at + 4), 4, false);
        if (b.mid(qsizetype(at), 4) == "EXIF")
            return b.mid(qsizetype(at + 8), qsizetype(std::min(length, qint64(b.size()) - at - 8)));
        // An odd length skips one byte more: 5 bytes of data move `at` by 14.
        at += 8 + length + (length & 1);
    }
    return {};
}

}  // namespace

QImageIOHandler::Transformations ContainerTurn(const QByteArray& bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return ExifTurn(PngExif(bytes));
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return ExifTurn(WebpExif(bytes));
    return QImageIOHandler::TransformationNone;
}

QImage Turned(QImage image, QImageIOHandler::Transformations turn)
{
    // Qt builds the turns from three flags: Rotate270 sets them all, so mirroring and flipping
    // make the half turn and the rotation below adds the last quarter.
    const bool mirror = turn & QImageIOHandler::TransformationMirror;
    const bool flip = turn & QImageIOHandler::TransformationFlip;
    if (mirror || flip)
        image = image.mirrored(mirror, flip);
    if (turn & QImageIOHandler::TransformationRotate90)
        image = image.transformed(QTransform().rotate(90));
    return image;
}

}  // namespace decoder
