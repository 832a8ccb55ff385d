// Where the main window's controls stand at 96 DPI, in pixels: their twips
// divided by 15, each edge rounded. One table for every screen the tests try.
#pragma once

#include <QRect>

#include <string_view>

namespace form1layout {

struct Control {
    const char* name;
    QRect at96;
};

inline constexpr Control Controls[] = {
    {"Image1", {8, 8, 225, 225}},   {"Label5", {248, 8, 113, 17}},  {"Command1", {536, 8, 81, 17}},
    {"Label1", {248, 32, 369, 25}}, {"Label6", {248, 64, 113, 17}}, {"Label3", {376, 64, 49, 17}},
    {"Label8", {432, 67, 17, 13}},  {"Label2", {248, 88, 369, 25}}, {"Label4", {248, 120, 369, 161}},
    {"Label9", {8, 240, 105, 17}},  {"Combo1", {8, 264, 233, 20}},
};

inline QRect At96(std::string_view name)
{
    for (const Control& c : Controls)
        if (name == c.name)
            return c.at96;
    return {};
}

}  // namespace form1layout
