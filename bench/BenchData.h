// The benchmark data, as make_bench_data writes it and the benchmarks read it:
// where each file lies and which characters it holds. Plain C++, no Qt.
#pragma once

#include <functional>
#include <string>

namespace benchdata {

inline constexpr int LargePictures = 201;  // pictures/000.jpg .. 200.jpg
inline constexpr int LargeSide = 2000;
inline constexpr int FrameSide = 225;  // the main window's picture frame, in pixels
inline constexpr int LargestRows = 32499;
inline constexpr int Sizes[] = {1, 4, 16};  // x1, x4, x16: 201 characters times this

// n with leading zeros to `digits` places.
std::string Number(int n, int digits);
// The name of character n (0-based, in file order).
std::string Name(int n);
// A data file of `count` characters, five rows each; picture(n) is character n's path.
std::string DataFileOfCharacters(int count, const std::function<std::string(int)>& picture);
// A data file of exactly `rows` rows: five to a character, the last one cut short.
std::string DataFileOfRows(int rows, const std::function<std::string(int)>& picture);
// The index of the last character in DataFileOfRows(rows).
int LastCharacterOfRows(int rows);

// The same bytes with one word of the last description changed (same length, near the
// end): a file that must be loaded afresh, found only by a whole compare.
std::string ChangedNearTheEnd(std::string bytes);

// Directories under the data directory (the benchmarks take it from VELORA_BENCH_DATA).
std::string Root();
std::string Dir(const std::string& name);  // Root() + "/" + name
std::string Picture(int n);                // absolute path of pictures/NNN.jpg

}  // namespace benchdata
