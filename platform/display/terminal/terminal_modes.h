// The modes to give a terminal back with, shared by the instances running on it: those it had
// before the first of them took it over, so that whichever ends last leaves it as it was found.
#pragma once

#include <termios.h>

#include <string>

namespace display::terminal_modes {

// The file in the per-user directory that keeps the modes of the terminal `fd` is open on;
// empty when there is no such directory or `fd` is no terminal.
std::string shared_file(int fd);

// The modes the terminal `fd` is open on had before the instances running on it took it over,
// or its present modes when none runs (or the shared file cannot be used). Counts this process
// among them until release() or its end, however it ends. False when `fd` has no modes.
bool take(int fd, termios& modes);
// Called once the terminal has been given back.
void release();

}  // namespace display::terminal_modes
