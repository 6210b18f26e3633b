#include "platform/win/platform.h"
