// A window's cell surface: seeded sequences of writes, blanks, shifts and resizes against a
// plain model of the cells, with each row's blank column checked as an upper bound throughout.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "platform/win/drawing/surface.h"

namespace {

using win::core::blank_cell;
using win::core::ByteCells;
using win::core::CellRect;
using win::core::Surface;

// The cells a surface should hold, changed one cell at a time.
struct Model {
    int cols = 0;
    int rows = 0;
    std::vector<display::Cell> cells;

    bool inside(int col, int row) const { return col >= 0 && col < cols && row >= 0 && row < rows; }
    display::Cell& at(int col, int row) { return cells[static_cast<size_t>(row) * cols + col]; }
    const display::Cell& at(int col, int row) const {
        return cells[static_cast<size_t>(row) * cols + col];
    }

    void resize(int new_cols, int new_rows) {
        Model next{
            new_cols, new_rows,
            std::vector<display::Cell>(static_cast<size_t>(new_cols) * new_rows, blank_cell)};
        for (int row = 0; row < std::min(rows, new_rows); ++row) {
            for (int col = 0; col < std::min(cols, new_cols); ++col) {
                next.at(col, row) = at(col, row);
            }
        }
        *this = next;
    }
    void write(int col, int row, const std::string& text, CellRect clip, const ByteCells& table) {
        for (size_t i = 0; i < text.size(); ++i) {
            int c = col + static_cast<int>(i);
            if (inside(c, row) && c >= clip.left && c < clip.right && row >= clip.top &&
                row < clip.bottom) {
                at(c, row) = table.cells[static_cast<uint8_t>(text[i])];
            }
        }
    }
    void blank(CellRect area) {
        for (int row = area.top; row < area.bottom; ++row) {
            for (int col = area.left; col < area.right; ++col) {
                if (inside(col, row)) {
                    at(col, row) = blank_cell;
                }
            }
        }
    }
    void shift(CellRect area, int dx, int dy) {
        area = CellRect{std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, cols),
                        std::min(area.bottom, rows)};
        Model before = *this;
        for (int row = area.top; row < area.bottom; ++row) {
            for (int col = area.left; col < area.right; ++col) {
                int from_col = col - dx;
                int from_row = row - dy;
                if (from_col >= area.left && from_col < area.right && from_row >= area.top &&
                    from_row < area.bottom) {
                    at(col, row) = before.at(from_col, from_row);
                }
            }
        }
    }
};

// Where the surface differs from the model, or breaks its blank columns; empty when neither.
std::string fault(const Surface& surface, const Model& model) {
    if (surface.cols() != model.cols || surface.rows() != model.rows) {
        return "size " + std::to_string(surface.cols()) + "x" + std::to_string(surface.rows());
    }
    for (int row = 0; row < model.rows; ++row) {
        int blank_from = surface.blank_from(row);
        if (blank_from < 0 || blank_from > model.cols) {
            return "row " + std::to_string(row) + " blank from " + std::to_string(blank_from);
        }
        for (int col = 0; col < model.cols; ++col) {
            const display::Cell& cell = surface.at(col, row);
            std::string where = " at " + std::to_string(col) + "," + std::to_string(row);
            if (!(cell == model.at(col, row))) {
                return "cell " + std::to_string(static_cast<uint32_t>(cell.ch)) + where;
            }
            if (col >= blank_from && !(cell == blank_cell)) {
                return "non-blank cell past blank column " + std::to_string(blank_from) + where;
            }
        }
    }
    return "";
}

// Runs of printable ASCII long enough for whole blocks of 16, now and then another byte.
std::string random_text(std::mt19937& random) {
    std::string text(std::uniform_int_distribution<size_t>(0, 40)(random), ' ');
    for (char& byte : text) {
        int kind = std::uniform_int_distribution<int>(0, 19)(random);
        byte =
            static_cast<char>(kind == 0  ? std::uniform_int_distribution<int>(0, 255)(random)
                              : kind < 4 ? ' '
                                         : std::uniform_int_distribution<int>(0x21, 0x7E)(random));
    }
    return text;
}

TEST(SurfaceTest, RandomEditsKeepTheCellsAndBlankColumns) {
    std::array<char32_t, 256> identity{};
    std::array<char32_t, 256> moved{};
    for (size_t byte = 0; byte < 256; ++byte) {
        identity[byte] = static_cast<char32_t>(byte);
        moved[byte] = byte == 'e' ? U'\u00E9' : static_cast<char32_t>(byte);
    }
    const ByteCells tables[] = {win::core::byte_cells(identity, display::Role::client),
                                win::core::byte_cells(moved, display::Role::client)};
    ASSERT_EQ(tables[0].ascii_role, static_cast<int>(display::Role::client));
    ASSERT_EQ(tables[1].ascii_role, -1) << "a page that moves some ASCII has no arithmetic path";

    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        auto pick = [&](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random);
        };
        Surface surface;
        Model model;
        for (int step = 0; step < 300; ++step) {
            std::string op;
            CellRect area{pick(-3, 40), pick(-2, 8), pick(-3, 40), pick(-2, 8)};
            switch (pick(0, 9)) {
                case 0: {
                    int cols = pick(0, 36);
                    int rows = pick(0, 7);
                    op = "resize " + std::to_string(cols) + "x" + std::to_string(rows);
                    surface.resize(cols, rows);
                    model.resize(cols, rows);
                    break;
                }
                case 1:
                case 2:
                case 3: {
                    int dx = pick(-4, 4);
                    int dy = pick(-3, 3);
                    op = "shift by " + std::to_string(dx) + "," + std::to_string(dy) + " of";
                    surface.shift(area, dx, dy);
                    model.shift(area, dx, dy);
                    break;
                }
                case 4:
                case 5:
                    op = "blank";
                    surface.blank(area);
                    model.blank(area);
                    break;
                default: {
                    std::string text = random_text(random);
                    const ByteCells& table = tables[pick(0, 1)];
                    // Mostly within a clip of the whole surface, as outside a paint.
                    CellRect clip = pick(0, 2) == 0 ? area : CellRect{0, 0, model.cols, model.rows};
                    int col = pick(-20, 40);
                    int row = pick(-1, 7);
                    op = "write \"" + text + "\" at " + std::to_string(col) + "," +
                         std::to_string(row) + " clipped to";
                    area = clip;
                    surface.write(col, row, text.data(), static_cast<int>(text.size()), clip,
                                  table);
                    model.write(col, row, text, clip, table);
                    break;
                }
            }
            std::string found = fault(surface, model);
            ASSERT_EQ(found, "") << "seed " << seed << ", step " << step << ", " << op << " "
                                 << area.left << "," << area.top << "-" << area.right << ","
                                 << area.bottom;
        }
    }
}

}  // namespace
