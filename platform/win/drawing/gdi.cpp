// GDI on the cell surface: stock objects, selecting them, font metrics and text output.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/win/call_log.h"
#include "platform/win/windows/core.h"
#include "platform/win/windows/gate.h"

namespace win::core {

// Hands out stock objects as handles, keeps the selected ones in a device context, and answers
// text metrics and draws text from that selection. A handle is `stock_base` plus the object's
// number, so later calls recognise it by comparison alone. SelectObject stores the font in the
// context; GetTextMetrics and TextOut look the context up again and derive the code page from that
// font. TextOut then has the window's surface copy ready-made cells for that page, within the
// context's clip.
bool is_stock_font(HGDIOBJ object) {
    return object == stock_base + OEM_FIXED_FONT || object == stock_base + ANSI_FIXED_FONT ||
           object == stock_base + SYSTEM_FIXED_FONT;
}

// Every font other than OEM_FIXED_FONT, SYSTEM_FIXED_FONT included, reads as ANSI 1252.
codepage::Page page_of(HFONT font) {
    return font == stock_base + OEM_FIXED_FONT ? codepage::Page::oem437 : codepage::Page::ansi1252;
}

namespace {

// The client cells of each page's bytes, so that text output copies whole cells.
const ByteCells& client_cells(codepage::Page page) {
    // Built once, on the first call. The page is the index, so the entries must stay in the order
    // of the values of codepage::Page.
    static const std::array<ByteCells, 2> tables = {
        byte_cells(codepage::glyphs(codepage::Page::oem437), display::Role::client),
        byte_cells(codepage::glyphs(codepage::Page::ansi1252), display::Role::client)};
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

// Fonts and brushes have separate slots, and the result is what the same slot held before, so a
// caller can select it back. An unknown context or any other object changes nothing and gives 0.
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
    bool oem = page_of(context->font) == codepage::Page::oem437;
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
    gate::call(Reach::paints, 0, "TextOut", dc, x, y, win::log::Bytes{text, count}, count);
    DeviceContext* context = find_dc(dc);
    WindowRecord* window = context != nullptr ? find(context->window) : nullptr;
    // A count of 0 passes: the surface writes nothing and the call still returns TRUE, as it does
    // for text wholly outside the clip.
    if (window == nullptr || text == nullptr || count < 0) {
        return FALSE;
    }
    // Cell-aligned text is the only kind the console draws; other positions round down.
    int col = detail::floor_div(x, cell_width);
    // Rounding down matters for negative positions: x = -1 gives column -1, not 0, so the surface
    // skips the first byte and draws the second in column 0.
    int row = detail::floor_div(y, cell_height);
    window->surface.write(col, row, text, count, context->clip,
                          client_cells(page_of(context->font)));
    return TRUE;
}
