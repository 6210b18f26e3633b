// The X11 display's font: a glyph for every character either code page shows and every glyph of
// the window frame, built in from the console font unchanged, and the font file reader the build
// takes them with.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/display/x11/x11_font.h"
#include "platform/display/x11/x11_font_psf.h"
#include "platform/text/codepage.h"

namespace {

using display::x11_font::Font;
using display::x11_font::Glyph;
namespace psf = display::x11_font::psf;
using codepage::Page;

TEST(X11Font, EveryCharacterOfBothCodePagesHasAGlyph) {
    Font font;
    for (Page page : {Page::oem437, Page::ansi1252}) {
        for (int byte = 0; byte < 256; ++byte) {
            char32_t ch = codepage::to_unicode(page, static_cast<uint8_t>(byte));
            EXPECT_TRUE(font.covers(ch)) << "page " << static_cast<int>(page) << " byte " << byte
                                         << " U+" << std::hex << static_cast<uint32_t>(ch);
        }
    }
}

TEST(X11Font, TheFrameGlyphsAndThePlaceholderHaveGlyphs) {
    Font font;
    for (char32_t ch : {U'▲', U'▼', U'◄', U'►', U'↕', U'×', U'░', U'█', U'─', U'│', U'┌', U'┐',
                        U'└', U'┘', codepage::placeholder}) {
        EXPECT_TRUE(font.covers(ch)) << std::hex << static_cast<uint32_t>(ch);
    }
    // The font draws the triangles as arrows; the drawn ones are solid.
    EXPECT_EQ(font.glyph(U'▲'), *display::x11_font::drawn_glyph(U'▲'));
    EXPECT_NE(font.glyph(U'▲'), font.glyph(U'↑'));
}

TEST(X11Font, ACharacterWithoutAGlyphShowsTheReplacement) {
    Font font;
    for (char32_t ch : {U'\U0001F600', U'\u0100', U'\0'}) {
        EXPECT_FALSE(font.covers(ch)) << std::hex << static_cast<uint32_t>(ch);
        EXPECT_EQ(font.glyph(ch), font.glyph(codepage::placeholder))
            << std::hex << static_cast<uint32_t>(ch);
    }
}

// The built-in glyphs are the font file's own, found through its Unicode table, wherever no
// drawn one stands in.
TEST(X11Font, TheBuiltInGlyphsAreTheFontFilesOwn) {
    psf::File file;
    std::string why;
    ASSERT_TRUE(psf::read(WRSH_CONSOLE_FONT_PSF, file, why)) << why;
    Font font;
    for (Page page : {Page::oem437, Page::ansi1252}) {
        for (int byte = 0; byte < 256; ++byte) {
            char32_t ch = codepage::to_unicode(page, static_cast<uint8_t>(byte));
            if (display::x11_font::drawn_glyph(ch) != nullptr) {
                continue;
            }
            auto found = file.index.find(ch);
            ASSERT_NE(found, file.index.end()) << std::hex << static_cast<uint32_t>(ch);
            EXPECT_EQ(font.glyph(ch), file.glyphs[found->second])
                << std::hex << static_cast<uint32_t>(ch);
        }
    }
}

// Small fonts written to a file: `glyphs` of 16 bytes each, glyph i filled with byte i + 1.
class X11FontFile : public ::testing::Test {
  protected:
    std::string write(const std::vector<uint8_t>& bytes) {
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path_;
    }
    static void add_glyphs(std::vector<uint8_t>& out, int count) {
        for (int i = 0; i < count; ++i) {
            out.insert(out.end(), 16, static_cast<uint8_t>(i + 1));
        }
    }
    static Glyph filled(int value) {
        Glyph g;
        g.fill(static_cast<uint8_t>(value));
        return g;
    }
    static Glyph glyph_of(const psf::File& font, char32_t ch) {
        auto found = font.index.find(ch);
        return found != font.index.end() ? font.glyphs.at(found->second) : Glyph{};
    }
    void TearDown() override { std::remove(path_.c_str()); }
    // Tests run in parallel: a file of each test's own.
    std::string path_ = ::testing::TempDir() + "x11_font_test_" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".psf";
};

TEST_F(X11FontFile, ReadsAVersion1UnicodeTableSkippingSequences) {
    // 256 glyphs with a table: glyph 0 shows 'A' and the sequence e + combining acute, glyph 1
    // shows 'B' and U+00E9; every other glyph shows nothing.
    std::vector<uint8_t> bytes = {0x36, 0x04, 0x02, 16};
    add_glyphs(bytes, 256);
    std::vector<uint8_t> table = {'A',  0,    0xFE, 0xFF, 'e',  0,    0x01, 0x03,
                                  0xFF, 0xFF, 'B',  0,    0xE9, 0x00, 0xFF, 0xFF};
    bytes.insert(bytes.end(), table.begin(), table.end());
    for (int i = 2; i < 256; ++i) {
        bytes.insert(bytes.end(), {0xFF, 0xFF});
    }
    psf::File font;
    std::string why;
    ASSERT_TRUE(psf::read(write(bytes), font, why)) << why;
    EXPECT_EQ(glyph_of(font, U'A'), filled(1));
    EXPECT_EQ(glyph_of(font, U'B'), filled(2));
    EXPECT_EQ(glyph_of(font, U'é'), filled(2));
    EXPECT_FALSE(font.index.contains(U'e'));  // only in a sequence
}

TEST_F(X11FontFile, ReadsAVersion2UnicodeTable) {
    auto le32 = [](std::vector<uint8_t>& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    };
    std::vector<uint8_t> bytes = {0x72, 0xB5, 0x4A, 0x86};
    for (uint32_t v : {0u, 32u, 1u, 2u, 16u, 16u, 8u}) {
        le32(bytes, v);
    }
    add_glyphs(bytes, 2);
    std::vector<uint8_t> table = {'x', 0xFF, 0xE2, 0x82, 0xAC, 0xFF};  // 'x'; the euro sign
    bytes.insert(bytes.end(), table.begin(), table.end());
    psf::File font;
    std::string why;
    ASSERT_TRUE(psf::read(write(bytes), font, why)) << why;
    EXPECT_EQ(glyph_of(font, U'x'), filled(1));
    EXPECT_EQ(glyph_of(font, U'€'), filled(2));
}

TEST_F(X11FontFile, RefusesWhatIsNotAn8By16FontWithATable) {
    std::vector<uint8_t> no_table = {0x36, 0x04, 0x00, 16};
    add_glyphs(no_table, 256);
    std::vector<uint8_t> eight_high = {0x36, 0x04, 0x02, 8};
    std::vector<uint8_t> cut = {0x36, 0x04, 0x02, 16, 1, 2, 3};
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"not a font", {'h', 'e', 'l', 'l', 'o'}, "is not a PSF font"},
        {"no table", no_table, "has no Unicode table"},
        {"8 pixels high", eight_high, "is not 8 x 16"},
        {"cut short", cut, "is cut short"},
    };
    for (const auto& c : cases) {
        psf::File font;
        std::string why;
        EXPECT_FALSE(psf::read(write(c.bytes), font, why)) << c.name;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
    }
    psf::File font;
    std::string why;
    EXPECT_FALSE(psf::read(path_ + ".missing", font, why));
    EXPECT_NE(why.find("cannot open"), std::string::npos) << why;
}

}  // namespace
