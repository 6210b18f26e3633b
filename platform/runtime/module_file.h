// Checks a module's file before it is loaded: that it is whole, and the build identity it carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace runtime {

// What the check found: a whole shared object with its identity (empty when it carries none), or
// why the file cannot be loaded.
struct ModuleFile {
    bool loadable = false;
    std::string identity;
    std::string why;
};

// Reads the file open as `fd` without loading it: a regular file (so that reading it cannot block)
// holding an ELF shared object of this machine's word size and byte order whose header, program
// headers and segments all lie within the file, as mapping it needs: a segment cut off would
// fault when the loader touches it. The identity is the description of its note of `owner` and
// `type`.
ModuleFile check_module_file(int fd, std::string_view owner, uint32_t type);

// The description of the first note of `owner` and `type` in `notes` (a note segment's bytes,
// whose parts are padded to `align`), up to its first zero; nothing when there is none or a note
// runs past the end.
std::optional<std::string> find_note(std::span<const char> notes, size_t align,
                                     std::string_view owner, uint32_t type);

}  // namespace runtime
