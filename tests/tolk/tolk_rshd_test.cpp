// The remote-command library against the system's remote-shell server on loopback, as the test
// command starts it (scripts/rshd.sh): user rshtest trusts root from 127.0.0.1 and ::1, user
// rshnorhosts trusts nobody.
#include <grp.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/testing.h"
#include "platform/tolk.h"
#include "platform/tolk/second_connection.h"

namespace {

constexpr uint16_t shell_port = 514;

// True when /proc shows a listener (state 0A) on `endpoint` ("0100007F:0202" is 127.0.0.1:514).
bool listening(const char* table, const std::string& endpoint) {
    std::ifstream in(table);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        if (fields >> slot >> local >> remote >> state && local == endpoint && state == "0A") {
            return true;
        }
    }
    return false;
}

struct Outcome {
    int16_t handle = -1;
    std::string error;
    std::string output;
};

// Runs `command` as `user` on `host`, reading the output one byte per call.
Outcome run(const char* command, const char* user = "rshtest", const char* host = "127.0.0.1") {
    Outcome result;
    char error[128];
    std::memset(error, '#', sizeof error);
    result.handle = remote_open(host, shell_port, user, user, command, error, sizeof error);
    if (result.handle < 0) {
        result.error.assign(error, strnlen(error, sizeof error));
        return result;
    }
    char byte;
    while (remote_read(result.handle, &byte, 1) > 0) {
        result.output.push_back(byte);
    }
    EXPECT_EQ(remote_close(result.handle), 0);
    return result;
}

class TolkRshd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!listening("/proc/net/tcp", "0100007F:0202")) {
            GTEST_SKIP() << "no remote-shell server on 127.0.0.1:514 (scripts/rshd.sh start)";
        }
        if (geteuid() != 0) {
            GTEST_SKIP() << "the loopback server trusts root only";
        }
        wintest::reset();
        tolk::bind(nullptr);
    }
};

std::string all_byte_values() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) {
        bytes.push_back(static_cast<char>(i));
    }
    return bytes;
}

const char* const all_bytes_command =
    R"sh(for i in $(seq 0 255); do printf "\\$(printf %o $i)"; done)sh";
const char* const twenty_megabytes_command = "seq 1 3000000 2>/dev/null | head -c 20000000";

TEST_F(TolkRshd, OutputArrivesByteForByte) {
    struct Case {
        const char* command;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"echo hello world", "hello world\n"},
        // Standard error comes in the same stream, in the order it was written.
        {"echo a; echo b >&2; echo c; echo d >&2", "a\nb\nc\nd\n"},
        {"printf 'no newline'", "no newline"},
        {"true", ""},
        // Standard input is ended, so a command that reads it finishes.
        {"cat; echo done", "done\n"},
        {all_bytes_command, all_byte_values()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Outcome result = run(c.command);
        ASSERT_GE(result.handle, 0) << result.error;
        EXPECT_EQ(result.output, c.expected);
    }
}

// What twenty_megabytes_command prints: the first 20 MB of the numbers from 1, one a line.
std::string twenty_megabytes() {
    constexpr size_t size = 20'000'000;
    std::string text;
    text.reserve(size + 16);
    for (int n = 1; text.size() < size; ++n) {
        text += std::to_string(n);
        text += '\n';
    }
    text.resize(size);
    return text;
}

// Twenty megabytes through one-byte reads, compared with the same text made here.
TEST_F(TolkRshd, TwentyMegabytesIntact) {
    std::string expected = twenty_megabytes();
    Outcome result = run(twenty_megabytes_command);
    ASSERT_GE(result.handle, 0) << result.error;
    ASSERT_EQ(result.output.size(), expected.size());
    EXPECT_TRUE(result.output == expected) << "the output differs from what seq makes";
}

// A transcript file named by WRSH_TRANSCRIPT in a directory of its own, for one test.
class Transcript {
  public:
    Transcript() {
        char pattern[] = "/tmp/wrsh-transcript-XXXXXX";
        dir_ = mkdtemp(pattern);
        path_ = dir_ + "/transcript";
        setenv("WRSH_TRANSCRIPT", path_.c_str(), 1);
    }
    ~Transcript() {
        unsetenv("WRSH_TRANSCRIPT");
        std::filesystem::remove_all(dir_);
    }
    const std::string& path() const { return path_; }
    const std::string& dir() const { return dir_; }
    std::string text() const {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    std::string dir_;
    std::string path_;
};

// The transcript holds exactly what the server sent, every byte value and a large output alike,
// while the reads hand out the same bytes; a new file is private to the user.
TEST_F(TolkRshd, TranscriptHoldsTheOutputByteForByte) {
    struct Case {
        const char* command;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {all_bytes_command, all_byte_values()},
        {twenty_megabytes_command, twenty_megabytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Transcript transcript;
        Outcome result = run(c.command);
        ASSERT_GE(result.handle, 0) << result.error;
        EXPECT_TRUE(result.output == c.expected) << "the reads differ from what was sent";
        std::string text = transcript.text();
        EXPECT_EQ(text.size(), c.expected.size());
        EXPECT_TRUE(text == c.expected) << "the transcript differs from what was sent";
        struct stat info {};
        ASSERT_EQ(stat(transcript.path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
}

// Each command's output is appended to what the file holds; a symbolic link in the file's place
// is refused before anything runs, and the file it points to stays as it was.
TEST_F(TolkRshd, TranscriptAppendsAndNeverFollowsALink) {
    Transcript transcript;
    ASSERT_GE(run("echo one").handle, 0);
    ASSERT_GE(run("echo two").handle, 0);
    EXPECT_EQ(transcript.text(), "one\ntwo\n");

    std::string target = transcript.dir() + "/target";
    std::ofstream(target) << "kept\n";
    std::filesystem::remove(transcript.path());
    std::filesystem::create_symlink(target, transcript.path());
    Outcome result = run("echo three");
    EXPECT_LT(result.handle, 0);
    EXPECT_EQ(result.error,
              "cannot open the transcript " + transcript.path() + ": it is a symbolic link");
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept\n");
}

// A file holding "old\n" with `mode`, owned by `owner`.
void old_file(const std::string& path, mode_t mode, uid_t owner) {
    std::ofstream(path) << "old\n";
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    ASSERT_EQ(chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
}

// What stands at the transcript's path decides: only a regular file of the real user, private to
// them, is appended to (one readable by others is made private first); anything else is refused
// before the command runs and left as it was, and no open waits (a FIFO without a reader would).
TEST_F(TolkRshd, TranscriptIsOnlyAPrivateFileOfTheUser) {
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const uid_t other = nobody->pw_uid;
    struct Case {
        const char* name;
        // Makes what stands at the path before the run; null: nothing does.
        void (*prepare)(const std::string& path, uid_t other);
        std::string refusal;  // after "cannot open the transcript PATH: "; empty: the command runs
        std::string content{};       // the file's content afterwards, for a regular file
        mode_t mode = 0;             // the file's permissions afterwards, for a regular file
        const char* path = nullptr;  // instead of a file in a directory of the test's own
    };
    const std::vector<Case> cases = {
        {"a new file", nullptr, "", "hello\n", 0600},
        {"a private file of the user",
         [](const std::string& path, uid_t) { old_file(path, 0600, getuid()); }, "", "old\nhello\n",
         0600},
        {"a file of the user that others may read",
         [](const std::string& path, uid_t) { old_file(path, 0644, getuid()); }, "", "old\nhello\n",
         0600},
        {"a file of another user that anyone may write",
         [](const std::string& path, uid_t other) { old_file(path, 0666, other); },
         "it belongs to another user", "old\n", 0666},
        {"a symbolic link to a file of the user",
         [](const std::string& path, uid_t) {
             old_file(path + ".target", 0600, getuid());
             std::filesystem::create_symlink(path + ".target", path);
         },
         "it is a symbolic link"},
        {"a FIFO without a reader",
         [](const std::string& path, uid_t) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         "it is not a regular file"},
        {"a directory",
         [](const std::string& path, uid_t) {
             ASSERT_TRUE(std::filesystem::create_directory(path));
         },
         "it is not a regular file"},
        {"a device", nullptr, "it is not a regular file", "", 0, "/dev/null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Transcript transcript;
        std::string path = c.path != nullptr ? c.path : transcript.path();
        setenv("WRSH_TRANSCRIPT", path.c_str(), 1);
        if (c.prepare != nullptr) {
            c.prepare(path, other);
        }
        Outcome result = run("echo hello");
        if (c.refusal.empty()) {
            ASSERT_GE(result.handle, 0) << result.error;
            EXPECT_EQ(result.output, "hello\n");
        } else {
            EXPECT_LT(result.handle, 0);
            EXPECT_EQ(result.error, "cannot open the transcript " + path + ": " + c.refusal);
        }
        struct stat info {};
        ASSERT_EQ(lstat(path.c_str(), &info), 0);
        if (S_ISREG(info.st_mode)) {
            EXPECT_EQ(transcript.text(), c.content);
            EXPECT_EQ(info.st_mode & 07777, c.mode);
        }
    }
}

// SIGXFSZ ignored and files limited to `bytes` while it lives, so that writing past the limit
// fails with EFBIG as a full file system fails with ENOSPC.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &old_action_);
        getrlimit(RLIMIT_FSIZE, &old_limit_);
        rlimit limit = old_limit_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_limit_);
        sigaction(SIGXFSZ, &old_action_, nullptr);
    }

  private:
    struct sigaction old_action_ {};
    rlimit old_limit_{};
};

// A transcript that cannot be written any more is said once, in a box that names the file, the
// reason and how much of the output it holds, which is all that fitted; the output itself goes on
// in full.
TEST_F(TolkRshd, TranscriptThatCannotBeWrittenIsSaidOnce) {
    struct Case {
        const char* command;
        std::string expected;  // what the command prints
        rlim_t limit;          // the most a file may hold
    };
    const std::vector<Case> cases = {
        {"echo hello", "hello\n", 0},
        {twenty_megabytes_command, twenty_megabytes(), 100'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        wintest::reset();
        Transcript transcript;
        Outcome result;
        {
            FileSizeLimit limit(c.limit);
            result = run(c.command);
        }
        ASSERT_GE(result.handle, 0) << result.error;
        EXPECT_EQ(result.output.size(), c.expected.size());
        EXPECT_TRUE(result.output == c.expected) << "the reads differ from what was sent";
        EXPECT_TRUE(transcript.text() == c.expected.substr(0, c.limit))
            << "the transcript is not the output's first " << c.limit << " bytes";
        std::string said = "cannot write the transcript " + transcript.path() +
                           ": File too large. It holds the first " + std::to_string(c.limit) +
                           " bytes of the output; the window goes on showing the rest.";
        ASSERT_EQ(wintest::boxes().size(), 1u);
        EXPECT_EQ(wintest::boxes()[0].caption, "ERROR");
        EXPECT_EQ(wintest::boxes()[0].text, said);
    }
}

TEST_F(TolkRshd, RefusedLoginsGiveTheServersText) {
    for (const char* user : {"no-such-user", "rshnorhosts"}) {
        SCOPED_TRACE(user);
        Outcome result = run("echo should not run", user);
        EXPECT_LT(result.handle, 0);
        EXPECT_EQ(result.error, "Permission denied.");
    }
}

// True when `host` resolves here: a bare system (a chroot without /etc/hosts) knows no name.
bool resolves(const char* host) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) != 0) {
        return false;
    }
    freeaddrinfo(list);
    return true;
}

TEST_F(TolkRshd, NamesAndIpv6Literals) {
    if (resolves("localhost")) {
        Outcome by_name = run("echo by name", "rshtest", "localhost");
        ASSERT_GE(by_name.handle, 0) << by_name.error;
        EXPECT_EQ(by_name.output, "by name\n");
    } else {
        std::cout << "by name skipped: localhost is not in the hosts file\n";
    }

    if (!listening("/proc/net/tcp6", "00000000000000000000000001000000:0202")) {
        GTEST_SKIP() << "no remote-shell server on [::1]:514";
    }
    Outcome ipv6 = run("echo over ipv6", "rshtest", "::1");
    ASSERT_GE(ipv6.handle, 0) << ipv6.error;
    EXPECT_EQ(ipv6.output, "over ipv6\n");
}

// With the second connection the system's server connects back over either family, and standard
// error comes on it: both lines arrive, each whole.
TEST_F(TolkRshd, StandardErrorOnTheSecondConnection) {
    setenv("WRSH_SIGNALS", "remote", 1);
    std::string why;
    ASSERT_TRUE(tolk::read_signal_setting(why)) << why;
    std::vector<const char*> hosts = {"127.0.0.1"};
    if (listening("/proc/net/tcp6", "00000000000000000000000001000000:0202")) {
        hosts.push_back("::1");
    } else {
        std::cout << "::1 skipped: no remote-shell server on [::1]:514\n";
    }
    for (const char* host : hosts) {
        SCOPED_TRACE(host);
        Outcome result = run("echo out; echo err >&2", "rshtest", host);
        ASSERT_GE(result.handle, 0) << result.error;
        EXPECT_TRUE(result.output == "out\nerr\n" || result.output == "err\nout\n")
            << result.output;
    }
    unsetenv("WRSH_SIGNALS");
    ASSERT_TRUE(tolk::read_signal_setting(why));
}

// A process that may not bind a reserved port connects from an ordinary one; the server then
// closes the connection without a word, and the text says why that likely happened.
TEST_F(TolkRshd, OrdinaryUserGetsThePrivilegedPortExplanation) {
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    uid_t uid = nobody->pw_uid;
    gid_t gid = nobody->pw_gid;
    int result[2];
    ASSERT_EQ(pipe(result), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(result[0]);
        std::string text = "could not drop privileges";
        if (setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0) {
            Outcome attempt = run("echo should not run");
            text = attempt.handle < 0 ? attempt.error : "accepted: " + attempt.output;
        }
        (void)!write(result[1], text.data(), text.size());
        _exit(0);
    }
    close(result[1]);
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read(result[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(got));
    }
    close(result[0]);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(text.find("the server "), 0u) << text;
    EXPECT_NE(text.find("the connection unanswered: it may require a privileged source port"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.back(), ')') << "the text did not fit the field";
}

}  // namespace
