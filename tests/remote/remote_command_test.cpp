// The remote run through the stand-in library: the command built from the words, the output
// copied into the console, the prompt, the library's refusal, and the words that do not fit.
#include <cstdlib>
#include <string>
#include <vector>

#include "console/internal.h"
#include "remote/remote.h"
#include "tests/support/console_fixture.h"
#include "tests/support/tolk_double.h"

namespace {

const char* const title = "Winsock TOLK DLL Sample";

class RemoteTest : public ConsoleTest {
  protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        console_set_title(title);
        open();
    }
    void TearDown() override {
        tolk_double::unbind();
        ConsoleTest::TearDown();
    }

    // open() resets the platform, so a test has to queue its keys after this call.
    void reopen() {
        console_close_window();
        open();
    }

    // Runs the client with word 0 "wrsh" followed by `words`; argv holds exactly argc + 1 entries.
    static int16_t run(std::vector<std::string> words, tolk_double::Remote remote = {}) {
        // Tests that loop over cases read the calls from the first entry after each run, so they
        // rely on the binding starting a new list.
        tolk_double::bind(std::move(remote));
        std::vector<std::string> storage = {"wrsh"};
        storage.insert(storage.end(), words.begin(), words.end());
        // The pointers refer to the local storage, which is complete by now; they are good only
        // until this call returns.
        std::vector<char*> argv;
        for (std::string& word : storage) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        return run_remote_command(static_cast<int16_t>(storage.size()), argv.data());
    }
};

// The user name fills both user arguments, and the command is placed between the quotes as it is,
// without escaping.
std::string open_call(const std::string& command) {
    return "remote_open(\"host\", 514, \"user\", \"user\", \"" + command + "\", 128)";
}

TEST_F(RemoteTest, CommandIsTheWordsEachFollowedByABlank) {
    const struct {
        const char* name;
        std::vector<std::string> words;
        std::string command;
    } cases[] = {
        {"no command words", {}, ""},
        {"one word", {"ls"}, "ls "},
        {"three words", {"ls", "-l", "/tmp"}, "ls -l /tmp "},
        {"a word that was quoted keeps its blanks", {"echo a  b", "c"}, "echo a  b c "},
        {"16383 characters fit", {std::string(16382, 'x')}, std::string(16382, 'x') + " "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words = {"host", "user"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        // One Return per case, because each run reads one at its prompt and the window is not
        // reopened between cases.
        wintest::type("\r");
        run(words);
        ASSERT_FALSE(tolk_double::calls().empty());
        EXPECT_EQ(tolk_double::calls()[0], open_call(c.command));
    }
}

// A host name as long as DNS allows (253 characters) and a user name as long as the server's.
TEST_F(RemoteTest, LongestNamesFit) {
    // These are the largest lengths accepted; one character more of either is refused in
    // WordsThatDoNotFitAreRefusedAndNothingRuns.
    wintest::type("\r");
    run({std::string(253, 'h'), std::string(15, 'u')});
    ASSERT_FALSE(tolk_double::calls().empty());
    EXPECT_EQ(tolk_double::calls()[0], "remote_open(\"" + std::string(253, 'h') + "\", 514, \"" +
                                           std::string(15, 'u') + "\", \"" + std::string(15, 'u') +
                                           "\", \"\", 128)");
}

TEST_F(RemoteTest, OutputIsCopiedAndThePromptFollows) {
    const struct {
        const char* name;
        std::string output;
        int16_t end_result;
        std::vector<std::string> rows;  // leading rows after the prompt is answered
    } cases[] = {
        {"no output: the prompt at once", "", 0, {"Press Return:", ""}},
        {"the prompt on the same line", "abc", 0, {"abcPress Return:", ""}},
        {"output ending in a line feed", "abc\n", 0, {"abc", "Press Return:", ""}},
        {"a zero byte shows nothing", std::string("a\0b", 3), 0, {"abPress Return:", ""}},
        {"a failed read ends the output", "ab", -1, {"abPress Return:", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reopen();
        wintest::type("\r");
        tolk_double::Remote remote;
        // The handle 3 and the close result 42 are unlike the other values here, so they show that
        // the handle reaches each read and the close, and that the close's result is what the run
        // returns.
        remote.handle = 3;
        remote.output = c.output;
        remote.end_result = c.end_result;
        remote.close_result = 42;

        EXPECT_EQ(run({"host", "user", "cmd"}, remote), 42);

        std::vector<std::string> expected_calls = {open_call("cmd ")};
        // Output is read one byte at a time, and one more read meets the end: "abc" takes four
        // reads, and so does "a", zero byte, "b", although the zero byte shows nothing.
        expected_calls.insert(expected_calls.end(), c.output.size() + 1, "remote_read(3, 1)");
        expected_calls.push_back("remote_close(3)");
        EXPECT_EQ(tolk_double::calls(), expected_calls);
        std::vector<std::string> shown = rows();
        // The window has more rows than a case lists, so only the leading ones are compared.
        shown.resize(c.rows.size());
        EXPECT_EQ(shown, c.rows);
        EXPECT_EQ(console.current_line, static_cast<int16_t>(c.rows.size() - 1))
            << "Enter is echoed as a new line";
        EXPECT_TRUE(wintest::boxes().empty());
        console_close_window();
    }
}

TEST_F(RemoteTest, HandleZeroIsAHandle) {
    wintest::type("\r");
    tolk_double::Remote remote;
    // Only a negative handle means refusal; a test for nonzero would skip the reads and the prompt
    // here.
    remote.handle = 0;
    remote.output = "x";
    run({"host", "user"}, remote);
    EXPECT_EQ(tolk_double::calls(),
              (std::vector<std::string>{open_call(""), "remote_read(0, 1)", "remote_read(0, 1)",
                                        "remote_close(0)"}));
    EXPECT_EQ(rows()[0], "xPress Return:");
}

TEST_F(RemoteTest, CtrlZAnswersThePrompt) {
    wintest::type("\x1a");
    run({"host", "user", "true"});
    EXPECT_EQ(tolk_double::calls().back(), "remote_close(0)");
    EXPECT_EQ(rows()[0], "Press Return:");
    // Unlike Return, Ctrl-Z is not echoed as a new line, so the cursor stays on the prompt's row.
    EXPECT_EQ(console.current_line, 0);
}

TEST_F(RemoteTest, RefusalShowsTheLibrarysTextLiterally) {
    wintest::type("\r");
    // Moves the Return into the typeahead before the run, so that finding it still there
    // afterwards proves that no key was read.
    console_pump();
    tolk_double::Remote remote;
    remote.handle = -1;
    // The percent sequences would be altered, or read missing arguments, if this text were used as
    // a format string.
    remote.error_text = "100% refused: %s %n %d";
    // The close is called even with handle -1, and its result, not the handle, is what the run
    // returns.
    remote.close_result = -7;

    EXPECT_EQ(run({"host", "user", "cmd"}, remote), -7);

    ASSERT_EQ(wintest::boxes().size(), 1u);
    EXPECT_EQ(wintest::boxes()[0].caption, title);
    EXPECT_EQ(wintest::boxes()[0].text, "100% refused: %s %n %d");
    EXPECT_EQ(wintest::boxes()[0].type, MB_OK);
    EXPECT_EQ(tolk_double::calls(),
              (std::vector<std::string>{open_call("cmd "), "remote_close(-1)"}));
    EXPECT_EQ(rows()[0], "") << "no prompt";
    EXPECT_EQ(console_typeahead_empty(), 0) << "no key is read";
}

// Each limit is tried one past its largest accepted value. The blank after each word counts: 8191
// + 1 + 8191 + 1 makes 16384, one more than the 16383 that fit.
TEST_F(RemoteTest, WordsThatDoNotFitAreRefusedAndNothingRuns) {
    const struct {
        const char* name;
        std::vector<std::string> words;
        std::string box;
    } cases[] = {
        {"no words", {}, "usage: wrsh HOST USER [COMMAND...]"},
        {"host only", {"host"}, "usage: wrsh HOST USER [COMMAND...]"},
        {"an option",
         {"-l", "user", "host", "ls"},
         "wrsh takes no options.\nusage: wrsh HOST USER [COMMAND...]"},
        {"an empty host name", {"", "user", "ls"}, "The host name is empty."},
        {"host name of 254",
         {std::string(254, 'h'), "user"},
         "The host name is longer than 253 characters."},
        {"user name of 16",
         {"host", std::string(16, 'u'), "ls"},
         "The user name is longer than 15 characters."},
        {"a command of 16384 with its blank",
         {"host", "user", std::string(16383, 'x')},
         "The command is longer than 16383 characters (a blank after each word included)."},
        {"words joining to 16384",
         {"host", "user", std::string(8191, 'a'), std::string(8191, 'b')},
         "The command is longer than 16383 characters (a blank after each word included)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reopen();
        wintest::type("\r");  // so that a command run by mistake ends instead of waiting
        EXPECT_EQ(run(c.words), -1);
        EXPECT_TRUE(tolk_double::calls().empty());
        ASSERT_EQ(wintest::boxes().size(), 1u);
        EXPECT_EQ(wintest::boxes()[0].caption, title);
        EXPECT_EQ(wintest::boxes()[0].text, c.box);
        EXPECT_EQ(wintest::boxes()[0].type, MB_OK);
        EXPECT_EQ(rows()[0], "");
        console_close_window();
    }
}

TEST_F(RemoteTest, ClosingTheWindowDuringOutputEndsWith0WithoutClosingTheConnection) {
    tolk_double::Remote remote;
    remote.output = "abcdef";
    // The index counts from 0, so the request arrives before the third byte, "c", with output
    // still to come.
    remote.before_byte = [](size_t index) {
        if (index == 2) {
            wintest::close_request();
        }
    };
    // Turns a call to remote_close into exit code 3, which the expected 0 would expose.
    remote.on_close = [] { std::_Exit(3); };
    EXPECT_EXIT(run({"host", "user", "cat"}, remote), ::testing::ExitedWithCode(0), "");
}

}  // namespace
