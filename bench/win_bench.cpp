// The window system's costs on the per-byte path, each next to a reference measured in the same
// run: an empty PeekMessage while the program is busy (against one system call and one poll(),
// what a PeekMessage that asked the kernel each time would cost), the pacer's reading of the
// clock, an invalidate-peek-paint cycle for one cell, and dispatching a million posted messages.
// bench/idle.sh prints them beside the idle share of the program itself.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

#include "platform/testing/testing.h"
#include "platform/win.h"
#include "platform/win/call_log.h"

namespace {

LRESULT bench_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        TextOut(dc, ps.rcPaint.left, ps.rcPaint.top, "x", 1);
        EndPaint(window, &ps);
        return 0;
    }
    if (message == WM_USER) {
        return 0;
    }
    return DefWindowProc(window, message, wparam, lparam);
}

// A fresh platform with one shown, painted window, with the call log off as in real runs.
HWND open_window() {
    wintest::reset(640, 480);
    WNDCLASS wc{};
    wc.lpfnWndProc = bench_proc;
    wc.hbrBackground = GetStockObject(WHITE_BRUSH);
    wc.lpszClassName = "bench_class";
    RegisterClass(&wc);
    HWND window =
        CreateWindow("bench_class", "Bench", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, 0, 0, 1, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    win::log::enabled = false;
    return window;
}

constexpr int peeks_per_draw = 256;

// Empty peeks while busy: one one-cell TextOut after every 256 peeks keeps the program from
// being taken as idle, as output at full speed does. Reported per peek.
void BM_PeekEmptyWhileBusy(benchmark::State& state) {
    HWND window = open_window();
    HDC dc = GetDC(window);
    MSG msg;
    for (auto _ : state) {
        for (int i = 0; i < peeks_per_draw; ++i) {
            benchmark::DoNotOptimize(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
        }
        TextOut(dc, 0, 0, "x", 1);
    }
    ReleaseDC(window, dc);
    state.SetItemsProcessed(state.iterations() * peeks_per_draw);
}
BENCHMARK(BM_PeekEmptyWhileBusy);

// The pacer's reading of the clock, which a busy program makes on every 256th peek.
void BM_ClockReading(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::chrono::steady_clock::now());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClockReading);

// References: the cheapest system call, and a poll() of standard input with no wait.
void BM_ReferenceSystemCall(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(syscall(SYS_getppid));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReferenceSystemCall);

void BM_ReferencePoll(benchmark::State& state) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(poll(&fd, 1, 0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReferencePoll);

// One cell invalidated, the paint message taken and dispatched, the cell drawn and validated,
// and the empty peek that ends the console's pump.
void BM_InvalidatePeekPaintOneCell(benchmark::State& state) {
    HWND window = open_window();
    RECT cell{8, 16, 16, 32};
    MSG msg;
    for (auto _ : state) {
        InvalidateRect(window, &cell, TRUE);
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InvalidatePeekPaintOneCell);

// A million messages posted, then taken, translated and dispatched.
void BM_DispatchMillionPosted(benchmark::State& state) {
    HWND window = open_window();
    constexpr int count = 1'000'000;
    MSG msg;
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            PostMessage(window, WM_USER, 0, i);
        }
        while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_DispatchMillionPosted)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
