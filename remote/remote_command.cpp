#include "remote/remote.h"
