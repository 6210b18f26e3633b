// The frame pacer: when the window system looks at input, presents a frame, takes the program to
// be waiting and how long it then sleeps, decided in one place.
//
// Latency. While the program is busy (it draws between peeks), the display's input and other
// instances' requests are looked at about once a millisecond: the clock is read on every 256th
// peek only, and input taken when a millisecond has passed since the last look. A reading costs
// a small share of the 256 peeks between two readings, and those last well under a millisecond
// (the figures, measured: bench/results/pacer.txt). A busy program's frames come at most every
// 16 ms, and so at most 16 ms (and a look) after a change.
// After 256 empty peeks in a row with nothing drawn between them the program is waiting: the
// screen is presented at once and it sleeps in the display's wait. That wait ends by the next time
// something is due without a descriptor (a held scroll-bar arrow's repeat, another instance's time
// limit, a frame still to show); with nothing due it has no timeout, since every other source of
// change (input, the X connection, the instance socket, the signal pipe) is a descriptor it
// watches. Output at full speed never sleeps.
//
// The quiet peek. PeekMessage may return FALSE without looking at anything while a quiet run
// lasts. A full peek that found nothing, with none of the queue's sources holding anything (the
// caller's `sources_pending`: messages queued, input a test queued, a paint requested, a close
// signal) and the program having drawn since the full peek before, lets the peeks up to the
// clock's next turn take the quiet path. Every source that gets something ends the run
// (pacer_end_quiet_run), so the next peek is a full one and finds it; a program that stops
// drawing has its empty peeks counted again from the end of the run, at most 255 peeks later. The
// quiet path is one decrement and one test.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace win::core {

using Clock = std::chrono::steady_clock;

constexpr int idle_after = 256;       // empty peeks in a row
constexpr uint32_t clock_turn = 256;  // peeks between two readings of the clock
constexpr auto look_interval = std::chrono::microseconds(1000);
constexpr auto frame_interval = std::chrono::microseconds(16000);
// Nothing due: a wait without a timeout.
constexpr Clock::time_point nothing_due = Clock::time_point::max();

struct Pacer {
    // The quiet peeks left in the current run; the peek that takes it below 0 is a full one.
    // Atomic, since a close signal's handler ends the run; its loads and stores are plain moves.
    // A handler that runs between the quiet peek's load and store is undone by that store, and
    // the signal is then taken at the end of the run, at most 255 peeks later.
    std::atomic<int32_t> quiet_left{0};
    int32_t quiet_run = 0;  // the current run's length: its peeks count when it ends
    // Bumped by every drawing or state change; only compared, with its value as of the last
    // full peek and as of the last frame.
    uint64_t activity = 0;
    uint64_t activity_seen = 0;
    uint64_t activity_presented = ~uint64_t{0};
    uint32_t peek_calls = 0;
    int empty_peeks = 0;      // in a row, with nothing drawn between them
    bool input_hint = false;  // a test queued input: look at the display on the next peek
    Clock::time_point last_look{};
    Clock::time_point last_frame{};
    int idle_waits = 0;  // for tests
};

extern Pacer pacer;

inline void note_activity() {
    ++pacer.activity;
}

// Ends the quiet run: one of the queue's sources got something, so that the next peek is a full
// one, or a full peek begins. The quiet peeks the run took are counted now: its length less what
// it had left (none once the peek that ended it found it spent).
inline void pacer_end_quiet_run() {
    int32_t left = pacer.quiet_left.load(std::memory_order_relaxed);
    pacer.peek_calls += static_cast<uint32_t>(pacer.quiet_run - std::max(left, 0));
    pacer.quiet_run = 0;
    pacer.quiet_left.store(0, std::memory_order_relaxed);
}

// The same from a close signal's handler, which leaves the count alone: the run then counts as
// spent, and the clock's next turn comes at most a run early.
inline void pacer_end_quiet_run_from_signal() {
    pacer.quiet_left.store(0, std::memory_order_relaxed);
}

// A test queued input: the next peek looks at the display.
inline void pacer_input_queued() {
    pacer.input_hint = true;
    pacer_end_quiet_run();
}

// True when the peek about to be made takes the quiet path.
inline bool pacer_quiet_peek() {
    int32_t left = pacer.quiet_left.load(std::memory_order_relaxed) - 1;
    pacer.quiet_left.store(left, std::memory_order_relaxed);
    return left >= 0;
}

// A full peek: true on the peeks that read the clock.
inline bool pacer_clock_turn() {
    return ++pacer.peek_calls % clock_turn == 0;
}
inline bool pacer_look_due(Clock::time_point now) {
    return now - pacer.last_look >= look_interval;
}
inline void pacer_note_look(Clock::time_point now) {
    pacer.input_hint = false;
    pacer.last_look = now;
}
// A busy program's frame: due 16 ms after the last one.
inline bool pacer_frame_due(Clock::time_point now) {
    return now - pacer.last_frame >= frame_interval;
}
// True when the screen changed since the last frame; then that frame is taken as made now.
bool pacer_take_frame();

// A peek found something: the program is not waiting.
inline void pacer_note_found() {
    pacer.empty_peeks = 0;
}
// The program drew since the last full peek (or offer), so that its empty peeks count from here:
// a quiet run begins unless `sources_pending`. False when it did not draw.
bool pacer_offer_quiet_run(bool sources_pending);
// A full peek found nothing, with `sources_pending` as the queue's sources stand now: a quiet run
// begins when the program drew since the last full peek; true when the program is now taken to
// be waiting (and the count starts again).
bool pacer_note_empty_peek(bool sources_pending);

// The timeout in milliseconds of a wait that is to end by `due` (nothing_due: no limit), for a
// program whose screen has a frame still to show (`frame_pending`) since `last_frame`: -1 for
// none. Rounded up, so that a wait never ends just before its time and then spins.
int wait_timeout_ms(Clock::time_point now, Clock::time_point due, bool frame_pending,
                    Clock::time_point last_frame);
// The same for this program.
int pacer_wait_timeout(Clock::time_point now, Clock::time_point due);

}  // namespace win::core
