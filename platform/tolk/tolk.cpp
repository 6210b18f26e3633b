// The module's export table: ordinals 2, 3 and 5, and the table imports resolve through.
#include "platform/tolk.h"

#include "platform/tolk/session.h"

namespace tolk {

namespace {

// The caller's first user name is not used: the local user sent is always this process's own
// account (see open_session).
int16_t remote_open_export(const char* host, uint16_t port, const char* /*local_user*/,
                           const char* remote_user, const char* command, char* error_text,
                           int16_t error_size) {
    return open_session(host, port, remote_user, command, error_text, error_size);
}

template <typename Fn>
proc entry(Fn fn) {
    return reinterpret_cast<proc>(fn);
}

const exports own_table = {{
    nullptr,
    nullptr,
    entry<open_fn>(remote_open_export),
    entry<read_fn>(read_session),
    nullptr,
    entry<close_fn>(close_session),
}};

}  // namespace

const exports* bound_table = &own_table;

const exports& module() {
    return own_table;
}
void bind(const exports* table) {
    forget_reading();
    bound_table = table != nullptr ? table : &own_table;
}

}  // namespace tolk
