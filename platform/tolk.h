// Module TOLK, the remote-command library, as the program imports it: three operations, called
// through the bound export table (the library's own, or a test's) at each one's ordinal, apart
// from one-byte reads of buffered output, served inline. Implemented in platform/tolk/.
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

// A session's read position in its receive buffer, with the session's handle.
struct receive_cursor {
    const char* next = nullptr;  // first byte not yet handed out
    const char* end = nullptr;   // one past the last byte received
    int16_t handle = -1;
};
// The program reads its output one byte per call: remote_read serves such reads inline from the
// position of the session read last, which is that session's own, so nothing is copied back.
// It is an empty position of handle -1 before the first read, once that session is closed and
// while a test has bound another table (platform/tolk/session.cpp).
extern receive_cursor* reading;

// The library's own table.
const exports& module();
// The table the imports call through: the library's own unless a test has bound another. Read
// inline, since the program reads its output through it one byte per call.
extern const exports* bound_table;
inline const exports& bound() {
    return *bound_table;
}
void bind(const exports* table);  // null binds the library's own table again

}  // namespace tolk

// The three imports: each call takes the bound table's entry at its ordinal (nothing is looked up
// by name or loaded); remote_read serves a one-byte read of a buffered byte without a call.
inline int16_t remote_open(const char* host, uint16_t port, const char* local_user,
                           const char* remote_user, const char* command, char* error_text,
                           int16_t error_size) {
    auto fn = reinterpret_cast<tolk::open_fn>(tolk::bound().ordinal[2]);
    return fn(host, port, local_user, remote_user, command, error_text, error_size);
}
inline int16_t remote_read(int16_t handle, char* buffer, int16_t count) {
    tolk::receive_cursor& buffered = *tolk::reading;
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
