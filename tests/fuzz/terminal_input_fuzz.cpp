// The terminal display's key and mouse decoder on any run of characters and keys as ncurses hands
// them over, with reads and pauses between them: every event it makes is well formed, and a
// pause longer than the escape delay leaves nothing waiting.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/display/terminal/terminal_input.h"

namespace {

using display::Event;
using display::terminal_input::Clock;
using display::terminal_input::Decoder;
using display::terminal_input::Input;

// The keys ncurses reports, besides characters.
constexpr int keys[] = {KEY_UP,        KEY_DOWN,  KEY_LEFT, KEY_RIGHT, KEY_HOME,   KEY_END,
                        KEY_PPAGE,     KEY_NPAGE, KEY_F(4), KEY_F(1),  KEY_F(12),  KEY_MOUSE,
                        KEY_BACKSPACE, KEY_ENTER, KEY_DC,   KEY_IC,    KEY_RESIZE, 0777};

void check(const Event& e) {
    bool mouse =
        e.kind != Event::Kind::key && e.kind != Event::Kind::resize && e.kind != Event::Kind::close;
    bool bad = (mouse && (e.col < 0 || e.row < 0)) || e.ch < -1 ||
               static_cast<int>(e.kind) > static_cast<int>(Event::Kind::close);
    if (bad) {
        std::fprintf(stderr, "bad event kind %d vk %d ch %d at %d,%d\n", static_cast<int>(e.kind),
                     e.vk, e.ch, e.col, e.row);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    Decoder decoder;
    std::vector<Event> events;
    Clock::time_point now{};
    for (size_t i = 0; i < size; ++i) {
        uint8_t b = bytes[i];
        if (b == 0xFF) {
            // A pause past the escape delay, then the end of a read.
            now += std::chrono::milliseconds(40);
            decoder.finish_read(now, events);
        } else if (b == 0xFE) {
            decoder.finish_read(now, events);
        } else if (b >= 0xF0) {
            decoder.take(Input{static_cast<wint_t>(keys[(b - 0xF0) % std::size(keys)]), true}, now,
                         events);
        } else if (b >= 0xE0 && i + 1 < size) {
            // A character beyond Latin-1.
            decoder.take(Input{static_cast<wint_t>(0x100 + (b - 0xE0) * 256 + bytes[++i]), false},
                         now, events);
        } else {
            decoder.take(Input{b, false}, now, events);
        }
        now += std::chrono::microseconds(100);
        if (decoder.wait_limit_ms(now) > display::terminal_input::escape_delay_ms) {
            std::fprintf(stderr, "waits longer than the escape delay\n");
            std::abort();
        }
    }
    now += std::chrono::milliseconds(40);
    decoder.finish_read(now, events);
    if (decoder.wait_limit_ms(now) != -1) {
        std::fprintf(stderr, "something still waits after the escape delay\n");
        std::abort();
    }
    for (const Event& e : events) {
        check(e);
    }
    return 0;
}
