// JPEG XL pictures through libjxl. Qt 6 has no reader for them on Debian 12.
#pragma once

#include "decoder/Declared.h"  // IsJxl, JxlDeclaredSize
#include "decoder/Decode.h"

#include <QByteArray>
#include <QSize>

namespace decoder {

// Decodes a file IsJxl knows, as `Decode` does: turned as the file says, its
// colour profile applied, its first frame when it is animated. Result format
// "jxl".
Result DecodeJxl(const QByteArray& bytes, const Request& request);

// A file of our own to decode once while files may still be opened.
QByteArray JxlSample();

}  // namespace decoder
