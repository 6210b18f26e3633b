// GDI on the cell surface: stock objects, selecting them, font metrics and text output.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/win/call_log.h"
#include "platform/win/windows/core.h"

namespace win::core {

bool is_stock_font(HGDIOBJ object) {
    return object == stock_base + OEM_FIXED_FONT || object == stock_base + ANSI_FIXED_FONT ||
           object == stock_base + SYSTEM_FIXED_FONT;
}

codepage::Page page_of(HFONT font) {
    return font == stock_base + OEM_FIXED_FONT ? codepage::Page::oem437 : codepage::Page::ansi1252;
}

namespace {

// The client cell that shows each byte in a page, so that text output copies whole cells, and
// the role byte of the cells that show printable ASCII (0x20-0x7E) as itself when every one of
// them does (-1 when the page maps some elsewhere): those widen from the bytes by arithmetic.
struct PageCells {
    std::array<display::Cell, 256> cells;
    int ascii_role = -1;
};

const PageCells& client_cells(codepage::Page page) {
    static const std::array<PageCells, 2> tables = [] {
        std::array<PageCells, 2> built;
        for (codepage::Page p : {codepage::Page::oem437, codepage::Page::ansi1252}) {
            PageCells& table = built[static_cast<size_t>(p)];
            const std::array<char32_t, 256>& glyphs = codepage::glyphs(p);
            bool identity = true;
            for (size_t byte = 0; byte < 256; ++byte) {
                table.cells[byte] = display::Cell{glyphs[byte], display::Role::client};
                identity = identity && (byte < 0x20 || byte > 0x7E || glyphs[byte] == byte);
            }
            table.ascii_role = identity ? static_cast<int>(display::Role::client) : -1;
        }
        return built;
    }();
    return tables[static_cast<size_t>(page)];
}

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

}  // namespace

}  // namespace win::core

using namespace win::core;

HGDIOBJ GetStockObject(int16_t object) {
    win::log::call("GetStockObject", object);
    bool known = object == WHITE_BRUSH || object == OEM_FIXED_FONT || object == ANSI_FIXED_FONT ||
                 object == SYSTEM_FIXED_FONT;
    return known ? static_cast<HGDIOBJ>(stock_base + object) : 0;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    win::log::call("SelectObject", dc, object);
    DeviceContext* context = find_dc(dc);
    if (context == nullptr) {
        return 0;
    }
    HGDIOBJ previous = 0;
    if (is_stock_font(object)) {
        previous = context->font;
        context->font = object;
    } else if (object == stock_base + WHITE_BRUSH) {
        previous = context->brush;
        context->brush = object;
    }
    return previous;
}

BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics) {
    win::log::call("GetTextMetrics", dc, static_cast<const void*>(metrics));
    DeviceContext* context = find_dc(dc);
    if (context == nullptr || metrics == nullptr) {
        return FALSE;
    }
    bool oem = page_of(context->font) == win::codepage::Page::oem437;
    *metrics = TEXTMETRIC{};
    metrics->tmHeight = cell_height;
    metrics->tmAscent = 12;
    metrics->tmDescent = 4;
    metrics->tmInternalLeading = 0;
    metrics->tmExternalLeading = 0;
    metrics->tmAveCharWidth = cell_width;
    metrics->tmMaxCharWidth = cell_width;
    metrics->tmWeight = 400;
    metrics->tmFirstChar = oem ? 0 : 0x20;
    metrics->tmLastChar = 0xFF;
    metrics->tmDefaultChar = oem ? 0x3F : 0x80;
    metrics->tmBreakChar = 0x20;
    metrics->tmPitchAndFamily = 0x30;  // modern family, fixed pitch
    metrics->tmCharSet = oem ? 255 : 0;
    metrics->tmDigitizedAspectX = 96;
    metrics->tmDigitizedAspectY = 96;
    return TRUE;
}

BOOL TextOut(HDC dc, int16_t x, int16_t y, LPCSTR text, int16_t count) {
    win::log::call("TextOut", dc, x, y, win::log::Bytes{text, count}, count);
    DeviceContext* context = find_dc(dc);
    WindowRecord* window = context != nullptr ? find(context->window) : nullptr;
    if (window == nullptr || text == nullptr || count < 0) {
        return FALSE;
    }
    Surface& surface = window->surface;
    CellRect clip = context->clip;
    int top = std::max(clip.top, 0);
    int bottom = std::min(clip.bottom, surface.rows);
    int left = std::max(clip.left, 0);
    int right = std::min(clip.right, surface.cols);
    // Cell-aligned text is the only kind the console draws; other positions round down.
    int col = detail::floor_div(x, cell_width);
    int row = detail::floor_div(y, cell_height);
    if (row < top || row >= bottom) {
        return TRUE;
    }
    const PageCells& page = client_cells(page_of(context->font));
    int first = std::max(0, left - col);
    int last = std::min<int>(count, right - col);
    // Nothing of the text lies in the clip (a surface may be 0 cells wide): no cell is touched.
    if (first >= last) {
        return TRUE;
    }
    display::Cell* cells = surface.cells.data() + static_cast<size_t>(row) * surface.cols + col;
    // Unrolled: a full repaint draws whole rows, where the loop's own count and test would cost
    // as much as the copy.
#pragma GCC unroll 4
    for (int i = copy_ascii_runs(cells, text, first, last, page.ascii_role); i < last; ++i) {
        // A copy of the whole cell, padding included, is one load and one store.
        std::memcpy(static_cast<void*>(&cells[i]), &page.cells[static_cast<uint8_t>(text[i])],
                    sizeof(display::Cell));
    }
    int& blank_from = surface.blank_from[static_cast<size_t>(row)];
    blank_from = std::max(blank_from, col + last);
    surface.changed(row, row + 1);
    note_activity();
    return TRUE;
}
