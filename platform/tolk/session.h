// Open remote commands: the request and the server's answer, the handle table and the receive
// buffer the command's output is read from.
#pragma once

#include <cstdint>
#include <string>

#include "platform/tolk/connect.h"
#include "platform/tolk/transcript.h"

namespace tolk {

int16_t open_session(const char* host, uint16_t port, const char* remote_user, const char* command,
                     char* error_text, int16_t error_size);
// Sends the request on a connected socket and reads the answer, the second half of open_session;
// the session gets a handle once the server accepted the command.
int16_t open_connected(Connected connected, Transcript transcript, const std::string& local_user,
                       const char* remote_user, const char* command, char* error_text,
                       int16_t error_size);
int16_t read_session(int16_t handle, char* buffer, int16_t count);
int16_t close_session(int16_t handle);
// Points `reading` at no session's position, for another table bound.
void forget_reading();

}  // namespace tolk
