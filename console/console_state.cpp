#include "console/console_state.h"

console_state console;
