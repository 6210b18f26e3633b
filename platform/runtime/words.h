// The command line and its words: splitting a line into words by the start-up's rules, and the
// inverse, quoting words into a line that splits back into the same words.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

// Splits `line` into words, reading up to the first carriage return or zero byte. Blanks and
// tabs outside double quotes separate words; a quote toggles quoting and is not stored; n
// backslashes before a quote store n/2 backslashes and, for odd n, the quote itself.
std::vector<std::string> split_command_line(std::string_view line);

// `word` written so that split_command_line reads it back as one word.
std::string quote_word(std::string_view word);

// The words joined by single blanks, each quoted. False, with a one-line reason, when a word
// holds a carriage return: the splitter stops there, so the words could not come back intact.
bool join_command_line(std::span<const char* const> words, std::string& line, std::string& why);

// Splits `line` into runtime::argc and runtime::argv, with `program` as word 0 and a null entry
// after the last word. Of more words than a 16-bit count holds with word 0, the first 32766 are
// handed over: so many words never fit a command, which the program then refuses.
void set_words(std::string program, std::string_view line);

}  // namespace runtime
