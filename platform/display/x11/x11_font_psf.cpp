// Reading a PSF console font and its Unicode table.
#include "platform/display/x11/x11_font_psf.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>

#include "platform/text/utf8.h"

namespace display::x11_font::psf {
namespace {

// Turns a console font file, held whole in memory, into glyph bitmaps and a map from character to
// glyph index. The steps depend on each other in order: load the bytes, take the glyph count,
// glyph size and table flag from whichever header matches, check them against the data's length,
// copy the bitmaps, then walk the Unicode table behind them. The two versions differ in their
// headers and in how table entries are encoded, 16-bit little-endian units or UTF-8. A failure
// returns false with its reason in `why`.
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
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot open the font " + path + ": " + std::strerror(errno);
        return false;
    }
    // Asks for one byte more than the limit: a file of exactly 1 << 20 bytes passes, and a longer
    // one gives itself away by filling the extra byte. Reaching the end early is the normal case,
    // so the test below looks at bad() and not fail().
    out.resize(max_file + 1);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (in.bad() || static_cast<size_t>(in.gcount()) > max_file) {
        why = "cannot read the font " + path;
        return false;
    }
    out.resize(static_cast<size_t>(in.gcount()));
    return true;
}

uint32_t le32(const uint8_t* p) {
    // The top byte is widened to unsigned before its shift, since 0x80 or more shifted by 24 does
    // not fit an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// One UTF-8 character at `p`, advancing it; 0 when malformed.
char32_t next_character(const uint8_t*& p, const uint8_t* end) {
    utf8::Decoded decoded = utf8::decode(
        std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p)));
    // Moves on by at least one byte even when nothing could be decoded, so the table walk always
    // ends.
    p += std::max<size_t>(decoded.size, 1);
    return decoded.ch;
}

}  // namespace

bool read(const std::string& path, File& font, std::string& why) {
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
    // The header is compared first so that the subtraction cannot wrap, and dividing avoids the
    // overflow that count * charsize could have. The divisor is 16 by now. With a 4-byte header
    // and 256 glyphs, the file needs at least 4 + 4096 bytes.
    if (header > data.size() || count > 65536 || (data.size() - header) / charsize < count) {
        why = "the font " + path + " is cut short";
        return false;
    }
    font.glyphs.resize(count);
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(font.glyphs[i].data(), p + header + i * charsize, glyph_height);
    }
    // The Unicode table: per glyph, the characters it shows, then sequences (skipped), ended by
    // a separator.
    p += header + count * charsize;
    font.index.clear();
    // A table that ends early is no error: the remaining glyphs just get no characters.
    for (uint32_t glyph = 0; glyph < count && p < end; ++glyph) {
        bool in_sequence = false;
        while (p < end) {
            char32_t ch;
            if (psf2) {
                if (*p == psf2_separator) {
                    ++p;
                    break;
                }
                // 0xFF and 0xFE never occur in UTF-8, so both marks can be told from the raw byte
                // before decoding.
                if (*p == psf2_sequence) {
                    ++p;
                    in_sequence = true;
                    continue;
                }
                ch = next_character(p, end);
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
                // The first glyph to claim a character keeps it. Zero also means malformed input,
                // so it is never indexed.
                font.index.try_emplace(ch, glyph);
            }
        }
    }
    return true;
}

}  // namespace display::x11_font::psf
