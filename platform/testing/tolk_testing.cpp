// The remote-command library's test controls.
#include "platform/testing/tolk_testing.h"

#include "platform/tolk/internal.h"
#include "platform/tolk/session.h"

namespace tolk::testing {

void set_time_limit(std::chrono::milliseconds limit) {
    wait_state.limit = limit;
}

std::chrono::milliseconds default_time_limit() {
    return standard_time_limit;
}

int16_t open_on_socket(int fd, const char* remote_user, const char* command, char* error_text,
                       int16_t error_size) {
    return open_connected(Connected{UniqueFd(fd), true}, Transcript{}, "tester", remote_user,
                          command, error_text, error_size);
}

}  // namespace tolk::testing
