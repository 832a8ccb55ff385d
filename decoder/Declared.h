// What a picture file's first bytes declare, read without any decoder
// library: the program reckons a decode's memory by it (toolkit/DecodeBudget.h)
// without loading the libraries only the decoder process needs.
#pragma once

#include <QByteArray>
#include <QSize>

#include <string>

namespace decoder {

// The screen a GIF declares; invalid when the bytes are too few to tell. Qt's
// reader tells the size of the first frame only, and decodes onto a screen of
// up to this size.
QSize GifScreen(const QByteArray& bytes);

// "avif" when the bytes begin as an AVIF file, "heif" as another HEIF file
// (HEIC and the like), by the brands of their `ftyp` box; empty otherwise.
std::string HeifFormat(const QByteArray& bytes);

// The largest picture the ispe boxes in `head`, a file's first bytes, declare
// (a grid's whole size, as coded before a clean aperture cuts it); invalid
// when they declare none.
QSize HeifDeclaredSize(const QByteArray& head);

// Whether the bytes begin as a JPEG XL file: a bare codestream or its container.
bool IsJxl(const QByteArray& bytes);

// The size the codestream header in `head`, a file's first bytes, declares
// (before any turn); invalid when they do not tell.
QSize JxlDeclaredSize(const QByteArray& head);

}  // namespace decoder
