// What answering other instances costs the message loop when nobody asks: one call of
// serve_instance_requests against a registered instance, next to one read of the steady clock
// (the message loop's own time check) as the reference.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/win/kernel/kernel.h"

namespace {

void BM_SteadyClockReference(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::chrono::steady_clock::now());
    }
}
BENCHMARK(BM_SteadyClockReference);

void BM_ServeWhenNothingIsAsked(benchmark::State& state) {
    char pattern[] = "/tmp/instances_bench.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    ::setenv("XDG_RUNTIME_DIR", pattern, 1);
    std::string why;
    if (!win::kernel::start_instances(false, "headless", why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) {
        win::kernel::serve_instance_requests();
    }
    win::kernel::stop_instances();
    std::filesystem::remove_all(pattern);
}
BENCHMARK(BM_ServeWhenNothingIsAsked);

}  // namespace

BENCHMARK_MAIN();
