#include "platform/tolk.h"
