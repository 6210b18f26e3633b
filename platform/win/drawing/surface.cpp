// A window's client area as cells: writing runs of bytes (16 printable ASCII bytes at a time
// with SSE2), blanking, shifting and resizing, each keeping where the blank cells of a row begin.
#include "platform/win/drawing/surface.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace win::core {
namespace {

#if defined(__SSE2__)
// Writes the cells of the 16 bytes at `text` when all are printable ASCII, whose cells are the
// byte widened with the role byte `upper` above it (padding zero); answers whether it did.
bool copy_ascii_block(display::Cell* cells, const char* text, __m128i upper) {
    static_assert(sizeof(display::Cell) == 8 && offsetof(display::Cell, ch) == 0 &&
                  offsetof(display::Cell, role) == 4 && sizeof(display::Role) == 1);
    const __m128i zero = _mm_setzero_si128();
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    // Signed compares: bytes from 0x80 up are negative, so fail the first.
    __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(0x1F)),
                                      _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x7F)));
    if (_mm_movemask_epi8(printable) != 0xFFFF) {
        return false;
    }
    __m128i* out = reinterpret_cast<__m128i*>(cells);
    __m128i halves[2] = {_mm_unpacklo_epi8(bytes, zero), _mm_unpackhi_epi8(bytes, zero)};
    for (__m128i half : halves) {
        __m128i quads[2] = {_mm_unpacklo_epi16(half, zero), _mm_unpackhi_epi16(half, zero)};
        for (__m128i quad : quads) {
            _mm_storeu_si128(out++, _mm_unpacklo_epi32(quad, upper));
            _mm_storeu_si128(out++, _mm_unpackhi_epi32(quad, upper));
        }
    }
    return true;
}

// Copies the cells of text[i..last) 16 at a time while the bytes are printable ASCII, which a
// full repaint draws in whole rows; the last block of a run of 16 or more ends at `last`,
// rewriting some cells with the same values. Answers the first index not copied.
int copy_ascii_runs(display::Cell* cells, const char* text, int i, int last, int role) {
    if (role < 0 || last - i < 16) {
        return i;
    }
    const __m128i upper = _mm_set1_epi32(role);
    for (; last - i >= 16; i += 16) {
        if (!copy_ascii_block(cells + i, text + i, upper)) {
            return i;
        }
    }
    if (i < last && copy_ascii_block(cells + last - 16, text + last - 16, upper)) {
        return last;
    }
    return i;
}
#else
int copy_ascii_runs(display::Cell*, const char*, int i, int, int) {
    return i;
}
#endif

// Blank cells as wide as the widest surface blanked yet, copied from when blanking.
std::vector<display::Cell> blank_row;

}  // namespace

ByteCells byte_cells(const std::array<char32_t, 256>& glyphs, display::Role role) {
    ByteCells table;
    bool identity = true;
    for (size_t byte = 0; byte < 256; ++byte) {
        table.cells[byte] = display::Cell{glyphs[byte], role};
        identity = identity && (byte < 0x20 || byte > 0x7E || glyphs[byte] == byte);
    }
    table.ascii_role = identity ? static_cast<int>(role) : -1;
    return table;
}

CellRect Surface::inside(CellRect area) const {
    return CellRect{std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, cols_),
                    std::min(area.bottom, rows_)};
}

void Surface::resize(int cols, int rows) {
    if (cols == cols_ && rows == rows_) {
        return;
    }
    std::vector<display::Cell> cells(static_cast<size_t>(cols) * rows, blank_cell);
    std::vector<int> blank_from(static_cast<size_t>(rows), 0);
    int kept_cols = std::min(cols, cols_);
    for (int row = 0; row < std::min(rows, rows_); ++row) {
        std::copy_n(cells_.data() + index(0, row), kept_cols,
                    cells.data() + static_cast<size_t>(row) * cols);
        blank_from[static_cast<size_t>(row)] = std::min(blank_from_[row], kept_cols);
    }
    cols_ = cols;
    rows_ = rows;
    cells_ = std::move(cells);
    blank_from_ = std::move(blank_from);
    changed(0, rows);
}

void Surface::write(int col, int row, const char* text, int count, CellRect clip,
                    const ByteCells& table) {
    clip = inside(clip);
    if (row < clip.top || row >= clip.bottom) {
        return;
    }
    int first = std::max(0, clip.left - col);
    int last = std::min(count, clip.right - col);
    // Nothing of the text lies in the clip (a surface may be 0 cells wide): no cell is touched.
    if (first >= last) {
        return;
    }
    display::Cell* cells = cells_.data() + index(0, row) + col;
    // Unrolled: a full repaint draws whole rows, where the loop's own count and test would cost
    // as much as the copy.
#pragma GCC unroll 4
    for (int i = copy_ascii_runs(cells, text, first, last, table.ascii_role); i < last; ++i) {
        // A copy of the whole cell, padding included, is one load and one store.
        std::memcpy(static_cast<void*>(&cells[i]), &table.cells[static_cast<uint8_t>(text[i])],
                    sizeof(display::Cell));
    }
    int& blank_from = blank_from_[static_cast<size_t>(row)];
    blank_from = std::max(blank_from, col + last);
    changed(row, row + 1);
}

void Surface::blank(CellRect area) {
    // Blanking runs on every write (the rest of the written row) and every full repaint, so rows
    // are blanked by copying from a blank row, which the library does with wide stores.
    if (blank_row.size() < static_cast<size_t>(cols_)) {
        blank_row.assign(static_cast<size_t>(cols_), blank_cell);
    }
    area = inside(area);
    if (!area.empty()) {
        changed(area.top, area.bottom);
    }
    for (int row = area.top; area.left < area.right && row < area.bottom; ++row) {
        int& blank_from = blank_from_[static_cast<size_t>(row)];
        int end = std::min(area.right, blank_from);
        if (area.left < end) {
            size_t bytes = static_cast<size_t>(end - area.left) * sizeof(display::Cell);
            std::memcpy(static_cast<void*>(&cells_[index(area.left, row)]), blank_row.data(),
                        bytes);
        }
        if (area.right >= blank_from) {
            blank_from = std::min(area.left, blank_from);
        }
    }
}

void Surface::shift(CellRect area, int dx, int dy) {
    area = inside(area);
    if (area.empty()) {
        return;
    }
    changed(area.top, area.bottom);
    int rows = area.bottom - area.top;
    int cols = area.right - area.left;
    for (int i = 0; i < rows; ++i) {
        int row = dy > 0 ? area.bottom - 1 - i : area.top + i;
        int from_row = row - dy;
        if (from_row < area.top || from_row >= area.bottom) {
            continue;
        }
        blank_from_[static_cast<size_t>(row)] = cols_;  // scrolls are rare: no need to be exact
        for (int j = 0; j < cols; ++j) {
            int col = dx > 0 ? area.right - 1 - j : area.left + j;
            int from_col = col - dx;
            if (from_col >= area.left && from_col < area.right) {
                cells_[index(col, row)] = cells_[index(from_col, from_row)];
            }
        }
    }
}

std::pair<int, int> Surface::take_changed_rows() {
    std::pair<int, int> rows{changed_top_, changed_bottom_};
    changed_top_ = INT_MAX;
    changed_bottom_ = 0;
    return rows;
}

}  // namespace win::core
