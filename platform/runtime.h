// The run-time the program is started by: its words, the program entry it calls, and exit
// processing. Implemented in platform/runtime/.
#pragma once

#include <cstdint>

#include "platform/win.h"

// The program entry, defined by the program.
int16_t WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int16_t show);

namespace runtime {

// The words of the command line as the start-up split them; argv[argc] is null.
extern int16_t argc;
extern char** argv;

// Registers `routine` to run at exit, last registered first. 0, or -1 with nothing registered
// when all 32 places are taken.
int atexit(void (*routine)());
// Runs the exit routines, restores the display, flushes streams and ends the process with the
// low 8 bits of `code`. Called again from inside an exit routine, it finishes the remaining
// routines and ends with the new code.
[[noreturn]] void exit(int code);

}  // namespace runtime
