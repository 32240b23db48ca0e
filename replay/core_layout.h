// Where each core address stands on the map, the same in the picture and on
// the page's canvas, so that a reader can find address N:
//
//   k              = the smallest whole number with core_size <= 10000 * k * k
//   cells per row  = 100 * k (the core size itself when that is smaller)
//   rows           = core_size / cells per row, rounded up
//   pixels per cell = 5 for k = 1, 3 for k = 2, 2 for k = 3, 1 from k = 4 on
//   address N      = column N % cells per row, row N / cells per row; its
//                    square's top left pixel is (column, row) * pixels per cell
//                    from the map's top left corner
//
// So the default core of 8000 cells is 100 cells by 80 rows of 5 x 5 pixels.
// Squares of 4 pixels or more leave their last row and column to the
// background, so that neighbouring cells stay apart. Cores of more than
// MAX_MAPPED_CORE cells are not drawn.
#pragma once

#include <cstdint>

namespace replay {

inline constexpr int32_t MAX_MAPPED_CORE = 1000000;

struct CoreLayout {
    int32_t core_size = 0;
    int32_t cells_per_row = 0;
    int32_t rows = 0;
    int32_t pixels_per_cell = 0;

    int32_t width() const { return cells_per_row * pixels_per_cell; }
    int32_t height() const { return rows * pixels_per_cell; }
    // The part of a cell's square that is coloured (the rest is background).
    int32_t square() const { return pixels_per_cell >= 4 ? pixels_per_cell - 1 : pixels_per_cell; }
};

// The layout of a core of `core_size` cells (1 .. MAX_MAPPED_CORE).
CoreLayout core_layout(int32_t core_size);

}  // namespace replay
