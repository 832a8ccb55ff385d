// Pictures as they reach users after a broken copy or from odd writers, made
// here: each as the bytes of its file.
#pragma once

#include <QByteArray>
#include <QImage>

namespace broken {

// A picture that compresses about as badly as a photo of its size.
QImage Noise(int width, int height);

// `image` in one of Qt's written formats ("png", "jpeg", "bmp", "tiff", "webp").
QByteArray Encoded(const QImage& image, const char* format);

// The first 60 % of a file, as a copy broken off leaves it.
QByteArray Cut(const QByteArray& bytes);

// An RGB PNG of `image`, Adam7-interlaced when asked (Qt writes none), with
// `chunks` (whole chunks, see PngChunk) before its pixels.
QByteArray Png(const QImage& image, bool interlaced, const QByteArray& chunks = {});
QByteArray PngChunk(const char* type, const QByteArray& data);

// A GIF of `image` in 128 greys (Qt writes none).
QByteArray Gif(const QImage& image);

// A 32-bit BMP with alpha and the 56-byte header (BITMAPV3INFOHEADER) that
// painting programs write.
QByteArray BmpV3(const QImage& image);

}  // namespace broken
