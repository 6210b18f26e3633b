// The conventional options the process answers itself before any window opens: --help, -h and
// --version.
#pragma once

#include <cstdio>
#include <string_view>

namespace runtime {

// When `word`, the first word after the program's name, is one of the options, writes the usage
// or the version to `out` and returns true; false for any other word.
bool answer_option(std::string_view word, std::FILE* out);

}  // namespace runtime
