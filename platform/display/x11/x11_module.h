// What the program and the X11 display's module (wrsh-x11.so) share: the module's entry point,
// the build identity both carry and its place relative to the program. The program loads the
// module only when the X11 display is asked for, so that the program itself links no X library.
//
// Both are built together from the same sources with the same compiler, so the display crosses
// the boundary as the C++ object it is (its virtual calls, std::string and std::vector arguments);
// a module from any other build is refused by its identity, read from its file before it is
// loaded, so that nothing of it runs. The program has the C++ run-time linked in and the module
// the shared one: what one allocates and the other frees goes through malloc in both, and no
// exception is caught on either side.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/display/display.h"

namespace display {

// This build's identity ("VERSION COMPILER COMPILER-VERSION BUILD-TYPE [sanitize|fuzz] HASH", the
// hash of the seam's headers and the compile options), which the module's must equal.
inline constexpr char x11_module_build[] = WRSH_X11_MODULE_BUILD;
// The module's path from the directory of the program, as installing places them (and the build
// tree mirrors): "../lib/wrsh/wrsh-x11.so" for bin/ and lib/.
inline constexpr char x11_module_from_program[] = WRSH_X11_MODULE_FROM_PROGRAM;

// The module carries its identity in an ELF note, which sits in a segment of the file, so that the
// program can read it without loading the module: owner "wrsh", this type, the identity with its
// final zero as the note's description. Its fields are 4-byte words, each part padded to 4 bytes.
inline constexpr char build_note_owner[] = "wrsh";
inline constexpr uint32_t build_note_type = 1;
inline constexpr size_t note_padded(size_t size) {
    return (size + 3) / 4 * 4;
}
template <size_t Size>
struct BuildNote {
    uint32_t owner_size = sizeof build_note_owner;
    uint32_t identity_size = Size;
    uint32_t type = build_note_type;
    char owner[note_padded(sizeof build_note_owner)] = {};
    char identity[note_padded(Size)] = {};
};
// The note of `identity`, which a module defines in a section WRSH_BUILD_NOTE_SECTION names.
template <size_t Size>
consteval BuildNote<Size> build_note(const char (&identity)[Size]) {
    BuildNote<Size> note;
    for (size_t i = 0; i < sizeof build_note_owner; ++i) {
        note.owner[i] = build_note_owner[i];
    }
    for (size_t i = 0; i < Size; ++i) {
        note.identity[i] = identity[i];
    }
    return note;
}

}  // namespace display

// A section named .note* is a note section, which the linker puts in the file's note segment.
#define WRSH_BUILD_NOTE_SECTION __attribute__((section(".note.wrsh.build"), used, aligned(4)))

// The module exports this symbol only; the rest of it is hidden when it is linked.
extern "C" {
// A new X11 display; the caller owns and deletes it.
__attribute__((visibility("default"))) display::Display* wrsh_x11_display_create();
}
