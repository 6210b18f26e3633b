// The remote command client: runs one command on a remote host and copies its output into the
// console.
#pragma once

#include <cstdint>

// Words 1 and 2 name the host and the user, the rest form the command. Returns what remote_close
// returned; -1, with a message box and nothing run, when there are fewer than two words or a word
// does not fit its field (host over 253 characters, user over 15, command text over 16383).
int16_t run_remote_command(int16_t argc, char** argv);
