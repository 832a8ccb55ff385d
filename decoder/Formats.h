// The formats pictures are shown in, and those the decoder knows by their
// first bytes but does not show, each with words a user can act on.
#pragma once

#include <QByteArray>

#include <string>

namespace decoder {

// The shown format the decoder knows `bytes` to be better than Qt's content
// check does: "tga", "pcx" (both read here) or "ico"; empty for the others.
QByteArray Recognised(const QByteArray& bytes);

// Whether `format` is read here (Tga.h, Pcx.h) rather than by Qt.
bool ReadHere(const QByteArray& format);

// Whether pictures of the format `format` ("bmp", "png", ...) are shown.
bool ShownFormat(const QByteArray& format);

// Why `bytes` are not shown when no shown format reads them: what to do with
// a format known but not shown, or which formats are shown.
std::string Refusal(const QByteArray& bytes);

}  // namespace decoder
