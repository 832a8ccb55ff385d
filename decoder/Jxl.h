// JPEG XL pictures through libjxl. Qt 6 has no reader for them on Debian 12.
#pragma once

#include "decoder/Decode.h"

#include <QByteArray>
#include <QSize>

namespace decoder {

// Whether the bytes begin as a JPEG XL file: a bare codestream or its container.
bool IsJxl(const QByteArray& bytes);

// The size the codestream header in `head`, a file's first bytes, declares
// (before any turn), read without libjxl for a decode's memory budget;
// invalid when they do not tell.
QSize JxlDeclaredSize(const QByteArray& head);

// Decodes a file IsJxl knows, as `Decode` does: turned as the file says, its
// colour profile applied, its first frame when it is animated. Result format
// "jxl".
Result DecodeJxl(const QByteArray& bytes, const Request& request);

// A file of our own to decode once while files may still be opened.
QByteArray JxlSample();

}  // namespace decoder
