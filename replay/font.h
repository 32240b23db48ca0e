// A 5 x 7 pixel font of the printable ASCII characters, for the picture's
// legend (the picture is drawn with libpng alone, without a font library).
#pragma once

#include <array>
#include <cstdint>

namespace replay {

inline constexpr int GLYPH_WIDTH = 5;
inline constexpr int GLYPH_HEIGHT = 7;

// The rows of character c, top first, bit 4 the leftmost pixel; characters
// outside ' ' .. '~' get the glyph of '?'.
const std::array<uint8_t, GLYPH_HEIGHT>& glyph(char c);

}  // namespace replay
