// A module's file as the loader checks it before loading: its headers and segments against the
// file's size, and the identity note found among others, whatever the sizes a note claims.
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/module_file.h"

namespace {

// The notes built here and the lookups share this type, so a note of another type, such as the 2
// in the "another type" case, must not be found.
constexpr uint32_t identity_type = 1;

// A note's bytes: its header, then owner and description each padded to `align`.
std::string note(const std::string& owner, uint32_t type, const std::string& description,
                 size_t align = 4) {
    // Rounds a part's length up to a multiple of `align` and fills with zeros: 5 bytes become 8 at
    // align 4, and 8 stay 8.
    auto padded = [align](std::string part) {
        part.resize((part.size() + align - 1) / align * align, '\0');
        return part;
    };
    // The header carries the lengths before padding, so a reader has to round them up itself to
    // reach the description and the next note.
    ElfW(Nhdr) header{static_cast<uint32_t>(owner.size()),
                      static_cast<uint32_t>(description.size()), type};
    return std::string(reinterpret_cast<const char*>(&header), sizeof header) + padded(owner) +
           padded(description);
}

// A note whose header claims any sizes while only four bytes follow it, so a reader that trusts
// the header would run past the end of the string.
std::string sizes(uint32_t owner_size, uint32_t description_size) {
    ElfW(Nhdr) header{owner_size, description_size, identity_type};
    return std::string(reinterpret_cast<const char*>(&header), sizeof header) + "wrsh";
}

struct NoteCase {
    const char* name;
    std::string notes;
    size_t align;
    // No value means no matching note was found, which is different from a note with an empty
    // text.
    std::optional<std::string> identity;
};

TEST(FindNote, FindsTheIdentityAndNeverReadsPastTheSegment) {
    // The length is passed with each literal because a plain conversion would stop at the first
    // zero. The owner's size of 5 counts its zero, and the cases with "wrsh" alone or "wrshx" must
    // not match. In all the note takes 12 + 8 + 8 = 28 bytes.
    const std::string ours =
        note(std::string("wrsh\0", 5), identity_type, std::string("1.0 x\0", 6));
    // Takes 12 + 4 + 20 = 36 bytes, so in the case that puts it first the lookup must step exactly
    // that far to land on the next header.
    const std::string build_id =
        note(std::string("GNU\0", 4), NT_GNU_BUILD_ID, "0123456789abcdef0123");
    const std::vector<NoteCase> cases = {
        {"alone", ours, 4, "1.0 x"},
        {"after another owner's", build_id + ours, 4, "1.0 x"},
        {"in a segment of 8-byte alignment",
         note(std::string("GNU\0", 4), NT_GNU_PROPERTY_TYPE_0, std::string(12, 'p'), 8) +
             note(std::string("wrsh\0", 5), identity_type, std::string("1.0 x\0", 6), 8),
         8, "1.0 x"},
        {"description up to its first zero",
         note(std::string("wrsh\0", 5), identity_type, std::string("1.0\0x", 5)), 4, "1.0"},
        {"description without a zero", note(std::string("wrsh\0", 5), identity_type, "1.0 y"), 4,
         "1.0 y"},
        {"another type", note(std::string("wrsh\0", 5), 2, std::string("1.0 x\0", 6)), 4,
         std::nullopt},
        {"owner without its zero", note("wrsh", identity_type, std::string("1.0 x\0", 6)), 4,
         std::nullopt},
        {"longer owner", note(std::string("wrshx\0", 6), identity_type, std::string("1.0 x\0", 6)),
         4, std::nullopt},
        {"none", build_id, 4, std::nullopt},
        {"empty", "", 4, std::nullopt},
        {"header cut", ours.substr(0, 10), 4, std::nullopt},
        {"description cut", ours.substr(0, ours.size() - 4), 4, std::nullopt},
        {"description past the end", sizes(5, 1000), 4, std::nullopt},
        {"largest sizes", sizes(0xffffffff, 0xffffffff), 4, std::nullopt},
        {"largest description after the owner", sizes(5, 0xfffffffc) + std::string(8, 'x'), 4,
         std::nullopt},
    };
    for (const NoteCase& c : cases) {
        EXPECT_EQ(runtime::find_note(c.notes, c.align, "wrsh", identity_type), c.identity)
            << c.name;
    }
}

// A small ELF shared object: its header, two program headers (a loadable segment over the whole
// file and a note segment holding the identity note), then the note.
struct SmallObject {
    ElfW(Ehdr) header{};
    ElfW(Phdr) segments[2]{};
    // Room for the 28 bytes of the identity note; small_object() copies without checking, so a
    // longer text needs a larger array.
    char notes[32]{};
};

SmallObject small_object() {
    SmallObject object;
    std::memcpy(object.header.e_ident, ELFMAG, SELFMAG);
    // Class and byte order follow the machine the test is built for, so the unchanged object
    // counts as its own kind.
    object.header.e_ident[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    object.header.e_ident[EI_DATA] =
        __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
    object.header.e_type = ET_DYN;
    object.header.e_phoff = offsetof(SmallObject, segments);
    object.header.e_phentsize = sizeof(ElfW(Phdr));
    object.header.e_phnum = 2;
    object.segments[0].p_type = PT_LOAD;
    // The offset stays 0, so this segment spans the whole object and a file one byte short already
    // ends inside it.
    object.segments[0].p_filesz = sizeof object;
    std::string identity = note(std::string("wrsh\0", 5), identity_type, std::string("1.0 x\0", 6));
    object.segments[1].p_type = PT_NOTE;
    object.segments[1].p_offset = offsetof(SmallObject, notes);
    // The note's real length, not the array's, which keeps the zero bytes after it out of the
    // segment.
    object.segments[1].p_filesz = identity.size();
    object.segments[1].p_align = 4;
    std::memcpy(object.notes, identity.data(), identity.size());
    return object;
}

struct FileCase {
    const char* name;
    std::function<void(SmallObject&)> change;
    size_t size;  // of the file, from the start of the object
    // Empty when the file is to be accepted; the loop derives the expected `loadable` from it.
    std::string why;
    // May be empty for an accepted file too, as in the case without a note segment.
    std::string identity;
};

TEST(CheckModuleFile, RefusesWhatTheLoaderCouldNotMapWhole) {
    // Offsets near the top of the range make offset plus size wrap. With 64-bit headers, most - 8
    // plus the 112 bytes of two program headers comes to 103, which would seem to fit in the
    // 208-byte file.
    constexpr uint64_t most = ~uint64_t{0};
    const std::vector<FileCase> cases = {
        {"whole", [](SmallObject&) {}, sizeof(SmallObject), "", "1.0 x"},
        {"without its note", [](SmallObject& o) { o.header.e_phnum = 1; }, sizeof(SmallObject), "",
         ""},
        {"cut in its header", [](SmallObject&) {}, 20,
         "truncated at byte 20, inside its ELF header", ""},
        {"cut in its program headers", [](SmallObject&) {}, sizeof(ElfW(Ehdr)) + 10,
         "truncated at byte " + std::to_string(sizeof(ElfW(Ehdr)) + 10) +
             ", inside its program headers",
         ""},
        {"cut in its segments", [](SmallObject&) {}, sizeof(SmallObject) - 1,
         "truncated at byte " + std::to_string(sizeof(SmallObject) - 1) + ", inside its segments",
         ""},
        {"program headers far out", [](SmallObject& o) { o.header.e_phoff = most - 8; },
         sizeof(SmallObject),
         "truncated at byte " + std::to_string(sizeof(SmallObject)) +
             ", inside its program headers",
         ""},
        {"segment wrapping around", [](SmallObject& o) { o.segments[0].p_offset = most - 8; },
         sizeof(SmallObject),
         "truncated at byte " + std::to_string(sizeof(SmallObject)) + ", inside its segments", ""},
        {"not ELF", [](SmallObject& o) { o.header.e_ident[EI_MAG1] = 'X'; }, sizeof(SmallObject),
         "not an ELF file", ""},
        {"not a shared object", [](SmallObject& o) { o.header.e_type = ET_EXEC; },
         sizeof(SmallObject), "not a shared object of this machine's kind", ""},
        {"other word size", [](SmallObject& o) { o.header.e_ident[EI_CLASS] = ELFCLASSNONE; },
         sizeof(SmallObject), "not a shared object of this machine's kind", ""},
    };
    for (const FileCase& c : cases) {
        // Built anew for each case, so one case's change cannot carry over to the next.
        SmallObject object = small_object();
        c.change(object);
        int fd = memfd_create("module", MFD_CLOEXEC);
        ASSERT_GE(fd, 0);
        // `c.size` must not exceed the object, since the bytes are read straight from it. The
        // write leaves the descriptor's position at the end, so the check cannot count on finding
        // it at the start.
        ASSERT_EQ(write(fd, &object, c.size), static_cast<ssize_t>(c.size));
        runtime::ModuleFile file = runtime::check_module_file(fd, "wrsh", identity_type);
        close(fd);
        EXPECT_EQ(file.loadable, c.why.empty()) << c.name;
        EXPECT_EQ(file.why, c.why) << c.name;
        EXPECT_EQ(file.identity, c.identity) << c.name;
    }
}

}  // namespace
