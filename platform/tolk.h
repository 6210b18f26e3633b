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

// The receive buffer of the library's own session read last, for the one-byte reads the program
// makes per byte of output: remote_read serves them inline while bytes are buffered, and the
// library takes back what was served whenever it is called (platform/tolk/session.cpp). No
// session has it (handle -1) while another table is bound.
struct receive_cursor {
    int16_t handle = -1;
    const char* next = nullptr;
    const char* end = nullptr;
};
extern receive_cursor cursor;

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
    tolk::receive_cursor& buffered = tolk::cursor;
    if (count == 1 && handle == buffered.handle && buffered.next != buffered.end &&
        buffer != nullptr) {
        *buffer = *buffered.next++;
        return 1;
    }
    return reinterpret_cast<tolk::read_fn>(tolk::bound().ordinal[3])(handle, buffer, count);
}
inline int16_t remote_close(int16_t handle) {
    return reinterpret_cast<tolk::close_fn>(tolk::bound().ordinal[5])(handle);
}
