// The remote command client: runs one command on a remote host and copies its output into the
// console.
#pragma once

#include <cstdint>

int16_t run_remote_command(int16_t argc, char** argv);
