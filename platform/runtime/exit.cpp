// Exit processing: a table of 32 exit routines run last registered first, then the platform's
// clean-up and the end of the process.
#include <unistd.h>

#include <cstdio>

#include "platform/runtime.h"
#include "platform/runtime/exit.h"
#include "platform/win/platform.h"

namespace runtime::detail {

ExitRoutines routines;

}  // namespace runtime::detail

namespace {

using runtime::detail::routines;

[[noreturn]] void end_process(int code) {
    win::stop();
    std::fflush(nullptr);
    _exit(code & 0xFF);
}

}  // namespace

namespace runtime {

int atexit(void (*routine)()) {
    if (routines.count == routines.table.size()) {
        return -1;
    }
    routines.table[routines.count++] = routine;
    return 0;
}

// Each routine leaves the table before it runs, so an exit called from inside it goes on with
// the routines registered before it, never runs one twice and ends with its own code; the outer
// call never resumes.
void exit(int code) {
    while (routines.count > 0) {
        void (*routine)() = routines.table[--routines.count];
        if (routine != nullptr) {
            routine();
        }
    }
    end_process(code);
}

}  // namespace runtime
