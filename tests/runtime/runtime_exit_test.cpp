// Exit processing: exit routines run last registered first, at most 32 places, an exit from
// inside an exit routine, buffered streams flushed and the low 8 bits of the code.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "platform/testing/runtime_testing.h"

namespace {

int ticks = 0;

void say_a() {
    std::fputs("a", stderr);
}
void say_b() {
    std::fputs("b", stderr);
}
void say_c() {
    std::fputs("c", stderr);
}
void tick() {
    ++ticks;
}
void report_ticks() {
    std::fprintf(stderr, "[%d ticks]", ticks);
}
void never() {
    std::fputs("[never]", stderr);
}

// An exit routine that, like the console's wait when the window is closed, asks for the end of
// the program with another code while exit processing runs.
void exit_again() {
    std::fputs("e", stderr);
    runtime::exit(0);
    std::fputs("[resumed]", stderr);
}

class Exit : public ::testing::Test {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "fast");
        runtime::testing::reset_exit_routines();
    }
};

// The routines registered, in order, and what exit(1) then runs and ends with.
TEST_F(Exit, RunsRoutinesLastRegisteredFirst) {
    struct Case {
        const char* name;
        std::vector<void (*)()> routines;
        int status;
        const char* output;
    };
    for (const Case& c : std::vector<Case>{
             {"last registered first", {say_a, say_b, say_c}, 1, "^cba$"},
             // The routines before the one that exits again still run, each once, and the new
             // code wins.
             {"an exit from an exit routine finishes the rest with its code",
              {say_a, exit_again, say_c},
              0,
              "^cea$"},
         }) {
        EXPECT_EXIT(
            {
                for (void (*routine)() : c.routines) {
                    runtime::atexit(routine);
                }
                runtime::exit(1);
            },
            ::testing::ExitedWithCode(c.status), c.output)
            << c.name;
    }
}

TEST_F(Exit, EndsWithTheLowEightBitsOfTheCode) {
    struct Case {
        int code;
        int status;
    };
    for (Case c : std::vector<Case>{
             {0, 0}, {1, 1}, {255, 255}, {256, 0}, {257, 1}, {-1, 255}, {0x1234, 0x34}}) {
        EXPECT_EXIT(runtime::exit(c.code), ::testing::ExitedWithCode(c.status), "")
            << "code " << c.code;
    }
}

TEST_F(Exit, TakesThirtyTwoRoutinesAndRefusesTheThirtyThird) {
    EXPECT_EXIT(
        {
            int results = runtime::atexit(report_ticks);
            for (int i = 0; i < 31; ++i) {
                results += runtime::atexit(tick);
            }
            std::fprintf(stderr, "[sum %d]", results);
            std::fprintf(stderr, "[33rd %d]", runtime::atexit(never));
            runtime::exit(1);
        },
        ::testing::ExitedWithCode(1), "^\\[sum 0\\]\\[33rd -1\\]\\[31 ticks\\]$");
}

// Output still in a stream's buffer reaches its file: the process ends without the C library's
// own exit, so exit processing has to flush.
TEST_F(Exit, FlushesBufferedStreams) {
    char path[] = "/tmp/runtime_exit_test.XXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EXIT(
        {
            std::FILE* file = std::fopen(path, "w");
            static char buffer[BUFSIZ];
            std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
            std::fputs("still buffered", file);
            runtime::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
    std::ifstream written(path);
    std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "still buffered");
    ::unlink(path);
}

}  // namespace
