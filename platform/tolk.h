// Module TOLK, the remote-command library, as the program imports it: three operations reached
// by ordinal through the module's export table. Implemented in platform/tolk/.
#pragma once

#include <cstdint>

namespace tolk {

using open_fn = int16_t (*)(const char* host, uint16_t port, const char* local_user,
                            const char* remote_user, const char* command, char* error_text,
                            int16_t error_size);
using read_fn = int16_t (*)(int16_t handle, char* buffer, int16_t count);
using close_fn = int16_t (*)(int16_t handle);

// The module's export table, indexed by ordinal. Only ordinals 2, 3 and 5 are exported.
// Entries are stored as a generic procedure type and cast back to their own type on the call.
using proc = void (*)();
struct exports {
    proc ordinal[6];
};

// The library's own table.
const exports& module();
// The table imports resolve through: the library's own unless a test has bound another. Read
// inline, since the program reads its output through it one byte per call.
extern const exports* bound_table;
inline const exports& bound() {
    return *bound_table;
}
void bind(const exports* table);  // null binds the library's own table again

}  // namespace tolk

// The three imports, resolved by ordinal on every call.
inline int16_t remote_open(const char* host, uint16_t port, const char* local_user,
                           const char* remote_user, const char* command, char* error_text,
                           int16_t error_size) {
    auto fn = reinterpret_cast<tolk::open_fn>(tolk::bound().ordinal[2]);
    return fn(host, port, local_user, remote_user, command, error_text, error_size);
}
inline int16_t remote_read(int16_t handle, char* buffer, int16_t count) {
    return reinterpret_cast<tolk::read_fn>(tolk::bound().ordinal[3])(handle, buffer, count);
}
inline int16_t remote_close(int16_t handle) {
    return reinterpret_cast<tolk::close_fn>(tolk::bound().ordinal[5])(handle);
}
