#include "platform/win/testing.h"
