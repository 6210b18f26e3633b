// The program entry: names and opens the console, runs the remote command in it, and closes the
// window without ending the program, so that the run-time ends it with exit code 1.
#include "console/console.h"
#include "platform/runtime.h"
#include "remote/remote.h"

int16_t WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR, int16_t) {
    console_set_title("Winsock TOLK DLL Sample");
    if (console_open(instance, previous, SW_SHOWNORMAL, 16384)) {
        run_remote_command(runtime::argc, runtime::argv);
        console_close_window();
    }
    return 1;
}
