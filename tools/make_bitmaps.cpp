// make_bitmaps: turns the pixel grids in assets/src into the bitmaps in assets.
//
//   build/tools/make_bitmaps assets/src assets    (from the top of the tree)
//
// Every SRC/.../NAME.txt becomes OUT/.../NAME.bmp (uncompressed, 4 bits per pixel,
// 16-entry palette); a grid that says "png" also gets OUT/.../NAME.png.
//
// Grid file:
//   # comment lines anywhere before "pixels"
//   size W H
//   png                      (optional)
//   transparent C            (optional: entry C is transparent in the PNG;
//                             the BMP keeps its colour)
//   colour C RRGGBB name     (one per palette entry, in palette order, at most 16;
//                             the first is entry 0; C is the character used below)
//   pixels
//   H rows of exactly W characters
#include "tools/LittleEndian.h"

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Converts text pixel grids into 4-bit BMP files and, where a grid asks for it, PNG files. main
// collects and sorts the grid paths, then takes each one through readGrid, encodeBmp and
// writeFile, with writePng as the optional last step. The Grid is the only data passed between
// them, and readGrid does the checking: pixels holds width * height indices, each below the
// palette's size, which is at most 16. The encoders rely on that and index without checks. A
// problem is thrown as an exception, so the run stops at the first bad grid and leaves earlier
// output in place.
struct Grid {
    int width = 0;
    int height = 0;
    bool png = false;
    // Zero means no transparent line was given.
    char transparent = 0;
    // Set from transparent once the palette is complete; -1 matches no palette entry in writePng.
    int transparentIndex = -1;
    std::vector<uint32_t> palette;  // 0xRRGGBB
    std::vector<uint8_t> pixels;    // palette indices, row by row from the top
};

[[noreturn]] void fail(const fs::path& file, int line, const std::string& what)
{
    throw std::runtime_error(file.string() + ":" + std::to_string(line) + ": " + what);
}

Grid readGrid(const fs::path& file)
{
    std::ifstream in(file);
    if (!in)
        fail(file, 0, "cannot open");
    Grid grid;
    std::map<char, uint8_t> index;
    std::string text;
    int line = 0;
    bool inPixels = false;
    while (std::getline(in, text)) {
        ++line;
        // A grid saved with CR LF would otherwise have rows one byte too wide.
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        if (inPixels) {
            // This test comes before the width test so that blank lines after the last row pass
            // instead of being reported as rows 0 wide.
            if (static_cast<int>(grid.pixels.size()) == grid.width * grid.height) {
                if (text.find_first_not_of(" \t") != std::string::npos)
                    fail(file, line, "more than " + std::to_string(grid.height) + " rows");
                continue;
            }
            // The width is counted in bytes, so each palette character has to be a single byte.
            // Comments are no longer looked for here, which lets '#' be a palette character.
            if (static_cast<int>(text.size()) != grid.width)
                fail(file, line, "row is " + std::to_string(text.size()) + " wide, not " + std::to_string(grid.width));
            for (char c : text) {
                auto it = index.find(c);
                if (it == index.end())
                    fail(file, line, std::string("character '") + c + "' is not in the palette");
                grid.pixels.push_back(it->second);
            }
            continue;
        }
        std::istringstream words(text);
        std::string key;
        if (!(words >> key) || key[0] == '#')
            continue;
        if (key == "size") {
            // The upper limit keeps width * height at 1048576 or less, well inside an int.
            if (!(words >> grid.width >> grid.height) || grid.width <= 0 || grid.height <= 0 || grid.width > 1024 ||
                grid.height > 1024)
                fail(file, line, "size wants a width and a height between 1 and 1024");
        } else if (key == "png") {
            grid.png = true;
        } else if (key == "transparent") {
            std::string c;
            if (!(words >> c) || c.size() != 1)
                fail(file, line, "transparent wants a character");
            grid.transparent = c[0];
        } else if (key == "colour") {
            std::string c, rgb;
            if (!(words >> c >> rgb) || c.size() != 1 || rgb.size() != 6 ||
                rgb.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                fail(file, line, "colour wants a character and RRGGBB");
            if (index.count(c[0]))
                fail(file, line, "character '" + c + "' used twice");
            // Checked before the new entry is added, so the highest index is 15 and fits the four
            // bits of a BMP pixel.
            if (grid.palette.size() == 16)
                fail(file, line, "more than 16 colours");
            index[c[0]] = static_cast<uint8_t>(grid.palette.size());
            // std::stoul cannot throw here, as the text is known to be six hex digits: FF8000
            // becomes 0xFF8000.
            grid.palette.push_back(static_cast<uint32_t>(std::stoul(rgb, nullptr, 16)));
        } else if (key == "pixels") {
            if (grid.width == 0 || grid.palette.empty())
                fail(file, line, "size and colours must come before pixels");
            // The character is resolved only now because the transparent line may stand before the
            // colour line it refers to.
            if (grid.transparent && !index.count(grid.transparent))
                fail(file, line, std::string("transparent '") + grid.transparent + "' is not in the palette");
            grid.transparentIndex = grid.transparent ? index[grid.transparent] : -1;
            inPixels = true;
        } else {
            fail(file, line, "unknown keyword '" + key + "'");
        }
    }
    // This also catches a file that gives a size but ends before its pixels line.
    if (static_cast<int>(grid.pixels.size()) != grid.width * grid.height)
        fail(file, line, "fewer than " + std::to_string(grid.height) + " rows");
    return grid;
}

// BITMAPFILEHEADER + BITMAPINFOHEADER + 16 RGBQUADs + bottom-up rows, two pixels a byte.
std::string encodeBmp(const Grid& grid)
{
    // Rows are padded to a multiple of four bytes. A width of 9 takes 36 bits: (36 + 31) / 32 = 2
    // words, so 8 bytes.
    const uint32_t rowBytes = ((grid.width * 4 + 31) / 32) * 4;
    const uint32_t imageBytes = rowBytes * grid.height;
    // The palette is written with 16 entries however few the grid has, so the pixels start at byte
    // 118 every time.
    const uint32_t offset = 14 + 40 + 16 * 4;
    std::string out;
    out += "BM";
    little::Put32(out, offset + imageBytes);
    little::Put32(out, 0);
    little::Put32(out, offset);
    little::Put32(out, 40);
    little::Put32(out, grid.width);
    // A positive height tells readers that the bottom row comes first, which the row loop below
    // has to match.
    little::Put32(out, grid.height);
    little::Put16(out, 1);  // planes
    little::Put16(out, 4);  // bits per pixel
    little::Put32(out, 0);  // BI_RGB
    little::Put32(out, imageBytes);
    little::Put32(out, 3780);  // 96 dpi: 15 twips a pixel
    little::Put32(out, 3780);
    little::Put32(out, 16);
    little::Put32(out, 0);
    for (int i = 0; i < 16; ++i) {
        const uint32_t rgb = i < static_cast<int>(grid.palette.size()) ? grid.palette[i] : 0;
        // Palette bytes go blue, green, red, zero: 0xFF8000 is written as 00 80 FF 00. Entries
        // past the grid's palette are black.
        out += static_cast<char>(rgb & 0xff);
        out += static_cast<char>((rgb >> 8) & 0xff);
        out += static_cast<char>((rgb >> 16) & 0xff);
        out += '\0';
    }
    for (int y = grid.height - 1; y >= 0; --y) {
        std::string row(rowBytes, '\0');
        for (int x = 0; x < grid.width; ++x) {
            const uint8_t p = grid.pixels[y * grid.width + x];
            // The left pixel of a pair takes the high four bits: indices 3 and 10 give 0x3A. The
            // row starts zeroed, so OR is enough and the padding stays zero.
            row[x / 2] = static_cast<char>(row[x / 2] | (x % 2 ? p : p << 4));
        }
        out += row;
    }
    return out;
}

void writePng(const Grid& grid, const fs::path& file)
{
    QImage image(grid.width, grid.height, QImage::Format_Indexed8);
    QList<QRgb> colours;
    for (size_t i = 0; i < grid.palette.size(); ++i) {
        const uint32_t rgb = grid.palette[i];
        const int alpha = static_cast<int>(i) == grid.transparentIndex ? 0 : 255;
        colours.append(qRgba((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff, alpha));
    }
    // The colour table has to be in place before setPixel, which takes an index into it for this
    // format.
    image.setColorTable(colours);
    for (int y = 0; y < grid.height; ++y)
        for (int x = 0; x < grid.width; ++x)
            image.setPixel(x, y, grid.pixels[y * grid.width + x]);
    if (!image.save(QString::fromStdString(file.string()), "PNG"))
        throw std::runtime_error(file.string() + ": cannot write");
}

void writeFile(const fs::path& file, const std::string& bytes)
{
    // Binary mode keeps a 0x0A byte in the image from being expanded to CR LF on Windows.
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing brings out write errors still held back by buffering. A failed open ends here too,
    // as the stream is then already in a failed state.
    if (!out.flush())
        throw std::runtime_error(file.string() + ": cannot write");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: make_bitmaps SRC_DIR OUT_DIR\n";
        return 2;
    }
    const fs::path src = argv[1];
    const fs::path out = argv[2];
    try {
        std::vector<fs::path> grids;
        for (const auto& entry : fs::recursive_directory_iterator(src))
            if (entry.is_regular_file() && entry.path().extension() == ".txt")
                grids.push_back(entry.path());
        // Directory order is unspecified; sorting makes the printed list and the first error
        // reported the same from run to run.
        std::sort(grids.begin(), grids.end());
        if (grids.empty())
            throw std::runtime_error(src.string() + ": no grids found");
        for (const fs::path& file : grids) {
            const Grid grid = readGrid(file);
            // The path below SRC is kept: SRC/ui/face.txt gives OUT/ui/face, to which the endings
            // are added.
            const fs::path target = (out / fs::relative(file, src)).replace_extension();
            fs::create_directories(target.parent_path());
            // replace_extension changes the path it is called on, so it works on a copy of target.
            writeFile(fs::path(target).replace_extension(".bmp"), encodeBmp(grid));
            if (grid.png)
                writePng(grid, fs::path(target).replace_extension(".png"));
            std::cout << fs::path(target).replace_extension(".bmp").string() << '\n';
        }
    } catch (const std::exception& e) {
        std::cerr << "make_bitmaps: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
