// A program that shows a message box before it has a window, as the console does when it cannot
// open, and then ends as the program does (exit code 1): for the tests of what ends a wait of
// start-up. Built on the run-time's process entry, as wrsh is.
//
//   startup_box      (on the display the platform settings choose)
#include "platform/runtime.h"
#include "platform/win.h"

int16_t WinMain(HINSTANCE, HINSTANCE, LPSTR, int16_t) {
    MessageBox(0, "Could not create window", "ERROR", MB_OK);
    return 1;
}
