// The terminal display's input: what ncurses hands over (characters and KEY_ codes) becomes key
// and mouse events, mouse reports and Alt+F4 put together from their pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/display/terminal/terminal_input.h"
#include "platform/display/terminal/terminal_sequences.h"

namespace {

using display::Event;
using display::terminal_input::Clock;
using display::terminal_input::Decoder;
using display::terminal_input::Input;

// Gives each event a short fixed spelling, so a table row can hold its whole expected result and a
// failed comparison prints readable text. Wheel events leave the cell out, so a wrong wheel
// position would not show in these tests, and only key events show their alt flag.
std::string text(const Event& e) {
    // Appended rather than prepended: `" " + std::to_string(...)` makes GCC 12 warn of an
    // overlapping copy that cannot happen (-Wrestrict) in optimised builds.
    std::string at = " ";
    at += std::to_string(e.col);
    at += ",";
    at += std::to_string(e.row);
    switch (e.kind) {
        case Event::Kind::key:
            // The virtual key comes first and the typed character second. A character with no key
            // of its own has key 0, as '%' in "key 0 37", and a key that types nothing has
            // character -1, as Page Up in "key 33 -1".
            return "key " + std::to_string(e.vk) + " " + std::to_string(e.ch) +
                   (e.alt ? " alt" : "");
        case Event::Kind::mouse_down:
            return "down" + at;
        case Event::Kind::mouse_up:
            return "up" + at;
        case Event::Kind::mouse_drag:
            return "drag" + at;
        case Event::Kind::mouse_double:
            return "double" + at;
        case Event::Kind::wheel_up:
            return "wheel up";
        case Event::Kind::wheel_down:
            return "wheel down";
        case Event::Kind::close:
            return "close";
        default:
            // No table expects this word, so an event of a kind not listed above fails its case
            // instead of passing unnoticed.
            return "other";
    }
}

// Turns each byte into one character input, with false marking it as a character and not a KEY_
// code. There is no UTF-8 decoding here, so characters above one byte are written as Input values
// in the tables instead.
std::vector<Input> chars(const std::string& s) {
    std::vector<Input> in;
    // The unsigned type keeps a byte above 127 from turning into a negative number, and so into a
    // huge character code, where char is signed.
    for (unsigned char c : s) {
        in.push_back({c, false});
    }
    return in;
}

// Feeds `reads` one read after another (1 ms apart, so nothing is stale between them), then lets
// what is left wait its time out, and returns the events as text.
std::vector<std::string> decode(const std::vector<std::vector<Input>>& reads) {
    // One decoder serves all the reads of a call, because a sequence split over reads is only put
    // together if its start is kept. A new one for each call keeps pressed buttons and the last
    // click from leaking into the next case.
    Decoder decoder;
    std::vector<Event> out;
    // Time is simulated from the clock's epoch and passed in, so waits and double-clicks are
    // tested without sleeping.
    Clock::time_point now{};
    for (const auto& read : reads) {
        for (Input in : read) {
            decoder.take(in, now, out);
        }
        // Called after every read, as a read's end is where the decoder may have to decide about
        // an unfinished sequence. In the split case "\033[", "1;", "3~" the first two calls must
        // keep what is held, or Alt+Home would fall apart into single keys.
        decoder.finish_read(now, out);
        now += std::chrono::milliseconds(1);
    }
    // Only here does "\033[1" come out as the keys 27, 91 and 49: until then it could still be the
    // start of Home. Without this call an input ending in an unfinished sequence would seem to
    // produce nothing.
    decoder.finish_read(now + display::terminal_input::sequence_wait, out);
    std::vector<std::string> result;
    for (const Event& e : out) {
        result.push_back(text(e));
    }
    return result;
}

TEST(TerminalInput, CharactersAndKeysBecomeTheKeysTheConsoleUses) {
    struct Case {
        const char* name;
        // The flag decides how the number is read: true for a KEY_ code of ncurses, false for a
        // character.
        std::vector<Input> in;
        // An empty list demands that the input be swallowed without any event.
        std::vector<std::string> expected;
    };
    // Control characters name the letter 64 above them: Ctrl+J is 10, so key 74, and Ctrl+Z is 26,
    // so key 90. Enter, Tab and Backspace keep their own keys, and Ctrl+C becomes a close request.
    // Escape joins a following F4 as Alt, but before an ordinary letter it stays a key of its own.
    const Case cases[] = {
        {"Enter", {{13, false}}, {"key 13 13"}},
        {"keypad Enter", {{KEY_ENTER, true}}, {"key 13 13"}},
        {"Ctrl+J", {{10, false}}, {"key 74 10"}},
        {"Ctrl+Z", {{26, false}}, {"key 90 26"}},
        {"Ctrl+C: a close request", {{3, false}}, {"close"}},
        {"Backspace as DEL", {{127, false}}, {"key 8 8"}},
        {"Backspace as ^H", {{8, false}}, {"key 8 8"}},
        {"Backspace key", {{KEY_BACKSPACE, true}}, {"key 8 8"}},
        {"Tab", {{9, false}}, {"key 9 9"}},
        {"letter", {{'a', false}}, {"key 65 97"}},
        {"digit", {{'7', false}}, {"key 55 55"}},
        {"punctuation", {{'%', false}}, {"key 0 37"}},
        {"e acute", {{0xE9, false}}, {"key 0 233"}},
        {"euro sign", {{0x20AC, false}}, {"key 0 8364"}},
        {"beyond 16 bits: nothing", {{0x1F600, false}}, {}},
        {"Page Up, Page Down", {{KEY_PPAGE, true}, {KEY_NPAGE, true}}, {"key 33 -1", "key 34 -1"}},
        {"Home, End", {{KEY_HOME, true}, {KEY_END, true}}, {"key 36 -1", "key 35 -1"}},
        {"arrows",
         {{KEY_LEFT, true}, {KEY_UP, true}, {KEY_RIGHT, true}, {KEY_DOWN, true}},
         {"key 37 -1", "key 38 -1", "key 39 -1", "key 40 -1"}},
        {"Shift+Page Up", {{KEY_SPREVIOUS, true}}, {"key 33 -1"}},
        {"the other keys with Shift",
         {{KEY_SNEXT, true},
          {KEY_SHOME, true},
          {KEY_SEND, true},
          {KEY_SLEFT, true},
          {KEY_SRIGHT, true},
          {KEY_SR, true},
          {KEY_SF, true}},
         {"key 34 -1", "key 36 -1", "key 35 -1", "key 37 -1", "key 39 -1", "key 38 -1",
          "key 40 -1"}},
        {"Delete, Shift+Tab", {{KEY_DC, true}, {KEY_BTAB, true}}, {"key 46 -1", "key 9 -1"}},
        {"unknown key: nothing", {{KEY_F(7), true}}, {}},
        {"F4", {{KEY_F(4), true}}, {"key 115 -1"}},
        {"Alt+F4 as xterm sends it", {{KEY_F(52), true}}, {"key 115 -1 alt"}},
        {"Alt+F4 as Escape, F4", {{27, false}, {KEY_F(4), true}}, {"key 115 -1 alt"}},
        {"Escape then a letter", {{27, false}, {'x', false}}, {"key 27 27", "key 88 120"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode({c.in}), c.expected) << c.name;
    }
}

// Every common form of each key, whatever TERM says: those ncurses did not decode reach the
// decoder as characters. Insert and the F-keys but F4 are keys the window system has no use for.
TEST(TerminalInput, EscapeSequencesInEveryCommonFormAreTheirKeys) {
    struct Case {
        const char* name;
        // Each inner list is one read. Most cases need a single one; several show that the result
        // does not depend on where the input was divided.
        std::vector<std::vector<Input>> reads;
        std::vector<std::string> expected;
    };
    const std::string home = "key 36 -1";
    const std::string end = "key 35 -1";
    const std::string f4 = "key 115 -1";
    // In xterm's forms the modifier number is 1 plus 1 for Shift, 2 for Alt and 4 for Ctrl, so
    // "1;5A" is Ctrl+Up and "1;3H" is Alt+Home; only Alt leaves a mark on the event. The
    // application keypad's final letters lie 64 above their characters: 'p' is 112 and gives 48,
    // the digit 0. Of three Escapes before "[4~" the last starts the sequence, the second means
    // Alt and the first is a key.
    const Case cases[] = {
        {"xterm's Home and End", {chars("\033OH\033OF\033[H\033[F")}, {home, end, home, end}},
        {"VT220's, tmux's and screen's Home and End", {chars("\033[1~\033[4~")}, {home, end}},
        {"rxvt's Home and End", {chars("\033[7~\033[8~")}, {home, end}},
        {"Delete, Page Up, Page Down",
         {chars("\033[3~\033[5~\033[6~")},
         {"key 46 -1", "key 33 -1", "key 34 -1"}},
        {"Insert: nothing", {chars("\033[2~")}, {}},
        {"arrows, normal and application mode",
         {chars("\033[A\033[B\033OC\033OD")},
         {"key 38 -1", "key 40 -1", "key 39 -1", "key 37 -1"}},
        {"xterm's modifiers: Ctrl, Shift, Alt",
         {chars("\033[1;5A\033[1;2F\033[1;3H\033[3;3~\033[5;5~")},
         {"key 38 -1", end, home + " alt", "key 46 -1 alt", "key 33 -1"}},
        {"rxvt's Ctrl, Shift and both",
         {chars("\033[7^\033[3$\033[6@\033Oa\033[b")},
         {home, "key 46 -1", "key 34 -1", "key 38 -1", "key 40 -1"}},
        {"F4 in every form",
         {chars("\033OS\033[14~\033[[D\033[1;2S\033O5S")},
         {f4, f4, f4, f4, f4}},
        {"Alt+F4 in xterm's forms", {chars("\033[1;3S\033[14;3~")}, {f4 + " alt", f4 + " alt"}},
        {"the other F-keys: nothing",
         {chars("\033OP\033[11~\033[[A\033[15~\033[17~\033[24~\033[1;5Q")},
         {}},
        {"Shift+Tab", {chars("\033[Z")}, {"key 9 -1"}},
        {"the keypad in application mode",
         {chars("\033OM\033Op\033Oy\033Ok")},
         {"key 13 13", "key 48 48", "key 57 57", "key 0 43"}},
        {"Alt as an Escape before the key",
         {chars("\033\033[A"), {{27, false}, {KEY_HOME, true}}},
         {"key 38 -1 alt", home + " alt"}},
        {"reports of the terminal and unknown sequences: nothing",
         {chars("\033[?1;2c\033[200~\033[I\033[>0;1c\033Oe\033[x")},
         {}},
        {"between characters", {chars("a\033[1~b")}, {"key 65 97", home, "key 66 98"}},
        {"split over reads", {chars("\033["), chars("1;"), chars("3~")}, {home + " alt"}},
        {"cut short by a character no sequence has: the keys",
         {chars("\033[1\r")},
         {"key 27 27", "key 0 91", "key 49 49", "key 13 13"}},
        {"the start of a sequence alone: the keys once it waited",
         {chars("\033[1")},
         {"key 27 27", "key 0 91", "key 49 49"}},
        {"Escape twice, then a sequence", {chars("\033\033\033[4~")}, {"key 27 27", end + " alt"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.reads), c.expected) << c.name;
    }
}

// Keys ncurses reports by the names of the terminfo entry's own, and F13 to F63 (the F-keys with
// modifiers in xterm's entry), are the keys they name.
TEST(TerminalInput, KeysByNamesOfTheTerminalsOwnAreTheirKeys) {
    struct Case {
        const char* name;
        bool known;
        wint_t key;
        bool alt;
    };
    // The digit at the end is the same modifier number as in the sequences: 3 is Alt and 7 is Alt
    // with Ctrl, so both set alt, while 2 and 5 do not. A name without a digit is the plain key;
    // 9, a letter in the digit's place or an unlisted name is refused.
    const Case cases[] = {
        {"kUP5", true, KEY_UP, false},     {"kHOM3", true, KEY_HOME, true},
        {"kDC", true, KEY_DC, false},      {"kNXT7", true, KEY_NPAGE, true},
        {"kRIT2", true, KEY_RIGHT, false}, {"kUP9", false, 0, false},
        {"kDN", true, KEY_DOWN, false},    {"kxIN", false, 0, false},
        {"kUPX", false, 0, false},
    };
    for (const Case& c : cases) {
        // Cleared for every case, so that a value left by the previous name cannot pass for this
        // one's result.
        wint_t key = 0;
        bool alt = false;
        ASSERT_EQ(display::terminal_sequences::named_key(c.name, key, alt), c.known) << c.name;
        // For a refused name only the return value is checked; what happens to the two outputs is
        // left open.
        if (c.known) {
            EXPECT_EQ(key, c.key) << c.name;
            EXPECT_EQ(alt, c.alt) << c.name;
        }
    }
    wint_t key = 0;
    bool alt = false;
    // A null name must be refused, not read as a string.
    EXPECT_FALSE(display::terminal_sequences::named_key(nullptr, key, alt));
    // xterm's entry numbers modified F-keys in steps of 12: 4 + 12 is Shift+F4, 4 + 24 is Ctrl+F4
    // and 4 + 48 is Alt+F4. The last, 49, is Alt+F1, which gives nothing, so four inputs make
    // three events.
    EXPECT_EQ(
        decode({{{KEY_F(16), true}, {KEY_F(28), true}, {KEY_F(52), true}, {KEY_F(49), true}}}),
        (std::vector<std::string>{"key 115 -1", "key 115 -1", "key 115 -1 alt"}));
}

TEST(TerminalInput, LoneEscapeWaitsForTheRestOfASequenceThenIsTheKey) {
    Decoder decoder;
    std::vector<Event> out;
    Clock::time_point t{};
    decoder.take({27, false}, t, out);
    // The read ends at the very instant the Escape came, so it must be held: the rest of a
    // sequence may arrive in the next read.
    decoder.finish_read(t, out);
    EXPECT_TRUE(out.empty());
    // One more than the 25 ms after which the Escape is released below, so a caller sleeping this
    // long finds it due when it wakes.
    EXPECT_EQ(decoder.wait_limit_ms(t), 26);  // a wait wakes up in time
    decoder.finish_read(t + std::chrono::milliseconds(24), out);
    EXPECT_TRUE(out.empty());
    decoder.finish_read(t + std::chrono::milliseconds(25), out);
    // Stops the test here if nothing came out, since the next line reads the first event.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(text(out[0]), "key 27 27");
    // With nothing held there is no deadline, and -1 is what poll takes as a wait without limit.
    EXPECT_EQ(decoder.wait_limit_ms(t), -1);
}

// Builds a report in the SGR form, which counts cells from 1 while events count from 0: sgr(0, 86,
// 24, 'M') is "\033[<0;87;25M" and must come back as "down 86,24". The end is 'M' for a press, a
// motion or the wheel and 'm' for a release.
std::string sgr(int code, int col, int row, char end) {
    return "\033[<" + std::to_string(code) + ";" + std::to_string(col + 1) + ";" +
           std::to_string(row + 1) + end;
}

TEST(TerminalInput, MouseReportsBecomeMouseEvents) {
    struct Case {
        const char* name;
        std::vector<std::vector<Input>> reads;
        std::vector<std::string> expected;
    };
    // In the code, 32 marks motion, 64 and 65 are the wheel, 16 is Ctrl and 2 the right button.
    // The older form sends each value as one byte plus 32: 'w' is 119, so column 87 counted from 1
    // and 86 in the event, and '#' is 3, a release. The string with \0 needs its explicit length
    // of 6, or it would end before its last byte. A third press on the cell is a plain one again,
    // so a double-click does not start another.
    const Case cases[] = {
        {"press and release in one read",
         {chars(sgr(0, 86, 24, 'M') + sgr(0, 86, 24, 'm'))},
         {"down 86,24", "up 86,24"}},
        {"drag",
         {chars(sgr(0, 10, 10, 'M') + sgr(32, 11, 10, 'M') + sgr(32, 12, 12, 'M') +
                sgr(0, 12, 12, 'm'))},
         {"down 10,10", "drag 11,10", "drag 12,12", "up 12,12"}},
        {"motion and release without a press: nothing",
         {chars(sgr(32, 5, 5, 'M') + sgr(0, 5, 5, 'm'))},
         {}},
        {"wheel", {chars(sgr(64, 3, 3, 'M') + sgr(65, 3, 3, 'M'))}, {"wheel up", "wheel down"}},
        {"modifiers ignored, other buttons ignored",
         {chars(sgr(16, 1, 2, 'M') + sgr(2, 1, 2, 'M') + sgr(16, 1, 2, 'm'))},
         {"down 1,2", "up 1,2"}},
        {"columns beyond 223", {chars(sgr(0, 300, 1, 'M'))}, {"down 300,1"}},
        {"numbers too long for a cell: saturated, not overflowed",
         {chars("\033[<0;99999999999;1M")},
         {"down 999999,0"}},
        {"a report split over reads",
         {chars("\033[<0;8"), chars("7;25M"), chars(sgr(0, 86, 24, 'm'))},
         {"down 86,24", "up 86,24"}},
        {"second press on the cell: double-click",
         {chars(sgr(0, 4, 0, 'M') + sgr(0, 4, 0, 'm') + sgr(0, 4, 0, 'M') + sgr(0, 4, 0, 'm') +
                sgr(0, 4, 0, 'M'))},
         {"down 4,0", "up 4,0", "double 4,0", "up 4,0", "down 4,0"}},
        {"second press elsewhere: two presses",
         {chars(sgr(0, 4, 0, 'M') + sgr(0, 4, 0, 'm') + sgr(0, 5, 0, 'M'))},
         {"down 4,0", "up 4,0", "down 5,0"}},
        {"the older form", {chars("\033[M w9\033[M#w9")}, {"down 86,24", "up 86,24"}},
        {"cells before the first: at the first",
         {chars("\033[<0;0;0M"), chars(std::string("\033[M#\024\0", 6))},
         {"down 0,0", "up 0,0"}},
        {"keys around a report",
         {chars(std::string("a").append(sgr(0, 1, 1, 'M')).append("b"))},
         {"key 65 97", "down 1,1", "key 66 98"}},
        {"cut short by a character no report has: the keys",
         {chars("\033[<1;\t")},
         {"key 27 27", "key 0 91", "key 0 60", "key 49 49", "key 0 59", "key 9 9"}},
        {"ended by a letter no report ends with: nothing", {chars("\033[<1;2;3x")}, {}},
        {"the older form cut short: nothing", {chars("\033[M ")}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.reads), c.expected) << c.name;
    }
}

// The counterpart of the double-click case above: the same cell and the same reports, with only
// the time between the presses changed. It drives the decoder directly because decode() gives all
// the inputs of one read the same time.
TEST(TerminalInput, PressesFarApartInTimeAreNoDoubleClick) {
    Decoder decoder;
    std::vector<Event> out;
    Clock::time_point t{};
    for (Input in : chars(sgr(0, 4, 0, 'M') + sgr(0, 4, 0, 'm'))) {
        decoder.take(in, t, out);
    }
    for (Input in : chars(sgr(0, 4, 0, 'M'))) {
        // No finish_read follows, as a complete report must yield its event from take itself.
        decoder.take(in, t + std::chrono::milliseconds(400), out);
    }
    // Exactly three events: the first press, its release and the second press. The check also
    // guards the access to the third.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(text(out[2]), "down 4,0");
}

}  // namespace
