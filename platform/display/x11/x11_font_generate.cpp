// A build-time tool: writes the C++ table of the X11 display's glyphs, taken from a PSF console
// font, so that the program reads no font file at run time.
//
//   x11_font_generate FONT.psf OUT.cpp ORIGIN
//
// The table holds the glyph of every character the two code pages show (the window frame's
// glyphs are among them) and of the placeholder, except those drawn in x11_glyphs.cpp.
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "platform/display/x11/x11_font.h"
#include "platform/display/x11/x11_font_psf.h"
#include "platform/text/codepage.h"

namespace {

namespace x11_font = display::x11_font;
using codepage::Page;

std::set<char32_t> characters_shown() {
    std::set<char32_t> shown{codepage::placeholder};
    for (Page page : {Page::oem437, Page::ansi1252}) {
        for (int byte = 0; byte < 256; ++byte) {
            shown.insert(codepage::to_unicode(page, static_cast<uint8_t>(byte)));
        }
    }
    return shown;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FONT.psf OUT.cpp ORIGIN\n", argv[0]);
        return 2;
    }
    x11_font::psf::File font;
    std::string why;
    if (!x11_font::psf::read(argv[1], font, why)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], why.c_str());
        return 1;
    }
    std::ofstream out(argv[2]);
    out << "// Generated at build time by x11_font_generate from " << argv[3]
        << ": the glyphs of the\n// characters the X11 display shows. Not to be edited.\n"
        << "#include \"platform/display/x11/x11_font.h\"\n\n"
        << "namespace display::x11_font {\nnamespace {\n\nconstexpr FontGlyph table[] = {\n";
    char buffer[16];
    for (char32_t ch : characters_shown()) {
        if (x11_font::drawn_glyph(ch) != nullptr) {
            continue;
        }
        auto found = font.index.find(ch);
        if (found == font.index.end()) {
            std::fprintf(stderr, "%s: warning: %s has no glyph for U+%04X\n", argv[0], argv[3],
                         static_cast<unsigned>(ch));
            continue;
        }
        std::snprintf(buffer, sizeof buffer, "0x%04X", static_cast<unsigned>(ch));
        out << "    {" << buffer << ", {";
        const x11_font::Glyph& glyph = font.glyphs[found->second];
        for (size_t row = 0; row < glyph.size(); ++row) {
            std::snprintf(buffer, sizeof buffer, "%s0x%02X", row == 0 ? "" : ", ", glyph[row]);
            out << buffer;
        }
        out << "}},\n";
    }
    out << "};\n\n}  // namespace\n\n"
        << "std::span<const FontGlyph> font_glyphs() {\n    return table;\n}\n\n"
        << "}  // namespace display::x11_font\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
