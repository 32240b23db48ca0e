// The map layout rule (see core_layout.h).
#include "core_layout.h"

namespace replay {

CoreLayout core_layout(int32_t core_size) {
    // The 64-bit constant keeps the product from overflowing.
    int32_t k = 1;
    while (int64_t{10000} * k * k < core_size) ++k;
    CoreLayout layout;
    layout.core_size = core_size;
    layout.cells_per_row = 100 * k < core_size ? 100 * k : core_size;
    // Rounds up: 55000 cells give k = 3, 300 per row and 55299 / 300 = 184 rows.
    layout.rows = (core_size + layout.cells_per_row - 1) / layout.cells_per_row;
    layout.pixels_per_cell = k == 1 ? 5 : k == 2 ? 3 : k == 3 ? 2 : 1;
    return layout;
}

}  // namespace replay
