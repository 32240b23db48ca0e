// The colours of the core map, shared by the picture and the page: one pair
// per warrior (cells it wrote or loaded, and brighter, cells it executed),
// the colour of untouched cells and the backgrounds. The warrior colours
// have a middle lightness, so that they read on the dark map and in the
// page's plot on a light or a dark background alike.
#pragma once

#include <cstdint>
#include <string>

namespace replay {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Warrior w's colour for cells it wrote (or that hold its loaded code).
Rgb written_colour(int warrior);
// Warrior w's colour for cells it executed: the same hue, brighter.
Rgb executed_colour(int warrior);

inline constexpr Rgb UNTOUCHED_COLOUR{0x26, 0x27, 0x30};  // cells no warrior touched
inline constexpr Rgb MAP_BACKGROUND{0x12, 0x12, 0x17};    // around and between cells
inline constexpr Rgb TEXT_COLOUR{0xe4, 0xe4, 0xea};       // the picture's legend

// "#rrggbb", for the page.
std::string hex(Rgb colour);

}  // namespace replay
