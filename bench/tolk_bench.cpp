// The remote-command library against the loopback remote-shell server (scripts/rshd.sh start):
// throughput of one-byte remote_read calls against a plain 64 KB recv loop on the same server and
// command, and the processor time spent while a quiet command runs.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/testing/testing.h"
#include "platform/tolk.h"

namespace {

// Both throughput benchmarks use this address, port, user and command, so the gap between their
// rates comes from the client side alone.
constexpr const char* host = "127.0.0.1";
constexpr const char* user = "rshtest";
constexpr uint16_t shell_port = 514;
constexpr long long stream_size = 64LL << 20;
const std::string stream_command = "head -c " + std::to_string(stream_size) + " /dev/zero";

// Bytes per second, written at the end of each throughput benchmark and read by main after all
// runs. The library may call a benchmark several times while it settles the iteration count, so
// the last completed call wins; 0 means none completed.
struct Rates {
    double one_byte = 0;
    double plain = 0;
};
Rates rates;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_OneByteRemoteRead(benchmark::State& state) {
    wintest::reset();
    long long total = 0;
    double elapsed = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        char error[128] = "";
        int16_t handle =
            remote_open(host, shell_port, user, user, stream_command.c_str(), error, sizeof error);
        if (handle < 0) {
            state.SkipWithError(error);
            return;
        }
        char byte;
        long long got = 0;
        // Both end of stream and an error end this loop, so the byte count below is what tells a
        // full run from a broken one.
        while (remote_read(handle, &byte, 1) > 0) {
            ++got;
        }
        remote_close(handle);
        elapsed += seconds_since(start);
        total += got;
        if (got != stream_size) {
            state.SkipWithError("short output");
            return;
        }
    }
    state.SetBytesProcessed(total);
    rates.one_byte = static_cast<double>(total) / elapsed;
}

// The same request without the library: a blocking socket from a reserved port, then recv into
// 64 KB until the end of the stream.
long long plain_run(const std::string& command, std::string& why) {
    int fd = -1;
    // Tries 1023 down to 512 with a fresh socket each time, because a port may be taken at bind or
    // at connect. With no server listening, all 512 ports are tried before giving up.
    for (int port = 1023; port >= 512 && fd < 0; --port) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(static_cast<uint16_t>(port));
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(shell_port);
        inet_pton(AF_INET, host, &remote.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
            close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        why = "cannot connect from a reserved port";
        return -1;
    }
    // The length of 2 takes in the literal's terminating zero: the request opens with port "0",
    // which asks for no separate error connection.
    std::string request("0", 2);
    for (const std::string& part :
         {std::string(getpwuid(geteuid())->pw_name), std::string(user), command}) {
        request += part;
        request.push_back('\0');
    }
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // Closes only the sending half: the command sees the end of its input while its output can
    // still arrive.
    shutdown(fd, SHUT_WR);
    std::vector<char> buffer(64 * 1024);
    long long total = -1;  // the status byte is not output
    ssize_t got;
    while ((got = recv(fd, buffer.data(), buffer.size(), 0)) > 0) {
        // A negative total marks the first chunk, whose first byte is the status. A first chunk of
        // 65536 bytes brings the total from -1 to 65535. On refusal the total stays -1, which the
        // caller's size check rejects.
        if (total < 0 && buffer[0] != '\0') {
            why = "refused";
            break;
        }
        total += got;
    }
    close(fd);
    return total;
}

void BM_PlainRecvLoop(benchmark::State& state) {
    long long total = 0;
    double elapsed = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::string why;
        long long got = plain_run(stream_command, why);
        elapsed += seconds_since(start);
        if (got != stream_size) {
            state.SkipWithError(why.empty() ? "short output" : why.c_str());
            return;
        }
        total += got;
    }
    state.SetBytesProcessed(total);
    rates.plain = static_cast<double>(total) / elapsed;
}

// User plus system time of this process alone; the server's work is not counted.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A command that prints nothing for five seconds: the wait in remote_read sleeps in poll().
void BM_QuietCommandWait(benchmark::State& state) {
    wintest::reset();
    for (auto _ : state) {
        char error[128] = "";
        int16_t handle = remote_open(host, shell_port, user, user, "sleep 5", error, sizeof error);
        if (handle < 0) {
            state.SkipWithError(error);
            return;
        }
        // Both clocks start after the connection is open and are read before it is closed, so only
        // the wait is measured.
        double cpu_start = cpu_seconds();
        auto start = std::chrono::steady_clock::now();
        char byte;
        while (remote_read(handle, &byte, 1) > 0) {
        }
        double wall = seconds_since(start);
        double cpu = cpu_seconds() - cpu_start;
        remote_close(handle);
        state.counters["wait_s"] = wall;
        // 0.05 s of processor time over a 5 s wait gives 1 percent.
        state.counters["cpu_percent_of_a_core"] = 100.0 * cpu / wall;
    }
}

// Wall time is the measure because time blocked on the socket uses no processor time and would
// inflate the rate.
BENCHMARK(BM_OneByteRemoteRead)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_PlainRecvLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
// Fixed at one iteration: a wait that uses almost no processor time would otherwise be repeated
// many times, at five seconds each.
BENCHMARK(BM_QuietCommandWait)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A benchmark that was filtered out or skipped leaves its rate at 0, and then there is no
    // ratio to print. Rates of 300 and 600 MB/s print as 0.50.
    if (rates.one_byte > 0 && rates.plain > 0) {
        std::printf("one-byte remote_read: %.0f MB/s, plain 64 KB recv: %.0f MB/s, ratio %.2f\n",
                    rates.one_byte / 1e6, rates.plain / 1e6, rates.one_byte / rates.plain);
    }
    return 0;
}
