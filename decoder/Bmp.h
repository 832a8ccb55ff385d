// BMP, read through Qt's reader with what it lacks made good: rows a file cut
// short lacks are black, not whatever the memory held; 52- and 56-byte info
// headers are read; channels of fewer than 8 bits reach full brightness.
#pragma once

#include "decoder/Decode.h"

#include <QByteArray>
#include <QImage>

namespace decoder {

inline constexpr const char* CutShortBmp = "the file ends before its last rows: they are shown black";

// The size the BMP `bytes` declare; invalid when Qt's reader cannot tell.
QSize BmpSize(const QByteArray& bytes);

// Whether `bytes` end before the rows an uncompressed BMP's header claims.
bool BmpCutShort(const QByteArray& bytes);

// The pixels of the BMP `bytes`, holding at most `limitBytes`; empty, with
// the reason in `result`, when there are none.
QImage ReadBmp(const QByteArray& bytes, qint64 limitBytes, Result& result);

}  // namespace decoder
