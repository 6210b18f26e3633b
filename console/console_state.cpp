// The console's one state record, defined once for the whole program.
#include "console/console_state.h"

console_state console;
