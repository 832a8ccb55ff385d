// Photo-like pictures for the benchmarks: smooth shading over several octaves, objects
// with hard edges, texture and mild grain, so that a JPEG of them at quality 90 takes
// about as many bytes a pixel as a camera's. Plain C++, no Qt.
#pragma once

#include <string>
#include <vector>

namespace benchphoto {

// Interleaved RGB, width * height * 3 bytes; the same seed gives the same pixels.
std::vector<unsigned char> Pixels(int width, int height, unsigned seed);

// `rgb` as a JPEG at quality 90, 4:2:0, baseline or progressive (TurboJPEG).
// Empty on failure.
std::string Jpeg(const std::vector<unsigned char>& rgb, int width, int height, bool progressive);

}  // namespace benchphoto
