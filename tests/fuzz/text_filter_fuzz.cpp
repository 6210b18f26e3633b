// The text settings' filter on any bytes from a host: the output is the same however the input is
// cut into blocks, no call writes past the room it was promised, no escape byte passes while
// escapes are skipped, and decoding never lengthens the output.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tolk/text_filter.h"

namespace {

void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

// The output for `data` fed in blocks of `block` bytes (the last one shorter), each into a buffer
// of exactly the room promised, so that a write past it is caught by the address sanitizer.
std::string filtered(tolk::TextSettings settings, std::string_view data, size_t block) {
    tolk::TextFilter filter;
    filter.settings = settings;
    std::string out;
    for (size_t at = 0; at < data.size(); at += block) {
        size_t size = std::min(block, data.size() - at);
        std::vector<char> room(size + tolk::text_held_most);
        size_t n = tolk::filter_text(filter, data.data() + at, size, room.data());
        require(n <= room.size(), "a block wrote past its room");
        out.append(room.data(), n);
    }
    std::vector<char> rest(tolk::text_held_most);
    out.append(rest.data(), tolk::finish_text(filter, rest.data()));
    return out;
}

}  // namespace

// The first byte chooses the settings (bit 0 decodes UTF-8, bit 1 skips escapes) and the second
// the block size; the rest is the host's output.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 2) {
        return 0;
    }
    tolk::TextSettings settings{(bytes[0] & 1) != 0, (bytes[0] & 2) != 0};
    size_t block = bytes[1] % 16 + 1;
    std::string_view data(reinterpret_cast<const char*>(bytes) + 2, size - 2);

    std::string whole = filtered(settings, data, data.size() + 1);
    require(filtered(settings, data, block) == whole, "cutting into blocks changed the output");
    require(filtered(settings, data, 1) == whole, "a byte at a time changed the output");
    if (settings.skip_escapes) {
        require(whole.find('\x1B') == std::string::npos, "an escape byte passed");
    }
    require(whole.size() <= data.size(), "the output is longer than the input");
    return 0;
}
