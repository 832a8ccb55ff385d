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
inline constexpr int Collection = 10000;    // characters in a big collection, more than the list holds
inline constexpr int Sizes[] = {1, 4, 16};  // x1, x4, x16: 201 characters times this

// Photos as cameras write them (JPEG, quality 90, 4:2:0), each set in a data directory of
// its own whose character n shows photos/NAME/NNN.jpg; past `distinct` these are hard
// links to the first ones, again and again.
struct PhotoSet {
    const char* name;
    int width, height;
    bool progressive;
    int characters, distinct;
};
inline constexpr PhotoSet P12{"p12", 4000, 3000, false, 45, 45};
inline constexpr PhotoSet P12p{"p12p", 4000, 3000, true, 45, 20};
inline constexpr PhotoSet P24{"p24", 6000, 4000, false, 45, 12};
inline constexpr PhotoSet P5k{"p5k", 5120, 2880, true, 201, 20};
inline constexpr PhotoSet PhotoSets[] = {P12, P12p, P24, P5k};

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
// Character n's photo of `set`: as its data file names it, and its absolute path.
std::string PhotoPath(const PhotoSet& set, int n);
std::string Photo(const PhotoSet& set, int n);

}  // namespace benchdata
