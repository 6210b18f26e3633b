#include "platform/display/display.h"
