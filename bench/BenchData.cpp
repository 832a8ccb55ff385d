/*
 * Builds the contents of benchmark data files from character numbers and forms the paths under the
 * data directory. Both file builders make their characters through one helper and pass the whole
 * list to datafile::File. Absolute paths go through Root, which throws when the environment names
 * no directory.
 */
#include "bench/BenchData.h"

#include "tools/DataFileBuilder.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace benchdata {
namespace {

const datafile::Format Layout{.descriptionOnLines = true};

// Character n with its first `items` of picture, game, year and description.
datafile::Character Character(int n, int items, const std::string& picture)
{
    datafile::Character character = datafile::Standard(
        Name(n), picture, "きらめきスターライト第" + Number(n, 5) + "作", std::to_string(1990 + n % 30),
        "明るく元気な弓道部の部長。後輩の面倒見がよく、\r\n休日は商店街の喫茶店で働いている。好物は苺大福。");
    character.children.resize(static_cast<std::size_t>(std::min(items, 3)));
    if (items < 4)
        character.description.reset();
    return character;
}

}  // namespace

std::string Number(int n, int digits)
{
    const std::string text = std::to_string(n);
    // The sizes are compared first because the subtraction is unsigned and would wrap: Number(7,
    // 3) gives 007, Number(1234, 3) stays 1234.
    return std::string(text.size() < static_cast<std::size_t>(digits) ? digits - text.size() : 0, '0') + text;
}

std::string Name(int n)
{
    return "星野あかり" + Number(n, 5);
}

std::string DataFileOfCharacters(int count, const std::function<std::string(int)>& picture)
{
    std::vector<datafile::Character> characters;
    for (int n = 0; n < count; ++n)
        characters.push_back(Character(n, 4, picture(n)));
    return datafile::File(characters, Layout);
}

std::string DataFileOfRows(int rows, const std::function<std::string(int)>& picture)
{
    std::vector<datafile::Character> characters;
    // With 12 rows the passes see 12, 7 and 2 left, so the last character keeps just its name and
    // picture.
    for (int n = 0; rows > 0; ++n, rows -= 5)
        characters.push_back(Character(n, std::min(rows, 5) - 1, picture(n)));
    return datafile::File(characters, Layout);
}

std::string ChangedNearTheEnd(std::string bytes)
{
    // Both words take 6 bytes in UTF-8, which keeps the length. If the last character was cut
    // short, the match lies in an earlier description.
    const auto at = bytes.rfind("好物");
    if (at == std::string::npos)
        throw std::runtime_error("not a benchmark data file");
    bytes.replace(at, 6, "大好");
    return bytes;
}

int LastCharacterOfRows(int rows)
{
    // Rounds up: 12 rows give 16 / 5 - 1 = 2, and 0 rows give -1.
    return (rows + 4) / 5 - 1;
}

std::string Root()
{
    const char* root = std::getenv("VELORA_BENCH_DATA");
    if (!root || !*root)
        throw std::runtime_error("VELORA_BENCH_DATA is not set (bench/run sets it)");
    return root;
}

std::string Dir(const std::string& name)
{
    return Root() + "/" + name;
}

std::string Picture(int n)
{
    return Root() + "/pictures/" + Number(n, 3) + ".jpg";
}

std::string PhotoPath(const PhotoSet& set, int n)
{
    return std::string("../photos/") + set.name + "/" + Number(n, 3) + ".jpg";
}

std::string Photo(const PhotoSet& set, int n)
{
    return Root() + "/photos/" + set.name + "/" + Number(n, 3) + ".jpg";
}

}  // namespace benchdata
