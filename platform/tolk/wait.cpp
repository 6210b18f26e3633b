// The waits of the library: every one serves the window, so it repaints, scrolls and can be
// closed while a slow host is connected or a quiet command runs, and forwards standard input to
// the command in stream mode.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/tolk/forward.h"
#include "platform/tolk/internal.h"
#include "platform/win/platform.h"

namespace tolk {

WaitState wait_state;

bool wait_until(std::span<pollfd> fds, Clock::time_point deadline) {
    std::vector<pollfd> all;
    for (;;) {
        int ms = -1;
        if (deadline != no_deadline) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                return false;
            }
            ms = static_cast<int>(std::min<long long>(left.count(), 1000 * 1000));
        }
        all.assign(fds.begin(), fds.end());
        forward_fds(all);
        if (win::serve_until_ready(all, ms)) {
            forward_ready(std::span<const pollfd>(all).subspan(fds.size()));
            std::copy_n(all.begin(), fds.size(), fds.begin());
            if (std::any_of(fds.begin(), fds.end(),
                            [](const pollfd& p) { return p.revents != 0; })) {
                return true;
            }
        }
    }
}

void put_text(char* field, int16_t size, std::string_view text) {
    if (field == nullptr || size <= 0) {
        return;
    }
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

}  // namespace tolk
