// Bytes per second through console_putchar with auto-update on, into a 16384-byte store on the
// headless display, beside a plain memcpy of the same bytes: the per-byte path of remote output.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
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

// A console window whose client area shows 80 columns and 24 rows, as the program's own window
// does on a screen of 1024 x 768 pixels less what the frame takes.
class OpenConsole {
public:
    OpenConsole() {
        int16_t width = 880;
        int16_t height = 560;
        for (int attempt = 0; attempt < 8; ++attempt) {
            open(width, height);
            int16_t columns = console.visible_columns;
            int16_t rows = console.visible_rows;
            if (columns == 80 && rows == 24) {
                return;
            }
            console_close_window();
            // The window is three quarters of the screen; a cell is 8 x 16 pixels.
            width = static_cast<int16_t>(width + (80 - columns) * 8 * 4 / 3 + (columns > 80 ? 0 : 2));
            height = static_cast<int16_t>(height + (24 - rows) * 16 * 4 / 3 + (rows > 24 ? 0 : 4));
        }
    }
    ~OpenConsole() { console_close_window(); }

private:
    static void open(int16_t width, int16_t height) {
        wintest::reset(width, height);
        console = console_state{};
        console_open(1, 0, SW_SHOWNORMAL, 16384);
    }
};

void run_putchar(benchmark::State& state, bool lines) {
    const std::string stream = make_stream(lines);
    OpenConsole window;
    state.counters["columns"] = console.visible_columns;
    state.counters["rows"] = console.visible_rows;
    for (auto _ : state) {
        for (char byte : stream) {
            console_putchar(static_cast<uint8_t>(byte));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

void BM_PutcharLines(benchmark::State& state) { run_putchar(state, true); }
void BM_PutcharNoLineFeeds(benchmark::State& state) { run_putchar(state, false); }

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
