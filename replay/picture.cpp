// Drawing the picture of the core (see picture.h).
#include "picture.h"

#include <algorithm>
#include <string_view>

#include "font.h"

namespace replay {
namespace {

// Draws the finished core map and its text into one RGB buffer held in memory. The text is wrapped
// first, because the number of lines decides the image height and the buffer is allocated once
// from it. After that the background, the cells, the legend and the summary are painted in turn,
// later pixels covering earlier ones. Map, swatches and glyphs all go through the same clipped
// rectangle fill, so nothing is written outside the buffer.
constexpr int32_t GLYPH_ADVANCE = (GLYPH_WIDTH + 1) * TEXT_SCALE;
constexpr int32_t SWATCH = 14;
constexpr int32_t TEXT_INDENT = SWATCH + 8;

// The loop bounds clip the rectangle to the image: with x = -3 and w = 5 only columns 0 and 1 are
// painted, and a rectangle wholly outside paints nothing.
void fill(Image& image, int32_t x, int32_t y, int32_t w, int32_t h, Rgb colour) {
    for (int32_t row = std::max(0, y); row < std::min(image.height, y + h); ++row) {
        for (int32_t col = std::max(0, x); col < std::min(image.width, x + w); ++col) {
            uint8_t* p = &image.rgb[(static_cast<size_t>(row) * image.width + col) * 3];
            p[0] = colour.r;
            p[1] = colour.g;
            p[2] = colour.b;
        }
    }
}

// `text` at (x, y), its top left corner.
void draw_text(Image& image, int32_t x, int32_t y, const std::string& text) {
    for (const char c : text) {
        const auto& rows = glyph(c);
        // Bit 0x10 of a row is its leftmost pixel, and each set bit becomes a square of TEXT_SCALE
        // pixels.
        for (int r = 0; r < GLYPH_HEIGHT; ++r)
            for (int b = 0; b < GLYPH_WIDTH; ++b)
                if (rows[r] & (0x10 >> b))
                    fill(image, x + b * TEXT_SCALE, y + r * TEXT_SCALE, TEXT_SCALE, TEXT_SCALE,
                         TEXT_COLOUR);
        x += GLYPH_ADVANCE;
    }
}

}  // namespace

// A width of 96 pixels fits 8 characters at an advance of 12. "the core map" then gives "the core"
// and "map": the search covers 9 characters, so a space just after a full line still counts as a
// break.
std::vector<std::string> wrap_text(const std::string& text, int32_t width) {
    const size_t fits = std::max<int32_t>(1, width / GLYPH_ADVANCE);
    std::vector<std::string> lines;
    std::string_view rest = text;
    while (rest.size() > fits) {
        // Break at the last space that fits, else in the middle of the word.
        size_t cut = rest.substr(0, fits + 1).rfind(' ');
        // A cut of 0 would add an empty line and remove nothing from a leading space, so a full
        // line is taken instead and each pass makes progress.
        if (cut == std::string_view::npos || cut == 0) cut = fits;
        lines.emplace_back(rest.substr(0, cut));
        rest.remove_prefix(cut);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    }
    // An empty text still gives one empty line, so a warrior without text keeps a row for its
    // swatch.
    if (!rest.empty() || lines.empty()) lines.emplace_back(rest);
    return lines;
}

// Owners are stored as warrior + 1, with 0 for none, hence the subtraction before asking for a
// colour.
Rgb cell_colour(const CoreState& state, int32_t address) {
    const int owner = state.owner[address];
    switch (static_cast<Mark>(state.mark[address])) {
        case Mark::Written: return owner ? written_colour(owner - 1) : UNTOUCHED_COLOUR;
        case Mark::Executed: return owner ? executed_colour(owner - 1) : UNTOUCHED_COLOUR;
        case Mark::Untouched: break;
    }
    return UNTOUCHED_COLOUR;
}

Image draw_picture(const CoreLayout& layout, const CoreState& state,
                   const std::vector<std::string>& legend,
                   const std::vector<std::string>& summary) {
    Image image;
    image.width = std::max(layout.width() + 2 * MARGIN, MIN_WIDTH);
    const int32_t legend_top = MARGIN + layout.height() + MARGIN;
    const int32_t text_width = image.width - MARGIN - TEXT_INDENT - MARGIN;
    std::vector<std::vector<std::string>> legend_lines, summary_lines;
    size_t line_count = 0;
    for (const auto& text : legend) {
        legend_lines.push_back(wrap_text(text, text_width));
        line_count += legend_lines.back().size();
    }
    for (const auto& text : summary) {
        summary_lines.push_back(wrap_text(text, image.width - 2 * MARGIN));
        line_count += summary_lines.back().size();
    }
    image.height = legend_top + static_cast<int32_t>(line_count) * LINE_HEIGHT + MARGIN;
    image.rgb.assign(static_cast<size_t>(image.width) * image.height * 3, 0);
    fill(image, 0, 0, image.width, image.height, MAP_BACKGROUND);

    const int32_t square = layout.square();
    for (int32_t address = 0; address < layout.core_size; ++address) {
        // With 100 cells per row and 4 pixels per cell, address 205 is column 5 of row 2, drawn at
        // (30, 18).
        const int32_t x = MARGIN + address % layout.cells_per_row * layout.pixels_per_cell;
        const int32_t y = MARGIN + address / layout.cells_per_row * layout.pixels_per_cell;
        fill(image, x, y, square, square, cell_colour(state, address));
    }

    int32_t y = legend_top;
    // The index in the legend is the warrior's number, so the order of the lines picks the
    // colours. The swatch stands beside the first line only; wrapped lines move y further down.
    for (size_t w = 0; w < legend_lines.size(); ++w) {
        fill(image, MARGIN, y, SWATCH / 2, SWATCH, written_colour(static_cast<int>(w)));
        fill(image, MARGIN + SWATCH / 2, y, SWATCH / 2, SWATCH,
             executed_colour(static_cast<int>(w)));
        for (const auto& line : legend_lines[w]) {
            draw_text(image, MARGIN + TEXT_INDENT, y, line);
            y += LINE_HEIGHT;
        }
    }
    for (const auto& lines : summary_lines) {
        for (const auto& line : lines) {
            draw_text(image, MARGIN, y, line);
            y += LINE_HEIGHT;
        }
    }
    return image;
}

}  // namespace replay
