// Module VELORA1: the state the windows share, and the program's procedures:
// start-up, the catalogue build and the profile display.
#pragma once

#include "program/Profile.h"

#include <array>
#include <cstdint>
#include <string>

namespace VELORA1 {

constexpr int16_t CatalogueLast = profile::CatalogueLast;  // the catalogue holds entries 0 to 200

inline std::string SelectedName;
inline int16_t PageStart = 0;
inline std::array<std::string, CatalogueLast + 1> CharacterNames;
inline std::array<std::string, CatalogueLast + 1> PictureFiles;
inline int16_t LastCharacter = 0;

inline const std::string DataFile = "Velora.XML";

// Start-up: opening demo, catalogue, main window.
void Main();
// Reads every character's name and picture path into the catalogue and
// Form1's name list.
void LoadCatalogue();
// Shows the profile of SelectedName in Form1, read afresh from the data file.
void ShowCharacter();
// Shows the picture on show at its natural size, modally.
void ShowEnlarged();

// Unloads every window and clears the shared state, as at program start: for
// the tests and benchmarks, which run many sessions in one process.
void Reset();

}  // namespace VELORA1
