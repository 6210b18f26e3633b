// Checks a module's file before it is loaded: a regular file, an ELF shared object whose headers
// and segments are all in it, and the build identity its note holds.
#include "platform/runtime/module_file.h"

#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace runtime {
namespace {

using Header = ElfW(Ehdr);
using Segment = ElfW(Phdr);
using NoteHeader = ElfW(Nhdr);

constexpr unsigned char word_size = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char byte_order =
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
// A note segment is read up to this size: a module's holds a few notes of some dozen bytes each.
constexpr size_t notes_limit = 64 * 1024;

// Reads `size` bytes at `offset`; false with the reason when the file ends before them.
bool read_at(int fd, void* data, size_t size, uint64_t offset, std::string& why) {
    for (size_t done = 0; done < size;) {
        ssize_t count = pread(fd, static_cast<char*>(data) + done, size - done,
                              static_cast<off_t>(offset + done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            why = count < 0 ? std::strerror(errno) : "it became shorter while it was read";
            return false;
        }
        done += static_cast<size_t>(count);
    }
    return true;
}

// Whether `length` bytes at `offset` lie within a file of `size` bytes.
bool within(uint64_t offset, uint64_t length, uint64_t size) {
    return offset <= size && length <= size - offset;
}

std::string cut_short(const char* part, uint64_t size) {
    return "truncated at byte " + std::to_string(size) + ", inside its " + part;
}

// The ELF header of an ELF shared object of this machine's word size and byte order.
bool read_header(int fd, uint64_t size, Header& header, std::string& why) {
    if (size < SELFMAG || !read_at(fd, header.e_ident, SELFMAG, 0, why) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        why = "not an ELF file";
        return false;
    }
    if (!within(0, sizeof header, size)) {
        why = cut_short("ELF header", size);
        return false;
    }
    if (!read_at(fd, &header, sizeof header, 0, why)) {
        return false;
    }
    if (header.e_ident[EI_CLASS] != word_size || header.e_ident[EI_DATA] != byte_order ||
        header.e_type != ET_DYN || header.e_phentsize != sizeof(Segment)) {
        why = "not a shared object of this machine's kind";
        return false;
    }
    return true;
}

// The identity in the first note of `owner` and `type` among the note segments.
std::string read_identity(int fd, const std::vector<Segment>& segments, std::string_view owner,
                          uint32_t type) {
    std::vector<char> notes;
    for (const Segment& segment : segments) {
        if (segment.p_type != PT_NOTE) {
            continue;
        }
        notes.resize(std::min<uint64_t>(segment.p_filesz, notes_limit));
        std::string unread;
        if (!read_at(fd, notes.data(), notes.size(), segment.p_offset, unread)) {
            continue;
        }
        if (auto identity = find_note(notes, segment.p_align == 8 ? 8 : 4, owner, type)) {
            return *identity;
        }
    }
    return "";
}

}  // namespace

ModuleFile check_module_file(int fd, std::string_view owner, uint32_t type) {
    ModuleFile file;
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        file.why = std::strerror(errno);
        return file;
    }
    if (!S_ISREG(status.st_mode)) {
        file.why = "not a regular file";
        return file;
    }
    auto size = static_cast<uint64_t>(status.st_size);
    Header header{};
    if (!read_header(fd, size, header, file.why)) {
        return file;
    }
    if (!within(header.e_phoff, uint64_t{header.e_phnum} * sizeof(Segment), size)) {
        file.why = cut_short("program headers", size);
        return file;
    }
    std::vector<Segment> segments(header.e_phnum);
    if (!read_at(fd, segments.data(), segments.size() * sizeof(Segment), header.e_phoff,
                 file.why)) {
        return file;
    }
    for (const Segment& segment : segments) {
        if (!within(segment.p_offset, segment.p_filesz, size)) {
            file.why = cut_short("segments", size);
            return file;
        }
    }
    file.loadable = true;
    file.identity = read_identity(fd, segments, owner, type);
    return file;
}

std::optional<std::string> find_note(std::span<const char> notes, size_t align,
                                     std::string_view owner, uint32_t type) {
    auto padded = [align](uint64_t size) { return (size + align - 1) / align * align; };
    for (uint64_t at = 0; within(at, sizeof(NoteHeader), notes.size());) {
        NoteHeader note{};
        std::memcpy(&note, notes.data() + at, sizeof note);
        at += sizeof note;
        uint64_t name_at = at;
        uint64_t description_at = name_at + padded(note.n_namesz);
        if (!within(name_at, note.n_namesz, notes.size()) ||
            !within(description_at, note.n_descsz, notes.size())) {
            return std::nullopt;
        }
        std::string_view name(notes.data() + name_at, note.n_namesz);
        if (note.n_type == type && name.size() == owner.size() + 1 && name.starts_with(owner) &&
            name.back() == '\0') {
            const char* description = notes.data() + description_at;
            return std::string(description, strnlen(description, note.n_descsz));
        }
        at = description_at + padded(note.n_descsz);
    }
    return std::nullopt;
}

}  // namespace runtime
