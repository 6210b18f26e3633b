#include "console/internal.h"
