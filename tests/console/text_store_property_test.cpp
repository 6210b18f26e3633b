// Random byte streams, every byte value with tabs, line feeds and erasing dense, written in random
// chunk sizes into the smallest, an odd and the largest store; the layout must hold after every
// write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/internal.h"
#include "tests/support/console_fixture.h"
#include "tests/support/store_layout.h"

namespace {

::testing::AssertionResult layout_holds() {
    std::string fault = store_layout::fault();
    if (!fault.empty()) {
        return ::testing::AssertionFailure() << fault;
    }
    return ::testing::AssertionSuccess();
}

// Bytes of all values, with the ones the store treats specially made frequent.
char random_byte(std::mt19937& rng) {
    static const char special[] = {'\t', '\t', '\n', '\n', '\n', '\b', '\b', 27, 7, 13, 0};
    uint32_t pick = rng() % 100;
    if (pick < 40) {
        return special[pick % sizeof special];
    }
    return static_cast<char>(rng() % 256);
}

size_t random_chunk(std::mt19937& rng) {
    uint32_t pick = rng() % 1000;
    if (pick < 2) {
        return 1 + rng() % 65535;  // larger than most stores
    }
    if (pick < 30) {
        return 1 + rng() % 3000;
    }
    return 1 + rng() % 40;
}

class StorePropertyTest : public ConsoleTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(StorePropertyTest, LayoutHoldsAfterEveryWrite) {
    open(GetParam());
    const size_t total = GetParam() > 8192 ? 400000 : 300000;
    for (uint32_t seed : {1u, 2u, 3u}) {
        console_clear();
        console_set_auto_update(0);
        std::mt19937 rng(seed);
        std::vector<char> chunk;
        for (size_t written = 0; written < total;) {
            chunk.resize(random_chunk(rng));
            for (char& b : chunk) {
                b = random_byte(rng);
            }
            // Now and then a line input starts or ends, as console_gets sets the floor.
            if (rng() % 50 == 0) {
                console.edit_floor = rng() % 2 ? console.text_length : NO_FLOOR;
            }
            console_write(chunk.data(), static_cast<uint16_t>(chunk.size()));
            written += chunk.size();
            ASSERT_TRUE(layout_holds()) << "seed " << seed << " after " << written << " bytes";
        }
    }
}

TEST_P(StorePropertyTest, ViewFollowsOntoStoredLinesWithAutoUpdate) {
    open(GetParam());
    std::mt19937 rng(7);
    std::vector<char> chunk;
    for (size_t written = 0; written < 60000;) {
        chunk.resize(1 + rng() % 200);
        for (char& b : chunk) {
            b = random_byte(rng);
        }
        console_write(chunk.data(), static_cast<uint16_t>(chunk.size()));
        written += chunk.size();
        ASSERT_TRUE(layout_holds()) << "after " << written << " bytes";
        ASSERT_GE(console.top_line, 0);
        ASSERT_LE(console.top_line, console.current_line);
        char* p = console.text;
        for (int16_t i = 0; i < console.top_line; ++i) {
            p = text_next_line(p);
        }
        ASSERT_EQ(console.first_visible, p) << "after " << written << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, StorePropertyTest, ::testing::Values(1024, 1025, 65535));

}  // namespace
