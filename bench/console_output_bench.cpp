// Bytes per second through console_putchar with auto-update on, into a 16384-byte store on the
// headless display, beside a plain memcpy of the same bytes: the per-byte path of remote output.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/win/call_log.h"
#include "platform/win/testing.h"

namespace {

constexpr size_t STREAM_BYTES = 1 << 20;

// Printable text in lines of 80 characters, or with no line feeds at all (the store wraps it).
std::string make_stream(bool lines) {
    std::string stream;
    stream.reserve(STREAM_BYTES);
    for (size_t i = 0; stream.size() < STREAM_BYTES; ++i) {
        if (lines && i % 81 == 80) {
            stream += '\n';
        } else {
            stream += static_cast<char>(' ' + (i * 7) % 95);
        }
    }
    return stream;
}

// The console window, three quarters of a screen of 872 x 568 pixels, which leaves a client area
// of 80 columns and 24 rows of 8 x 16 cells inside the frame and the scroll bars.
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

void run_putchar(benchmark::State& state, bool lines) {
    const std::string stream = make_stream(lines);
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
    run_putchar(state, true);
}
void BM_PutcharNoLineFeeds(benchmark::State& state) {
    run_putchar(state, false);
}

void BM_MemcpyReference(benchmark::State& state) {
    const std::string stream = make_stream(true);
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
BENCHMARK(BM_PutcharNoLineFeeds)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
