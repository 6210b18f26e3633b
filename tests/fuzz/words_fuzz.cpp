// Splitting and joining command-line words: words joined into a line split back into the same
// words (a word with a carriage return is refused instead), and any line's words survive a join.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/words.h"

namespace {

void expect_same(const std::vector<std::string>& want, const std::vector<std::string>& got,
                 const char* what) {
    if (want != got) {
        std::fprintf(stderr, "%s: %zu words became %zu\n", what, want.size(), got.size());
        std::abort();
    }
}

// The input's zero bytes separate the words handed to the join.
std::vector<std::string> words_of(std::string_view data) {
    std::vector<std::string> words;
    size_t start = 0;
    for (size_t i = 0; i <= data.size(); ++i) {
        if (i == data.size() || data[i] == '\0') {
            words.emplace_back(data.substr(start, i - start));
            start = i + 1;
        }
    }
    return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    std::string_view data(reinterpret_cast<const char*>(bytes), size);

    std::vector<std::string> words = words_of(data);
    std::vector<const char*> pointers;
    bool has_return = false;
    for (const std::string& word : words) {
        pointers.push_back(word.c_str());
        has_return = has_return || word.find('\r') != std::string::npos;
    }
    std::string line;
    std::string why;
    bool joined = runtime::join_command_line(pointers, line, why);
    if (joined == has_return) {
        std::fprintf(stderr, "join %s a carriage return\n", joined ? "passed" : "refused without");
        std::abort();
    }
    if (joined) {
        expect_same(words, runtime::split_command_line(line), "join then split");
    }

    // Any line: its words, joined again, split into the same words.
    std::vector<std::string> split = runtime::split_command_line(data);
    pointers.clear();
    for (const std::string& word : split) {
        pointers.push_back(word.c_str());
    }
    if (!runtime::join_command_line(pointers, line, why)) {
        std::fprintf(stderr, "a split word holds a carriage return\n");
        std::abort();
    }
    expect_same(split, runtime::split_command_line(line), "split, join, split");
    return 0;
}
