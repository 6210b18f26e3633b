// Loads the X11 display from its module beside the program (platform/display/x11/x11_module.h).
#pragma once

#include <memory>
#include <string>

#include "platform/display/display.h"

namespace runtime {

// The X11 display from its module at its place relative
// to the directory of `program` (the program's own path). Null with a one-line reason naming the
// module's path when there is no module there, it cannot be loaded, it comes from another build,
// or the process runs with raised privileges and someone other than root could have put it there.
std::unique_ptr<display::Display> load_x11_display(const std::string& program, std::string& why);

}  // namespace runtime
