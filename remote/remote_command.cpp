// The remote command client: builds the command from the program's words, runs it through the
// remote-command library and copies its output into the console byte by byte.
#include <cstring>

#include "console/console.h"
#include "platform/tolk.h"
#include "remote/remote.h"

static const uint16_t remote_shell_port = 514;

// Written once per run; the library is handed their addresses. The host name may be as long as
// DNS allows (253 characters): the field is the client's own and no peer sees its size. The user
// name keeps the server's limit of 15. The command may be 16383 characters: the server runs it as
// one argument of the user's shell, which a Linux host takes up to 131071 characters; and as each
// word adds at least its blank, the 32764 command words the run-time's count holds always make a
// command too long, so words past the count are refused with it instead of being left out.
static char host_name[254];
static char user_name[16];
static char command_line[16384];
static char error_text[128];

static const int16_t refused = -1;
static const char usage[] = "usage: wrsh HOST USER [COMMAND...]";

// Copies `word` into `field` when it fits with its terminating zero; false (nothing copied)
// when it does not.
static bool copy_word(char* field, size_t field_size, const char* word) {
    size_t length = std::strlen(word);
    if (length >= field_size) {
        return false;
    }
    std::memcpy(field, word, length + 1);
    return true;
}

// The command is words 3 onward, each followed by one blank. False, with the field left empty,
// when the joined text does not fit.
static bool join_command(int16_t argc, char** argv) {
    size_t length = 0;
    command_line[0] = 0;
    for (int16_t i = 3; i < argc; i++) {
        size_t word = std::strlen(argv[i]);
        if (word + 1 >= sizeof command_line - length) {
            command_line[0] = 0;
            return false;
        }
        std::memcpy(command_line + length, argv[i], word);
        command_line[length + word] = ' ';
        length += word + 1;
        command_line[length] = 0;
    }
    return true;
}

// A command line that does not fit the fields is refused whole rather than cut: a cut host,
// user or command would run something other than what was asked for.
static bool take_words(int16_t argc, char** argv) {
    if (argc < 3) {
        console_message_box(0, "%s", usage);
        return false;
    }
    // No host name starts with a hyphen: such a word is an option, which this program has none of.
    if (argv[1][0] == '-') {
        console_message_box(0, "wrsh takes no options.\n%s", usage);
        return false;
    }
    if (argv[1][0] == 0) {
        console_message_box(0, "%s", "The host name is empty.");
        return false;
    }
    if (!copy_word(host_name, sizeof host_name, argv[1])) {
        console_message_box(0, "%s", "The host name is longer than 253 characters.");
        return false;
    }
    if (!copy_word(user_name, sizeof user_name, argv[2])) {
        console_message_box(0, "%s", "The user name is longer than 15 characters.");
        return false;
    }
    if (!join_command(argc, argv)) {
        console_message_box(0, "%s",
                            "The command is longer than 16383 characters (a blank after each "
                            "word included).");
        return false;
    }
    return true;
}

// Flattened: the console's write of one byte compiles into this loop, which then keeps its
// registers from byte to byte instead of saving and restoring them in a call for each.
[[gnu::flatten]] static void copy_output(int16_t handle) {
    char byte;
    while (remote_read(handle, &byte, 1) > 0) {
        console_putchar(static_cast<uint8_t>(byte));
    }
}

int16_t run_remote_command(int16_t argc, char** argv) {
    if (!take_words(argc, argv)) {
        return refused;
    }
    error_text[0] = 0;
    int16_t handle = remote_open(host_name, remote_shell_port, user_name, user_name, command_line,
                                 error_text, sizeof error_text);
    if (handle < 0) {
        // Whatever the library wrote, the box never reads past the field.
        error_text[sizeof error_text - 1] = 0;
        console_message_box(0, "%s", error_text);
    } else {
        copy_output(handle);
        console_printf("Press Return: ");
        console_getchar();
    }
    return remote_close(handle);
}
