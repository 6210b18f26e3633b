// A window's client area as cells, and the only routines that change them: writing a run of
// bytes, blanking, shifting and resizing. They keep, per row, where the blank cells begin, and
// the band of rows changed since the last frame took them, and note each change as activity for
// the frame pacer.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "platform/display/display.h"
#include "platform/win/present/pacer.h"

namespace win::core {

using display::CellRect;

// The cell that shows each byte of a text run, and the role byte of the cells that show
// printable ASCII (0x20-0x7E) as itself when every one of them does (-1 when some byte of that
// range shows as something else): those widen from the bytes by arithmetic.
struct ByteCells {
    std::array<display::Cell, 256> cells;
    int ascii_role = -1;
};
// The cells of a font whose characters, indexed by byte, are `glyphs`, drawn in `role`.
ByteCells byte_cells(const std::array<char32_t, 256>& glyphs, display::Role role);

// What a surface holds where nothing was drawn, and what erasing leaves.
constexpr display::Cell blank_cell{U' ', display::Role::client};

// Row-major cells; cells outside the client area are never stored. Every routine takes what
// lies inside the surface and ignores the rest.
class Surface {
  public:
    int cols() const { return cols_; }
    int rows() const { return rows_; }
    const display::Cell& at(int col, int row) const { return cells_[index(col, row)]; }
    std::span<const display::Cell> cells() const { return cells_; }
    // Every cell of `row` from this column on is blank. An upper bound: erasing stops there,
    // since the console's erase of the rest of a written row mostly finds it blank already.
    int blank_from(int row) const { return blank_from_[static_cast<size_t>(row)]; }

    // Makes the surface `cols` x `rows`, keeping the cells that still fit; new cells are blank.
    void resize(int cols, int rows);
    // Writes the cells of the `count` bytes at `text` from (col, row) rightwards, as `table`
    // shows them, where they lie in `clip`.
    void write(int col, int row, const char* text, int count, CellRect clip,
               const ByteCells& table);
    void blank(CellRect area);
    // Moves the cells inside `area` by (dx, dy); what moves out of the area is lost, and what
    // the move uncovers keeps its cells.
    void shift(CellRect area, int dx, int dy);
    // The rows [first, second) any of these changed since the last call, which starts anew.
    std::pair<int, int> take_changed_rows();

  private:
    size_t index(int col, int row) const { return static_cast<size_t>(row) * cols_ + col; }
    CellRect inside(CellRect area) const;
    // Kept as a band, which the per-byte path widens with a compare at each end.
    void changed(int top, int bottom) {
        changed_top_ = std::min(changed_top_, top);
        changed_bottom_ = std::max(changed_bottom_, bottom);
        note_activity();
    }

    int cols_ = 0;
    int rows_ = 0;
    std::vector<display::Cell> cells_;
    std::vector<int> blank_from_;
    int changed_top_ = INT_MAX;
    int changed_bottom_ = 0;
};

}  // namespace win::core
