// The picture of the core at the end of the round, drawn into an RGB image
// (png_file.h writes it). From the top:
//
//   a margin of MARGIN pixels on every side, the map background everywhere;
//   the core map at (MARGIN, MARGIN), laid out as core_layout.h says: each
//     cell in the colour of the warrior that last wrote or executed it
//     (executed cells brighter), untouched cells dark;
//   below it, one legend line of LINE_HEIGHT pixels per warrior: a swatch of
//     its two colours (written, executed) and its line of text;
//   the summary lines (the round and its cycles, the outcome).
//
// Text is the 5 x 7 font drawn at twice its size; lines too long for the
// image are wrapped at spaces (in a word longer than a line, anywhere). The
// image is at least MIN_WIDTH pixels wide.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core_layout.h"
#include "palette.h"
#include "recording.h"

namespace replay {

struct Image {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3 bytes, rows top first

    Rgb at(int32_t x, int32_t y) const {
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

inline constexpr int32_t MARGIN = 10;
inline constexpr int32_t LINE_HEIGHT = 20;
inline constexpr int32_t MIN_WIDTH = 480;
inline constexpr int32_t TEXT_SCALE = 2;

// `text` in lines of at most `width` pixels of the picture's text.
std::vector<std::string> wrap_text(const std::string& text, int32_t width);

// The colour of a cell of the map.
Rgb cell_colour(const CoreState& state, int32_t address);

// `legend` has one line of text per warrior (in battle order).
Image draw_picture(const CoreLayout& layout, const CoreState& state,
                   const std::vector<std::string>& legend, const std::vector<std::string>& summary);

}  // namespace replay
