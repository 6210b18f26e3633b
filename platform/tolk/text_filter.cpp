// The escape skipper and the UTF-8 decoder of the text settings, a byte at a time.
#include "platform/tolk/text_filter.h"

#include <algorithm>

#include "platform/text/codepage.h"
#include "platform/text/utf8.h"

namespace tolk {
namespace {

using Escape = TextFilter::Escape;

constexpr uint8_t esc = 0x1B;
constexpr uint8_t bel = 0x07;

bool within(uint8_t byte, uint8_t low, uint8_t high) {
    return byte >= low && byte <= high;
}

// The bytes that begin a control string: OSC, DCS, SOS, PM, APC. It lasts until BEL or ST.
bool opens_string(uint8_t byte) {
    return byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_';
}

// True when `byte` belongs to a control sequence (and so is dropped), moving `state` along it.
// The sequences: ESC [, parameters and intermediates (0x20-0x3F), a final byte (0x40-0x7E); ESC,
// intermediates (0x20-0x2F), a final byte (0x30-0x7E); a control string up to BEL or ST, which
// is ESC \ and so itself an escape sequence. A byte that cannot go on the sequence ends it: what
// came before is dropped, and the byte is taken as if no sequence had begun, so that text after a
// broken sequence is not lost and an ESC starts the next one.
bool in_sequence(Escape& state, uint8_t byte) {
    switch (state) {
        case Escape::none:
            break;
        case Escape::escape:
            if (byte == '[') {
                state = Escape::csi;
                return true;
            }
            if (opens_string(byte)) {
                state = Escape::string;
                return true;
            }
            if (within(byte, 0x20, 0x2F)) {
                state = Escape::intermediate;
                return true;
            }
            if (within(byte, 0x30, 0x7E)) {
                state = Escape::none;
                return true;
            }
            break;
        case Escape::intermediate:
            if (within(byte, 0x20, 0x2F)) {
                return true;
            }
            if (within(byte, 0x30, 0x7E)) {
                state = Escape::none;
                return true;
            }
            break;
        case Escape::csi:
            if (within(byte, 0x20, 0x3F)) {
                return true;
            }
            if (within(byte, 0x40, 0x7E)) {
                state = Escape::none;
                return true;
            }
            break;
        case Escape::string:
            if (byte == bel) {
                state = Escape::none;
            } else if (byte == esc) {
                state = Escape::escape;
            }
            return true;
    }
    state = byte == esc ? Escape::escape : Escape::none;
    return byte == esc;
}

// The held bytes of a broken UTF-8 sequence pass as they were received.
char* release(TextFilter& filter, char* out) {
    out = std::copy(filter.held, filter.held + filter.held_count, out);
    filter.held_count = 0;
    filter.needed = 0;
    return out;
}

// The console's font is the stock SYSTEM_FIXED_FONT, whose code page is Windows-1252 (typed
// characters take the same page on their way in). A character it lacks shows as '?'.
char shown(char32_t code) {
    return static_cast<char>(codepage::from_unicode(codepage::Page::ansi1252, code).value_or('?'));
}

// Starts a sequence at a lead byte: how many continuation bytes follow and the range of the first,
// which rules out overlong forms, surrogates and characters past U+10FFFF. False for a byte that
// leads no sequence.
bool begin(TextFilter& filter, uint8_t byte) {
    utf8::Lead lead = utf8::lead_of(byte);
    if (lead.following == 0) {
        return false;
    }
    filter.held[0] = byte;
    filter.held_count = 1;
    filter.needed = lead.following;
    filter.low = lead.low;
    filter.high = lead.high;
    filter.code = byte & (0x3F >> lead.following);
    return true;
}

// One byte through the decoder: a complete character comes out as its byte in the font's code
// page, a byte that is not valid UTF-8 where it stands as itself.
char* decode(TextFilter& filter, uint8_t byte, char* out) {
    if (filter.needed > 0) {
        if (within(byte, filter.low, filter.high)) {
            filter.code = filter.code << 6 | (byte & 0x3F);
            filter.low = 0x80;
            filter.high = 0xBF;
            if (--filter.needed == 0) {
                filter.held_count = 0;
                *out++ = shown(filter.code);
            } else {
                filter.held[filter.held_count++] = byte;  // the last byte completes, never waits
            }
            return out;
        }
        out = release(filter, out);
    }
    if (byte < 0x80 || !begin(filter, byte)) {
        *out++ = static_cast<char>(byte);
    }
    return out;
}

}  // namespace

size_t filter_text(TextFilter& filter, const char* in, size_t size, char* out) {
    char* start = out;
    for (size_t i = 0; i < size; ++i) {
        auto byte = static_cast<uint8_t>(in[i]);
        if (filter.settings.skip_escapes && in_sequence(filter.escape, byte)) {
            // A sequence inside a UTF-8 one breaks it, as any byte but a continuation would.
            out = release(filter, out);
        } else if (filter.settings.decode_utf8) {
            out = decode(filter, byte, out);
        } else {
            *out++ = static_cast<char>(byte);
        }
    }
    return static_cast<size_t>(out - start);
}

size_t finish_text(TextFilter& filter, char* out) {
    filter.escape = Escape::none;
    return static_cast<size_t>(release(filter, out) - out);
}

}  // namespace tolk
