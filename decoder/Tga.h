// TGA (Truevision Targa), read here: Qt's reader takes only uncompressed
// true-colour files with a version 2 footer, and old game art is mostly RLE,
// colour-mapped or without the footer. TGA has no magic bytes, so a file is
// taken for one only when its whole header is consistent and, uncompressed,
// the file holds every row.
#pragma once

#include "decoder/Decode.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace decoder {

// Whether `bytes` are a TGA file this reader decodes.
bool IsTga(const QByteArray& bytes);

// The size its header gives; invalid when it is no TGA.
QSize TgaSize(const QByteArray& bytes);

// The pixels of the TGA `bytes`, holding at most `limitBytes`; empty, with the
// reason in `result`, when there are none. Rows a file cut short lacks are
// black.
QImage ReadTga(const QByteArray& bytes, qint64 limitBytes, Result& result);

}  // namespace decoder
