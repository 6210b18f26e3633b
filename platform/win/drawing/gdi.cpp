// GDI on the cell surface: stock objects, selecting them, font metrics and text output.
#include <algorithm>
#include <array>
#include <cstring>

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

// The client cell that shows each byte in each page, so that text output copies whole cells.
const std::array<display::Cell, 256>& client_cells(codepage::Page page) {
    using Table = std::array<display::Cell, 256>;
    static const std::array<Table, 2> tables = [] {
        std::array<Table, 2> built;
        for (codepage::Page p : {codepage::Page::oem437, codepage::Page::ansi1252}) {
            const std::array<char32_t, 256>& glyphs = codepage::glyphs(p);
            for (size_t byte = 0; byte < 256; ++byte) {
                built[static_cast<size_t>(p)][byte] =
                    display::Cell{glyphs[byte], display::Role::client};
            }
        }
        return built;
    }();
    return tables[static_cast<size_t>(page)];
}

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
    const std::array<display::Cell, 256>& glyphs = client_cells(page_of(context->font));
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
    for (int i = first; i < last; ++i) {
        // A copy of the whole cell, padding included, is one load and one store.
        std::memcpy(static_cast<void*>(&cells[i]), &glyphs[static_cast<uint8_t>(text[i])],
                    sizeof(display::Cell));
    }
    if (first < last) {
        int& blank_from = surface.blank_from[static_cast<size_t>(row)];
        blank_from = std::max(blank_from, col + last);
    }
    note_activity();
    return TRUE;
}
