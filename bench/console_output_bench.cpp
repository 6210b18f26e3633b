// Bytes per second through console_putchar with auto-update on, into a 16384-byte store on the
// headless display, beside a plain memcpy of the same bytes: the per-byte path of remote output.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/testing/testing.h"
#include "platform/win/call_log.h"

namespace {

constexpr size_t STREAM_BYTES = 1 << 20;

// Printable text in lines of `width` characters, or with no line feeds at all for a width of 0
// (the store wraps it).
std::string make_stream(size_t width) {
    std::string stream;
    stream.reserve(STREAM_BYTES);
    for (size_t i = 0; stream.size() < STREAM_BYTES; ++i) {
        if (width != 0 && i % (width + 1) == width) {
            stream += '\n';
        } else {
            stream += static_cast<char>(' ' + (i * 7) % 95);
        }
    }
    return stream;
}

// The console window, three quarters of a screen of 872 x 568 pixels, which leaves a client area
// of 80 columns and 24 rows of 8 x 16 cells inside the frame and the scroll bars; 79 columns once
// the first line feed shows the vertical bar, so that an 80-column line moves the view right at
// its last byte and back at the line feed, and both writes repaint the whole client area.
class OpenConsole {
  public:
    OpenConsole() {
        wintest::reset(872, 568);
        console = console_state{};
        console_open(1, 0, SW_SHOWNORMAL, 16384);
        // The call log is a test aid that the program's own runs never pay for.
        win::log::enabled = false;
    }
    ~OpenConsole() { console_close_window(); }
};

void run_putchar(benchmark::State& state, size_t width) {
    const std::string stream = make_stream(width);
    OpenConsole window;
    if (console.visible_columns != 80 || console.visible_rows != 24) {
        state.SkipWithError("the console window does not show 80 x 24 cells");
        return;
    }
    for (auto _ : state) {
        for (char byte : stream) {
            console_putchar(static_cast<uint8_t>(byte));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

void BM_PutcharLines(benchmark::State& state) {
    run_putchar(state, 80);
}
// Lines that fit the view: a write repaints the band from the written column to the right edge,
// and the view moves only every dozen lines.
void BM_PutcharShortLines(benchmark::State& state) {
    run_putchar(state, 60);
}
void BM_PutcharNoLineFeeds(benchmark::State& state) {
    run_putchar(state, 0);
}

void BM_MemcpyReference(benchmark::State& state) {
    const std::string stream = make_stream(80);
    std::vector<char> target(stream.size());
    for (auto _ : state) {
        memcpy(target.data(), stream.data(), stream.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

BENCHMARK(BM_MemcpyReference);
BENCHMARK(BM_PutcharLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PutcharShortLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PutcharNoLineFeeds)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
