// The frame pacer's record and the parts of its rules that are off the per-byte path.
#include "platform/win/present/pacer.h"

#include <algorithm>
#include <climits>

namespace win::core {

Pacer pacer;

bool pacer_take_frame() {
    if (pacer.activity == pacer.activity_presented) {
        return false;
    }
    pacer.activity_presented = pacer.activity;
    pacer.last_frame = Clock::now();
    return true;
}

// A run of the peeks up to the clock's next turn. They count as they are taken, when the run
// ends, so that a run a source ends early (as a paint per message does after every write) brings
// the turn no sooner.
static void begin_quiet_run() {
    pacer_end_quiet_run();  // none is running when one begins; if one were, it counts first
    int32_t run = static_cast<int32_t>(clock_turn - 1 - pacer.peek_calls % clock_turn);
    pacer.quiet_run = run;
    pacer.quiet_left.store(run, std::memory_order_relaxed);
}

bool pacer_offer_quiet_run(bool sources_pending) {
    if (pacer.activity == pacer.activity_seen) {
        return false;
    }
    pacer.activity_seen = pacer.activity;
    pacer.empty_peeks = 0;
    if (!sources_pending) {
        begin_quiet_run();
    }
    return true;
}

bool pacer_note_empty_peek(bool sources_pending) {
    if (pacer_offer_quiet_run(sources_pending)) {
        return false;
    }
    if (++pacer.empty_peeks < idle_after) {
        return false;
    }
    pacer.empty_peeks = 0;
    return true;
}

int wait_timeout_ms(Clock::time_point now, Clock::time_point due, bool frame_pending,
                    Clock::time_point last_frame) {
    if (frame_pending) {
        due = std::min(due, last_frame + frame_interval);
    }
    if (due == nothing_due) {
        return -1;
    }
    if (due <= now) {
        return 0;
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
    return static_cast<int>(std::min<long long>(left, INT_MAX));
}

int pacer_wait_timeout(Clock::time_point now, Clock::time_point due) {
    return wait_timeout_ms(now, due, pacer.activity != pacer.activity_presented, pacer.last_frame);
}

}  // namespace win::core
