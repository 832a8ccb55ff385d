// HEIF pictures through libheif: HEIC (HEVC, through libde265) as phones
// write them, and AVIF (AV1, through dav1d or libaom). Qt 6 has no reader for
// either on Debian 12.
#pragma once

#include "decoder/Declared.h"  // HeifFormat, HeifDeclaredSize
#include "decoder/Decode.h"

#include <QByteArray>
#include <QSize>

#include <string>
#include <vector>

namespace decoder {

// Decodes a file HeifFormat names, as `Decode` does: turned and mirrored as
// the file says, its colour profile applied.
Result DecodeHeif(const QByteArray& bytes, const Request& request);

// Sets libheif up, and gives a HEIC and an AVIF of our own to decode once
// while files may still be opened: libheif's decoders load on first use.
std::vector<QByteArray> LoadHeif();

}  // namespace decoder
