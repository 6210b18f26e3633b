// The start-up's word splitting and the quoting that is its inverse.
#include "platform/runtime/words.h"

#include <cstdint>
#include <limits>

#include "platform/runtime.h"

namespace runtime {

int16_t argc = 0;
char** argv = nullptr;

}  // namespace runtime

namespace {

// Storage behind runtime::argv: the words and the pointer list with its null entry.
struct Words {
    std::vector<std::string> text;
    std::vector<char*> pointers;
};

Words words;

bool ends_line(char c) {
    return c == '\r' || c == '\0';
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// How many backslashes run from `at`.
size_t backslash_run(std::string_view line, size_t at) {
    size_t end = at;
    while (end < line.size() && line[end] == '\\') {
        ++end;
    }
    return end - at;
}

// Reads one word starting at `at` (not a blank, not the end) and leaves `at` after it.
std::string read_word(std::string_view line, size_t& at) {
    std::string word;
    bool quoting = false;
    while (at < line.size() && !ends_line(line[at]) && (quoting || !is_blank(line[at]))) {
        char c = line[at];
        if (c == '\\') {
            size_t n = backslash_run(line, at);
            at += n;
            bool quote_follows = at < line.size() && line[at] == '"';
            word.append(quote_follows ? n / 2 : n, '\\');
            if (quote_follows) {
                if (n % 2 == 1) {
                    word += '"';
                } else {
                    quoting = !quoting;
                }
                ++at;
            }
        } else if (c == '"') {
            quoting = !quoting;
            ++at;
        } else {
            word += c;
            ++at;
        }
    }
    return word;
}

}  // namespace

namespace runtime {

std::vector<std::string> split_command_line(std::string_view line) {
    std::vector<std::string> result;
    size_t at = 0;
    for (;;) {
        while (at < line.size() && is_blank(line[at])) {
            ++at;
        }
        if (at == line.size() || ends_line(line[at])) {
            return result;
        }
        result.push_back(read_word(line, at));
    }
}

std::string quote_word(std::string_view word) {
    if (!word.empty() && word.find_first_of(" \t\"") == std::string_view::npos) {
        return std::string(word);
    }
    // Backslashes are doubled only where a quote follows them, the closing quote included;
    // elsewhere the splitter keeps them as they are.
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            quoted.append(2 * backslashes + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        quoted += c;
        backslashes = 0;
    }
    quoted.append(2 * backslashes, '\\');
    quoted += '"';
    return quoted;
}

bool join_command_line(std::span<const char* const> os_words, std::string& line, std::string& why) {
    line.clear();
    for (const char* word : os_words) {
        std::string_view text(word);
        if (text.find('\r') != std::string_view::npos) {
            why = "a word of the command line holds a carriage return, which cannot be passed on";
            return false;
        }
        if (!line.empty()) {
            line += ' ';
        }
        line += quote_word(text);
    }
    return true;
}

void set_words(std::string program, std::string_view line) {
    std::vector<std::string> found = split_command_line(line);
    // The count holds word 0 and 32766 more. A program handed that many words cannot take them
    // as they are (its 16383 characters hold at most 16383 blank-ended words), so it refuses them
    // as too long; the words past the count are not handed over.
    constexpr size_t most = std::numeric_limits<int16_t>::max() - 1;
    if (found.size() > most) {
        found.resize(most);
    }
    words.text.clear();
    words.text.push_back(std::move(program));
    words.text.insert(words.text.end(), found.begin(), found.end());
    words.pointers.clear();
    for (std::string& word : words.text) {
        words.pointers.push_back(word.data());
    }
    words.pointers.push_back(nullptr);
    argc = static_cast<int16_t>(words.text.size());
    argv = words.pointers.data();
}

}  // namespace runtime
