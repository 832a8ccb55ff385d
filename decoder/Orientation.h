// EXIF turns that Qt's readers leave unapplied: those of PNG's eXIf chunk and
// WebP's EXIF chunk (JPEG's and TIFF's Qt applies itself).
#pragma once

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>

namespace decoder {

// The turn the EXIF block of the PNG or WebP file `bytes` gives; none for
// other files, or when it gives none.
QImageIOHandler::Transformations ContainerTurn(const QByteArray& bytes);

// `image` turned as `turn` says: mirrored or flipped first, then turned a
// quarter clockwise, as Qt applies EXIF turns.
QImage Turned(QImage image, QImageIOHandler::Transformations turn);

}  // namespace decoder
