// How the program ends: the program entry, the exit codes 1 and 0, and the window left open at
// the program's end. The ends are death tests, since each one ends the process.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/internal.h"
#include "platform/runtime.h"
#include "tests/support/console_fixture.h"
#include "tests/support/tolk_double.h"

namespace {

using ::testing::ExitedWithCode;

class LifetimeTest : public ConsoleTest {
  protected:
    void TearDown() override {
        tolk_double::unbind();
        ConsoleTest::TearDown();
    }

    // The program's words as the run-time hands them over.
    void words(std::vector<std::string> words) {
        storage_ = std::move(words);
        storage_.insert(storage_.begin(), "wrsh");
        argv_.clear();
        // Pointers are taken only after word 0 is in place, since an insertion may move the
        // strings and leave argv_ dangling.
        for (std::string& word : storage_) {
            argv_.push_back(word.data());
        }
        argv_.push_back(nullptr);
        // argc counts word 0 but not the null entry: four words give argc 5 and a null argv[5].
        runtime::argc = static_cast<int16_t>(storage_.size());
        runtime::argv = argv_.data();
    }

    // The whole program from its entry to the run-time's exit.
    [[noreturn]] static void program() { runtime::exit(WinMain(1, 0, nullptr, SW_SHOWNORMAL)); }

  private:
    // Owns the characters argv_ points into, so both must outlive the use of runtime::argv.
    std::vector<std::string> storage_;
    std::vector<char*> argv_;
};

TEST_F(LifetimeTest, WinMainRunsTheCommandInANormallyShownWindowAndClosesIt) {
    words({"host", "user", "echo", "hi"});
    tolk_double::Remote remote;
    remote.output = "hi\n";
    tolk_double::bind(remote);
    wintest::type("\r");

    EXPECT_EQ(WinMain(1, 0, nullptr, SW_HIDE), 1);

    EXPECT_STREQ(console.title, "Winsock TOLK DLL Sample");
    EXPECT_EQ(console.active, 0);
    EXPECT_FALSE(wintest::window_exists(console_window()));
    EXPECT_EQ(wintest::calls({"ShowWindow"}),
              std::vector<std::string>{"ShowWindow(" + std::to_string(console_window()) + ", 1)"})
        << "the window is shown normally whatever the program is asked";
    EXPECT_EQ(wintest::calls({"GlobalAlloc"})[0], "GlobalAlloc(2, 16384)");
    EXPECT_EQ(tolk_double::calls().front(),
              "remote_open(\"host\", 514, \"user\", \"user\", \"echo hi \", 128)");
    EXPECT_EQ(tolk_double::calls().back(), "remote_close(0)");
}

TEST_F(LifetimeTest, WinMainRunsNothingWhenTheConsoleFailsToOpen) {
    words({"host", "user", "echo", "hi"});
    tolk_double::bind({});
    // WinMain returns 1 here just as after a normal run, so the empty call list and the single box
    // are what tell the two apart.
    wintest::fail_next(wintest::Call::GlobalAlloc);
    EXPECT_EQ(WinMain(1, 0, nullptr, SW_SHOWNORMAL), 1);
    EXPECT_TRUE(tolk_double::calls().empty());
    EXPECT_EQ(wintest::boxes().size(), 1u);
}

TEST_F(LifetimeTest, NormalRunEndsWith1) {
    words({"host", "user", "true"});
    tolk_double::bind({});
    wintest::type("\r");
    EXPECT_EXIT(program(), ExitedWithCode(1), "");
}

TEST_F(LifetimeTest, RefusedCommandEndsWith1) {
    words({"host", "user", "true"});
    tolk_double::Remote remote;
    remote.handle = -1;
    remote.error_text = "refused";
    tolk_double::bind(remote);
    EXPECT_EXIT(program(), ExitedWithCode(1), "");
}

TEST_F(LifetimeTest, ClosingTheWindowDuringOutputEndsWith0) {
    words({"host", "user", "cat"});
    tolk_double::Remote remote;
    remote.output = std::string(100, 'x');
    remote.before_byte = [](size_t index) {
        if (index == 50) {
            wintest::close_request();
        }
    };
    // A call to remote_close would end the process with 3, so the expected 0 also proves that the
    // connection was not closed first.
    remote.on_close = [] { std::_Exit(3); };
    tolk_double::bind(remote);
    EXPECT_EXIT(program(), ExitedWithCode(0), "");
}

TEST_F(LifetimeTest, ClosingTheWindowAtThePromptEndsWith0) {
    open();
    wintest::close_request();
    // The statement runs in a child process, so the close request is still pending here for the
    // second death test.
    EXPECT_EXIT(console_getchar(), ExitedWithCode(0), "");
    char line[16];
    EXPECT_EXIT(console_gets(line), ExitedWithCode(0), "");
}

void report_hook() {
    std::fprintf(stderr, "hook ran with active %d\n", console.active);
}

TEST_F(LifetimeTest, UserCloseRunsTheHookThenEndsWith0) {
    open();
    console_set_close_hook(report_hook);
    wintest::close_request();
    // Active 1 in the hook's line shows that it runs while the console still counts as open.
    EXPECT_EXIT(console_pump(), ExitedWithCode(0), "hook ran with active 1");
}

TEST_F(LifetimeTest, WindowLeftOpenAtProgramEndStaysUntilClosedThenEndsWith0) {
    open();
    console_printf("still here");
    wintest::close_request();
    // The code asked for is 1, but the user's close during the final wait replaces it with 0.
    EXPECT_EXIT(runtime::exit(1), ExitedWithCode(0), "");
}

TEST_F(LifetimeTest, ClosedWindowAtProgramEndKeepsTheCode) {
    open();
    console_close_window();
    EXPECT_EXIT(runtime::exit(1), ExitedWithCode(1), "");
}

}  // namespace
