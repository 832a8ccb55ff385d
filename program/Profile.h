// What the program reads of the data file, apart from any window: the items a character
// holds, and the two walks of the tag list, the catalogue's and a profile's. The program
// shows what they return; velora-check makes the same walks to say what it would show.
// Plain C++ on the reader, no Qt.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace profile {

// A character is one キャラクタ element, named by its 名前 attribute.
inline constexpr std::string_view CharacterElement = "キャラクタ";
inline constexpr std::string_view NameAttribute = "名前";

// One item of a character: the value of a データ element's one attribute, or the text
// of an element of its own.
struct Item {
    std::string_view element;
    std::string_view attribute;  // "": the element's text
    std::string_view control;    // the control of the main window that shows it
    // How the file and velora-check's messages name it.
    constexpr std::string_view Name() const { return attribute.empty() ? element : attribute; }
};

// The items in the order the profile queries them, which is the order a file must hold
// them in: each query looks only forward from the row the one before took. After the name
// the walk stands at the character's level, so the first query runs on into the next
// character when its item is missing; the later ones stop there and show empty.
inline constexpr Item Items[] = {
    {"データ", "ファイル", "Image1"},
    {"データ", "ゲーム", "Label2"},
    {"データ", "登場年", "Label3"},
    {"説明", "", "Label4"},
};
inline constexpr std::size_t ItemCount = std::size(Items);
// The picture: the catalogue reads it too, for the thumbnails.
inline constexpr std::size_t Picture = 0;

// The index of the item the file names `name` (Item::Name), ItemCount for none.
constexpr std::size_t IndexOf(std::string_view name)
{
    for (std::size_t i = 0; i < ItemCount; ++i)
        if (Items[i].Name() == name)
            return i;
    return ItemCount;
}

// The catalogue holds entries 0 to CatalogueLast.
inline constexpr int16_t CatalogueLast = 200;

// What one query gave.
struct Value {
    std::string text;  // as shown: no value reads as ""
    int16_t row = -1;  // the tag row it was read from; -1: the query took none
};

// Why an item shows what it shows.
enum class Reason {
    Shown,        // read, not empty
    Blank,        // read, empty in the file
    Missing,      // the query met the next character, or the end of the file, first
    NoCharacter,  // the file holds no character of that name
};

struct Profile {
    std::string name;
    bool found = false;
    int16_t nameRow = -1;  // the row the name was read from
    std::array<Value, ItemCount> items{};

    const Value& operator[](std::size_t item) const { return items[item]; }
    Reason Why(std::size_t item) const;
};

// The first character named `name` in file order and its items, from the loaded tag list's
// first row on, as the profile shows them.
Profile ReadProfile(const std::string& name);

struct Listed {
    std::string name;
    int16_t nameRow = -1;
    Value picture;
};

struct Catalogue {
    std::vector<Listed> characters;  // in file order, at most CatalogueLast + 1
    bool full = false;               // a character after them found no room
    int16_t firstUnlisted = -1;      // the name row of that character
};

// Every character's name and picture, from the loaded tag list's first row on, as the
// catalogue lists them.
Catalogue ReadCatalogue();

}  // namespace profile
