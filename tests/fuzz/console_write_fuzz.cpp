// The console's write path on the headless display with keys, scroll codes, mouse events and
// screen resizes between the writes: the text store's layout holds after every step.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/internal.h"
#include "platform/testing/runtime_testing.h"
#include "platform/testing/testing.h"
#include "tests/support/store_layout.h"

namespace {

// Reads the input one byte at a time, 0 past its end.
struct Reader {
    const uint8_t* at;
    const uint8_t* end;
    bool more() const { return at < end; }
    uint8_t next() { return at < end ? *at++ : 0; }
};

void step(Reader& in) {
    uint8_t op = in.next();
    switch (op % 8) {
        case 0:
        case 1:
        case 2: {
            size_t count = in.next() % 64u;
            std::string bytes;
            while (bytes.size() < count && in.more()) {
                bytes.push_back(static_cast<char>(in.next()));
            }
            console_write(bytes.data(), static_cast<uint16_t>(bytes.size()));
            break;
        }
        case 3: {
            // A key with or without a character; Alt+F4 is left out, it closes the window.
            uint16_t vk = in.next();
            auto ch = static_cast<int16_t>(in.next() % 2 ? in.next() : -1);
            wintest::key(vk, ch, false);
            console_pump();
            break;
        }
        case 4: {
            UINT message = in.next() % 2 ? WM_VSCROLL : WM_HSCROLL;
            WPARAM code = in.next() % 9;
            auto pos = static_cast<WORD>(in.next() * 64 + in.next());
            SendMessage(console.window, message, code, MAKELPARAM(pos, 0));
            break;
        }
        case 5: {
            int col = in.next() % 128;
            int row = in.next() % 64;
            switch (in.next() % 6) {
                case 0:
                    wintest::mouse_down(col, row);
                    break;
                case 1:
                    wintest::mouse_up(col, row);
                    break;
                case 2:
                    wintest::mouse_drag(col, row);
                    break;
                case 3:
                    wintest::mouse_double(col, row);
                    break;
                default:
                    wintest::wheel(col, row, in.next() % 2 == 0);
                    break;
            }
            console_pump();
            break;
        }
        case 6: {
            auto width = static_cast<int16_t>(8 * (1 + in.next() % 160));
            auto height = static_cast<int16_t>(16 * (1 + in.next() % 60));
            wintest::resize_screen(width, height);
            console_pump();
            break;
        }
        default:
            console_set_auto_update(in.next() % 2);
            console_pump();
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    Reader in{bytes, bytes + size};
    // The store's size and the first screen come first.
    auto store = static_cast<uint16_t>(1024 + in.next() * 64);
    auto width = static_cast<int16_t>(8 * (1 + in.next() % 160));
    auto height = static_cast<int16_t>(16 * (1 + in.next() % 60));
    wintest::reset(width, height);
    console = console_state{};
    runtime::testing::reset_exit_routines();
    if (console_open(1, 0, SW_SHOWNORMAL, store) != 1) {
        return 0;
    }
    // A window the user closes tears the console down without ending the process.
    console.exit_on_destroy = 0;
    while (in.more() && console.active) {
        step(in);
        if (!console.active) {
            break;
        }
        std::string fault = store_layout::fault();
        if (!fault.empty()) {
            std::fprintf(stderr, "layout: %s\n", fault.c_str());
            std::abort();
        }
    }
    if (console.active) {
        console_close_window();
    }
    return 0;
}
