// The usage, the keys and the version, as --help and --version print them. The man page
// (docs/wrsh.1) says the same at length.
#include "platform/runtime/options.h"

namespace runtime {
namespace {

// One string in pieces that the compiler joins. fputs adds no newline, so each printed line
// carries its own, and a piece without one runs on into the next, as where the wheel's "3 " meets
// "lines". The limits and exit codes are written out here by hand rather than taken from
// constants, so a change to the program's limits, keys or settings has to be made in this text
// too.
constexpr const char usage[] =
    "usage: wrsh HOST USER [COMMAND...]\n"
    "       wrsh --help | -h | --version\n"
    "\n"
    "Runs COMMAND on HOST as USER through the remote-shell service (TCP port 514) and shows\n"
    "every byte of its output in a text-console window; then writes \"Press Return: \" and\n"
    "waits for one key. HOST is a name or an address (at most 253 characters), USER at most 15\n"
    "characters, the COMMAND words joined with a blank after each at most 16383.\n"
    "\n"
    "Keys and mouse:\n"
    "  Page Up, Page Down   scroll by a window less one line\n"
    "  Home, End            go to the first line, to the last line\n"
    "  arrow keys           scroll by one line or one column\n"
    "  scroll bars, wheel   click the arrows and tracks, drag the thumbs; the wheel scrolls 3 "
    "lines\n"
    "  mouse (x11)          drag, double or triple click to select; Shift+click extends\n"
    "  Ctrl+Shift+C         copy the selection (x11; so do Ctrl+Insert, and Ctrl+C)\n"
    "  other keys           are kept, in order, and the first one answers the prompt\n"
    "  Alt+F4, close box    end the run (exit code 0); so does Ctrl+C without a selection\n"
    "The remote command is not signalled unless WRSH_SIGNALS=remote: after the window closes it\n"
    "goes on until it next writes or ends. With it, the host connects back to wrsh (a firewall\n"
    "or NAT between them may stop that) for standard error and signals, and closing sends the\n"
    "command SIGINT for Ctrl+C, SIGHUP for SIGHUP, SIGTERM otherwise; a host that ignores the\n"
    "signal leaves the command running.\n"
    "\n"
    "Settings (environment): WRSH_DISPLAY=x11|terminal|headless, DISPLAY and WRSH_SCALE=N (x11),\n"
    "WRSH_TRANSCRIPT=FILE, COLUMNS and LINES (batch mode), WRSH_STATS=1, XDG_RUNTIME_DIR;\n"
    "WRSH_CHARSET=utf-8 shows the host's UTF-8 in the window's code page (Windows-1252, '?' for\n"
    "what it lacks), WRSH_ESCAPES=skip drops the host's escape sequences (colours, cursor\n"
    "moves); both are off unless set, and the transcript keeps the host's bytes.\n"
    "WRSH_BATCH=stream makes batch mode a stage of a pipeline: the output on standard output\n"
    "byte for byte, boxes on standard error, standard input to the command, no key read.\n"
    "Exit codes: 1 the run ended, 0 the window was closed, 255 the platform could not start;\n"
    "in stream mode 0 the output ended, 1 a refusal or a failed connection.\n"
    "See wrsh(1).\n";

}  // namespace

// The word must match whole and in the same case: --Help, --version=1 and an empty word give
// false, with nothing written. True says only that the word was an option; a failed write shows in
// the state of `out`, which stays open for the caller.
bool answer_option(std::string_view word, std::FILE* out) {
    if (word == "--help" || word == "-h") {
        std::fputs(usage, out);
        return true;
    }
    if (word == "--version") {
        // WRSH_VERSION has to expand to a string literal, since it is joined with its neighbours
        // at compile time: "1.0" would print as wrsh 1.0, while a bare number would not compile.
        std::fputs("wrsh " WRSH_VERSION "\n", out);
        return true;
    }
    return false;
}

}  // namespace runtime
