// Loading a PSF console font and finding a character's glyph through its Unicode table.
#include "platform/display/x11_font.h"

#include <zlib.h>

#include <cstring>

namespace display::x11_font {
namespace {

// Turns a PSF file into 8 x 16 glyphs and a map from character to glyph number, then answers
// lookups by character. Loading reads the whole file, checks the header of either version, copies
// the bitmaps and walks the Unicode table behind them. It ends by filling a direct table for
// characters below 256, whose pointers lead into the glyph storage, so that storage must not move
// afterwards. Lookups prefer a drawn glyph to the font's own and fall back to a replacement, so
// they yield a bitmap even before a load.
constexpr uint8_t psf1_magic[2] = {0x36, 0x04};
constexpr uint8_t psf1_mode_512 = 0x01;
constexpr uint8_t psf1_mode_table = 0x06;  // has a Unicode table (with or without sequences)
constexpr uint16_t psf1_separator = 0xFFFF;
constexpr uint16_t psf1_sequence = 0xFFFE;
constexpr uint8_t psf2_magic[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr uint32_t psf2_has_table = 0x01;
constexpr uint8_t psf2_separator = 0xFF;
constexpr uint8_t psf2_sequence = 0xFE;
// Console fonts are a few kilobytes; a larger file is not one.
constexpr size_t max_file = 1 << 20;

bool read_all(const std::string& path, std::vector<uint8_t>& out, std::string& why) {
    gzFile file = gzopen(path.c_str(), "rb");  // reads plain files unchanged
    if (file == nullptr) {
        why = "cannot open the font " + path + ": " + std::strerror(errno);
        return false;
    }
    // One byte more than the limit is asked for, so a file that is too large shows as a count
    // above max_file instead of passing as a full-sized one.
    out.resize(max_file + 1);
    int got = gzread(file, out.data(), static_cast<unsigned>(out.size()));
    gzclose(file);
    if (got < 0 || static_cast<size_t>(got) > max_file) {
        why = "cannot read the font " + path;
        return false;
    }
    out.resize(static_cast<size_t>(got));
    return true;
}

uint32_t le32(const uint8_t* p) {
    // The top byte is widened to unsigned first, because shifting 0x80 or more by 24 would not fit
    // an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// One UTF-8 character at `p`, advancing it; 0 when malformed.
char32_t utf8(const uint8_t*& p, const uint8_t* end) {
    uint8_t lead = *p++;
    int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    // Only the lead byte has been consumed here, so the caller's loop still advances and goes on
    // with the byte after it.
    if (extra < 0 || end - p < extra) {
        return 0;
    }
    // The mask keeps the lead byte's payload bits: for E2 94 80, extra is 2, the mask 0x0F leaves
    // 2, and the two further bytes make it 0x94, then U+2500.
    char32_t ch = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        ch = (ch << 6) | (*p++ & 0x3F);
    }
    return ch;
}

constexpr Glyph hollow_box = [] {
    Glyph g{};
    for (int r = 2; r < glyph_height - 2; ++r) {
        g[r] = (r == 2 || r == glyph_height - 3) ? 0x7E : 0x42;
    }
    return g;
}();

}  // namespace

bool Font::load(const std::string& path, std::string& why) {
    std::vector<uint8_t> data;
    if (!read_all(path, data, why)) {
        return false;
    }
    const uint8_t* p = data.data();
    const uint8_t* end = p + data.size();
    size_t count = 0;
    size_t header = 0;
    size_t charsize = 0;
    bool psf2 = false;
    bool table = false;
    if (data.size() >= 4 && std::memcmp(p, psf1_magic, 2) == 0) {
        count = (p[2] & psf1_mode_512) ? 512 : 256;
        table = (p[2] & psf1_mode_table) != 0;
        charsize = p[3];
        header = 4;
        if (charsize != glyph_height) {
            why = "the font " + path + " is not 8 x 16";
            return false;
        }
    } else if (data.size() >= 32 && std::memcmp(p, psf2_magic, 4) == 0) {
        psf2 = true;
        header = le32(p + 8);
        table = (le32(p + 12) & psf2_has_table) != 0;
        count = le32(p + 16);
        charsize = le32(p + 20);
        if (le32(p + 24) != glyph_height || le32(p + 28) != glyph_width ||
            charsize != glyph_height) {
            why = "the font " + path + " is not 8 x 16";
            return false;
        }
    } else {
        why = "the font " + path + " is not a PSF font";
        return false;
    }
    if (!table) {
        why = "the font " + path + " has no Unicode table";
        return false;
    }
    // The header is compared first so the subtraction cannot wrap, and charsize is 16 by now, so
    // the division is defined. With 512 glyphs behind a 4-byte header, 8196 bytes pass and 8195
    // give 511, which is refused.
    if (header > data.size() || count > 65536 || (data.size() - header) / charsize < count) {
        why = "the font " + path + " is cut short";
        return false;
    }
    // Every refusal comes before this line, so a failed load leaves an earlier font as it was.
    glyphs_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(glyphs_[i].data(), p + header + i * charsize, glyph_height);
    }
    // The Unicode table: per glyph, the characters it shows, then sequences (skipped), ended by
    // a separator.
    p += header + count * charsize;
    index_.clear();
    for (uint32_t glyph = 0; glyph < count && p < end; ++glyph) {
        bool in_sequence = false;
        while (p < end) {
            char32_t ch;
            if (psf2) {
                // 0xFF and 0xFE never occur in UTF-8, so the markers are tested before decoding.
                if (*p == psf2_separator) {
                    ++p;
                    break;
                }
                if (*p == psf2_sequence) {
                    ++p;
                    in_sequence = true;
                    continue;
                }
                ch = utf8(p, end);
            } else {
                if (end - p < 2) {
                    p = end;
                    break;
                }
                uint16_t value = static_cast<uint16_t>(p[0] | (p[1] << 8));
                p += 2;
                if (value == psf1_separator) {
                    break;
                }
                if (value == psf1_sequence) {
                    in_sequence = true;
                    continue;
                }
                ch = value;
            }
            if (!in_sequence && ch != 0) {
                // When several glyphs list the same character, the first one keeps it.
                index_.try_emplace(ch, glyph);
            }
        }
    }
    auto it = index_.find(U'\uFFFD');
    replacement_ = it != index_.end() ? &glyphs_[it->second] : &hollow_box;
    for (char32_t ch = 0; ch < low_.size(); ++ch) {
        auto found = index_.find(ch);
        // The same order as in glyph(); null marks a character that gets the replacement.
        low_[ch] = drawn_glyph(ch) != nullptr ? drawn_glyph(ch)
                   : found != index_.end()    ? &glyphs_[found->second]
                                              : nullptr;
    }
    return true;
}

const Glyph& Font::glyph(char32_t ch) const {
    if (ch < low_.size() && low_[ch] != nullptr) {
        return *low_[ch];
    }
    if (const Glyph* drawn = drawn_glyph(ch)) {
        return *drawn;
    }
    auto it = index_.find(ch);
    // A character below 256 that gets this far misses here too and ends at the replacement.
    if (it != index_.end()) {
        return glyphs_[it->second];
    }
    return replacement_ != nullptr ? *replacement_ : hollow_box;
}

bool Font::covers(char32_t ch) const {
    return drawn_glyph(ch) != nullptr || index_.contains(ch);
}

}  // namespace display::x11_font
