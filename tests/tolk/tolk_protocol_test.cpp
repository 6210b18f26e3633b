// The remote-command library against a scripted loopback server: the request it sends, every
// form of answer, the second connection and the signals sent on it, the time limit with the
// window served, and misuse of handles.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/testing.h"
#include "platform/testing/tolk_testing.h"
#include "platform/tolk.h"
#include "platform/tolk/second_connection.h"
#include "platform/tolk/stream.h"
#include "platform/tolk/text_settings.h"
#include "platform/win.h"
#include "platform/win/platform.h"
#include "tests/support/rsh_test_server.h"
#include "tests/support/test_window.h"

namespace {

using namespace std::chrono_literals;
using rsh_test::Answer;
using rsh_test::Server;

constexpr UINT probe_message = WM_USER + 7;
int probes_handled = 0;

LRESULT probe_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == probe_message) {
        ++probes_handled;
        return 0;
    }
    return DefWindowProc(window, message, wparam, lparam);
}

class TolkProtocol : public ::testing::Test {
  protected:
    void SetUp() override {
        wintest::reset();
        tolk::bind(nullptr);
        tolk::testing::set_time_limit(tolk::testing::default_time_limit());
        probes_handled = 0;
    }
    void TearDown() override {
        tolk::testing::set_time_limit(tolk::testing::default_time_limit());
        use_signal_setting(nullptr);
    }

    // WRSH_SIGNALS as `value` (null: unset), taken as the run-time takes it at start-up.
    static void use_signal_setting(const char* value) {
        if (value != nullptr) {
            setenv("WRSH_SIGNALS", value, 1);
        } else {
            unsetenv("WRSH_SIGNALS");
        }
        std::string why;
        ASSERT_TRUE(tolk::read_signal_setting(why)) << why;
    }

    // A window whose procedure counts probe messages, with one probe posted to it: handled only
    // if someone serves the window.
    void post_probe() {
        ASSERT_TRUE(test_window::register_class("tolk_probe", probe_proc));
        HWND window =
            test_window::open_window("tolk_probe", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, "probe");
        ASSERT_NE(window, 0);
        ASSERT_TRUE(PostMessage(window, probe_message, 0, 0));
    }

    // Runs `body` in a network of its own and expects what it returns; skips the test where no
    // such network, or no private mount namespace for its names, can be made (a chroot, whose /
    // is no mount point).
    static void expect_in_private_network(const std::function<std::string()>& body,
                                          const std::string& expected) {
        std::optional<std::string> result = rsh_test::in_private_network(body);
        if (!result) {
            GTEST_SKIP() << "no private network and mount namespace can be made here (in a "
                            "chroot / is not a mount point)";
        }
        EXPECT_EQ(*result, expected);
    }

    struct Opened {
        int16_t handle;
        std::string error;
    };
    static Opened open(uint16_t port, const char* host = "127.0.0.1", int16_t size = 128) {
        std::vector<char> error(static_cast<size_t>(size > 0 ? size : 1) + 1, '#');
        int16_t handle =
            remote_open(host, port, "mallory", "alice", "echo hi ", error.data(), size);
        return {handle, handle < 0 ? std::string(error.data()) : std::string()};
    }

    // Every byte until the end of the stream, one remote_read call per byte.
    static std::string read_to_end(int16_t handle) {
        std::string text;
        char byte;
        while (remote_read(handle, &byte, 1) > 0) {
            text.push_back(byte);
        }
        return text;
    }
};

const std::string zero("\0", 1);

std::string name_of_this_account() {
    std::unique_ptr<FILE, decltype(&pclose)> id(popen("id -run", "r"), pclose);
    char name[64] = "";
    fgets(name, sizeof name, id.get());
    name[strcspn(name, "\n")] = '\0';
    return name;
}

// Without the second connection the request names port 0, byte for byte as always; with it, the
// port the library listens on, reserved when this process may bind one.
TEST_F(TolkProtocol, SendsTheRequestFromAReservedPortAndEndsItsInput) {
    for (const char* setting : {static_cast<const char*>(nullptr), "", "remote"}) {
        SCOPED_TRACE(setting == nullptr ? "WRSH_SIGNALS unset" : setting);
        use_signal_setting(setting);
        bool second = setting != nullptr && *setting != '\0';
        Answer answer{{zero}};
        answer.back.connect = second;
        Server server(answer);
        Opened opened = open(server.port());
        ASSERT_GE(opened.handle, 0) << opened.error;
        std::optional<rsh_test::Request> request = server.request();
        ASSERT_TRUE(request);
        std::string port = request->bytes.substr(0, request->bytes.find('\0'));
        if (!second) {
            EXPECT_EQ(port, "0");
        } else if (geteuid() == 0) {
            EXPECT_GE(std::stoi(port), 512) << port;
            EXPECT_LE(std::stoi(port), 1023) << port;
        }
        // The local user is this process's account, whatever name the caller passes.
        std::string expected =
            port + '\0' + name_of_this_account() + '\0' + "alice" + '\0' + "echo hi " + '\0';
        EXPECT_EQ(request->bytes, expected);
        EXPECT_TRUE(request->input_ended);
        if (geteuid() == 0) {
            EXPECT_GE(request->source_port, 512);
            EXPECT_LE(request->source_port, 1023);
        }
        EXPECT_EQ(read_to_end(opened.handle), "");
        EXPECT_EQ(remote_close(opened.handle), 0);
    }
}

TEST_F(TolkProtocol, OnlyRemoteAsksForTheSecondConnection) {
    for (const char* value : {"yes", "Remote", "remote ", "local"}) {
        setenv("WRSH_SIGNALS", value, 1);
        std::string why;
        EXPECT_FALSE(tolk::read_signal_setting(why)) << value;
        EXPECT_EQ(
            why, std::string("unknown signal handling \"") + value + "\" in WRSH_SIGNALS (remote)");
    }
}

// Standard input and output of the process replaced for a test: input from `input` (taken
// over), output into a pipe, read back once the test's commands are closed.
class StandardStreams {
  public:
    explicit StandardStreams(int input) {
        std::fflush(stdout);
        saved_[0] = dup(STDIN_FILENO);
        saved_[1] = dup(STDOUT_FILENO);
        dup2(input, STDIN_FILENO);
        close(input);
        EXPECT_EQ(pipe(output_), 0);
        dup2(output_[1], STDOUT_FILENO);
        close(output_[1]);
    }
    ~StandardStreams() { restore(); }
    // Everything written to standard output meanwhile; standard output is the test's again.
    std::string output() {
        restore();
        std::string text;
        char buffer[4096];
        ssize_t got;
        while ((got = read(output_[0], buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<size_t>(got));
        }
        return text;
    }

  private:
    void restore() {
        for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
            if (saved_[fd] >= 0) {
                dup2(saved_[fd], fd);
                close(saved_[fd]);
                saved_[fd] = -1;
            }
        }
    }
    int saved_[2] = {-1, -1};
    int output_[2] = {-1, -1};
};

// Standard input for a case: a pipe holding `text`, its end written unless `held` (then it
// never ends), /dev/null, or a terminal.
enum class Input { pipe_ended, pipe_held, at_end, terminal };
int make_input(Input kind, const std::string& text, std::vector<int>& keep) {
    if (kind == Input::at_end) {
        return ::open("/dev/null", O_RDONLY);
    }
    if (kind == Input::terminal) {
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_TRUE(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0);
        keep.push_back(master);
        return ::open(ptsname(master), O_RDWR | O_NOCTTY);
    }
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    if (kind == Input::pipe_held) {
        keep.push_back(fds[1]);
    } else {
        close(fds[1]);
    }
    return fds[0];
}

// What reaches the server after the request, and when its input ends: without stream mode, and
// in stream mode with standard input at its end or a terminal, the half-close follows the request
// at once (the server reads up to it before answering); in stream mode standard input follows
// the answer, its end the half-close. Standard output gets the output in stream mode alone, the
// console (the reads) always.
TEST_F(TolkProtocol, StandardInputAndOutputInStreamMode) {
    const struct {
        const char* name;
        bool stream;
        Input input;
        bool answer_first;
        std::string forwarded;
    } cases[] = {
        {"screen mode, input waiting", false, Input::pipe_held, false, ""},
        {"stream, input at its end", true, Input::at_end, false, ""},
        {"stream, input a terminal", true, Input::terminal, false, ""},
        {"stream, input then its end", true, Input::pipe_ended, true, "line one\nline two"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("WRSH_BATCH", c.stream ? "stream" : "screen", 1);
        std::string why;
        ASSERT_TRUE(tolk::read_stream_setting(why)) << why;
        std::vector<int> keep;
        StandardStreams streams(make_input(c.input, "line one\nline two", keep));
        Answer answer{{zero + "out\n", "put"}};
        answer.answer_first = c.answer_first;
        Server server(answer);
        Opened opened = open(server.port());
        ASSERT_GE(opened.handle, 0) << opened.error;
        EXPECT_EQ(read_to_end(opened.handle), "out\nput");
        std::optional<rsh_test::Request> request = server.request();
        EXPECT_EQ(remote_close(opened.handle), 0);
        EXPECT_EQ(streams.output(), c.stream ? "out\nput" : "");
        ASSERT_TRUE(request);
        std::string sent = std::string("0\0", 2) + name_of_this_account() + '\0' + "alice" + '\0' +
                           "echo hi " + '\0';
        EXPECT_EQ(request->bytes, sent + c.forwarded);
        EXPECT_TRUE(request->input_ended);
        for (int fd : keep) {
            close(fd);
        }
    }
    unsetenv("WRSH_BATCH");
    std::string why;
    EXPECT_TRUE(tolk::read_stream_setting(why));
}

// A program installed set-user-id root binds reserved ports with the effective user id, but
// speaks for the user who runs it.
TEST_F(TolkProtocol, LocalUserIsTheRealUser) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to take another real user id";
    }
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    uid_t uid = nobody->pw_uid;
    expect_in_private_network(
        [uid] {
            if (setresuid(uid, 0, 0) != 0) {
                return std::string("setresuid failed");
            }
            Server server({{zero}});
            Opened opened = open(server.port());
            std::optional<rsh_test::Request> request = server.request();
            if (opened.handle < 0 || !request) {
                return "failed: " + opened.error;
            }
            remote_close(opened.handle);
            std::string local_user = request->bytes.substr(2);
            local_user.resize(strnlen(local_user.c_str(), local_user.size()));
            return local_user + (request->source_port < 1024 ? " from a reserved port" : "");
        },
        "nobody from a reserved port");
}

// How the server answers, and what remote_open and remote_read make of it.
struct AnswerCase {
    const char* name;
    Answer answer;
    int16_t error_size;
    bool accepted;
    std::string expected;  // the output when accepted, else the error text
};

std::vector<std::string> bytes_of(std::string_view text) {
    std::vector<std::string> bytes;
    for (char c : text) {
        bytes.emplace_back(1, c);
    }
    return bytes;
}

const std::string long_text(300, 'x');

TEST_F(TolkProtocol, AnswersTable) {
    using End = Answer::End;
    const std::vector<AnswerCase> cases = {
        {"refusal", {{"\1Permission denied.\n"}}, 128, false, "Permission denied."},
        {"refusal text cut to the field",
         {{"\1" + long_text + "\n"}},
         128,
         false,
         long_text.substr(0, 127)},
        {"field of one byte", {{"\1Permission denied.\n"}}, 1, false, ""},
        {"text without a newline", {{"\1no newline"}}, 128, false, "no newline"},
        {"text in one-byte segments",
         {bytes_of("\1Split.\n"), End::close, 2ms},
         128,
         false,
         "Split."},
        {"text then a reset", {{"\1Reset after.\n"}, End::reset}, 128, false, "Reset after."},
        {"text without a newline then a reset",
         {{"\1cut short"}, End::reset},
         128,
         false,
         "cut short"},
        {"only what comes before the newline", {{"\1first\nsecond\n"}}, 128, false, "first"},
        {"only what comes before a zero byte",
         {{std::string("\1first\0second\n", 15)}},
         128,
         false,
         "first"},
        {"a zero byte first is no text",
         {{std::string("\1\0second\n", 10)}},
         128,
         false,
         "the server refused the command without saying why"},
        {"refusal without text",
         {{"\1"}},
         128,
         false,
         "the server refused the command without saying why"},
        {"accepted, then output", {{zero + "hello\n"}}, 128, true, "hello\n"},
        {"accepted, output in pieces",
         {{zero, "a", std::string("\0b\377", 3), "c\n"}},
         128,
         true,
         std::string("a\0b\377c\n", 6)},
        {"accepted, more than a receive buffer",
         {{zero + std::string(200000, 'z')}},
         128,
         true,
         std::string(200000, 'z')},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        Server server(c.answer);
        Opened opened = open(server.port(), "127.0.0.1", c.error_size);
        if (c.accepted) {
            ASSERT_GE(opened.handle, 0) << opened.error;
            EXPECT_EQ(read_to_end(opened.handle), c.expected);
            EXPECT_EQ(remote_close(opened.handle), 0);
        } else {
            EXPECT_LT(opened.handle, 0);
            EXPECT_EQ(opened.error, c.expected);
        }
    }
}

// With both text settings on, the output is filtered as it is read: a character and a colour
// split between segments are taken whole, a segment that is all escape is no end of the output,
// and a character the end cut short is handed out as received.
TEST_F(TolkProtocol, TextSettingsFilterTheOutputAcrossReads) {
    setenv("WRSH_CHARSET", "utf-8", 1);
    setenv("WRSH_ESCAPES", "skip", 1);
    std::string why;
    ASSERT_TRUE(tolk::read_text_settings(why)) << why;
    Server server({{zero + "caf\xC3", "\xA9 \x1B[1;", "31mred", "\x1B[0m", "\n\xE2\x82"}});
    Opened opened = open(server.port());
    unsetenv("WRSH_CHARSET");
    unsetenv("WRSH_ESCAPES");
    ASSERT_TRUE(tolk::read_text_settings(why));
    ASSERT_GE(opened.handle, 0) << opened.error;
    EXPECT_EQ(read_to_end(opened.handle), "caf\xE9 red\n\xE2\x82");
    EXPECT_EQ(remote_close(opened.handle), 0);
}

TEST_F(TolkProtocol, ServerThatSaysNothingIsExplained) {
    for (Answer::End end : {Answer::End::close, Answer::End::reset}) {
        Server server({{}, end});
        Opened opened = open(server.port());
        EXPECT_LT(opened.handle, 0);
        const char* what = end == Answer::End::close ? "closed" : "reset";
        EXPECT_EQ(
            opened.error.find(std::string("the server ") + what + " the connection unanswered"), 0u)
            << opened.error;
        EXPECT_LT(opened.error.size(), 128u);
    }
}

// A server that resets the connection while the request is still going out (here a command too
// long to be sent at once), as one that refuses the source port may, has said nothing: that is
// explained, not taken for a failure to send.
TEST_F(TolkProtocol, ServerThatResetsDuringTheRequestIsExplained) {
    Server server({{}, Answer::End::reset, 50ms, true});
    std::string command(32 << 20, 'x');
    char error[128] = "";
    EXPECT_LT(remote_open("127.0.0.1", server.port(), "mallory", "alice", command.c_str(), error,
                          sizeof error),
              0);
    std::string text = error;
    EXPECT_EQ(text.find("the server "), 0u) << text;
    EXPECT_NE(text.find(" the connection unanswered"), std::string::npos) << text;
}

// The second connection (WRSH_SIGNALS=remote). The scripted server connects back from a reserved
// port, which only root may bind.
class SecondConnection : public TolkProtocol {
  protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "the server's connection back comes from a reserved port: needs root";
        }
        TolkProtocol::SetUp();
        use_signal_setting("remote");
    }

    // An answer of `segments` with the connection back, which gets the segments `on_back`.
    static Answer connecting_back(std::vector<std::string> segments, std::vector<size_t> on_back,
                                  Answer::End back_end = Answer::End::close,
                                  Answer::End end = Answer::End::close) {
        Answer answer{std::move(segments), end};
        answer.back.connect = true;
        answer.back.segments = std::move(on_back);
        answer.back.end = back_end;
        return answer;
    }

    // `count` bytes, one remote_read call each.
    static std::string read_bytes(int16_t handle, size_t count) {
        std::string text;
        char byte;
        while (text.size() < count && remote_read(handle, &byte, 1) > 0) {
            text.push_back(byte);
        }
        return text;
    }
};

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Standard error is handed out as it comes, between the blocks of the output; the transcript has
// the same bytes in the same order; each connection's text is filtered on its own, so a character
// split on one is whole though the other came between its halves; and the end of the output,
// once both connections have ended, sends the server nothing.
TEST_F(SecondConnection, StandardErrorComesInTurnWithTheOutput) {
    struct Case {
        const char* name;
        const char* charset;
        std::vector<std::string> segments;  // the odd ones on the connection back
        std::vector<std::string> shown;     // what each segment adds to the output
    };
    const std::vector<Case> cases = {
        {"as written",
         nullptr,
         {zero + "out1\n", "err1\n", "out2\n", "err2\n"},
         {"out1\n", "err1\n", "out2\n", "err2\n"}},
        {"characters split around the other connection",
         "utf-8",
         {zero + "caf\xC3", "err\xE2\x82", "\xA9\n", "\xAC\n"},
         {"caf", "err", "\xE9\n", "\x80\n"}},
    };
    char directory[] = "/tmp/wrsh-second-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    std::string transcript = std::string(directory) + "/transcript";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("WRSH_TRANSCRIPT", transcript.c_str(), 1);
        if (c.charset != nullptr) {
            setenv("WRSH_CHARSET", c.charset, 1);
        }
        std::string why;
        ASSERT_TRUE(tolk::read_text_settings(why)) << why;
        Answer answer = connecting_back(c.segments, {1, 3});
        answer.paced = true;
        Server server(answer);
        server.release();  // the status byte and the first output, read by remote_open
        Opened opened = open(server.port());
        unsetenv("WRSH_TRANSCRIPT");
        unsetenv("WRSH_CHARSET");
        ASSERT_TRUE(tolk::read_text_settings(why));
        ASSERT_GE(opened.handle, 0) << opened.error;
        std::string expected, shown;
        for (size_t i = 0; i < c.shown.size(); ++i) {
            if (i > 0) {
                server.release();
            }
            expected += c.shown[i];
            shown += read_bytes(opened.handle, c.shown[i].size());
            ASSERT_EQ(shown, expected) << "after segment " << i;
        }
        EXPECT_EQ(read_to_end(opened.handle), "");
        EXPECT_EQ(remote_close(opened.handle), 0);
        EXPECT_EQ(server.sent_back(), "");
        std::string received;
        for (const std::string& segment : c.segments) {
            received += segment;
        }
        EXPECT_EQ(file_text(transcript), received.substr(1));
        std::remove(transcript.c_str());
    }
    rmdir(directory);
}

// The second connection failing, at once or after standard error came on it, costs nothing of
// the output on the first.
TEST_F(SecondConnection, ItsFailuresLoseNoOutput) {
    using End = Answer::End;
    struct Case {
        const char* name;
        Answer answer;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"reset at once", connecting_back({zero + "a", "b", "c"}, {}, End::reset), "abc"},
        {"closed at once", connecting_back({zero + "a", "b", "c"}, {}, End::close), "abc"},
        {"reset after standard error", connecting_back({zero + "a", "e", "c"}, {1}, End::reset),
         "aec"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer answer = c.answer;
        answer.paced = true;
        Server server(answer);
        server.release();
        Opened opened = open(server.port());
        ASSERT_GE(opened.handle, 0) << opened.error;
        std::string shown = read_bytes(opened.handle, 1);
        for (size_t i = 1; i < c.answer.segments.size(); ++i) {
            server.release();
            shown += read_bytes(opened.handle, 1);
        }
        EXPECT_EQ(shown + read_to_end(opened.handle), c.expected);
        EXPECT_EQ(remote_close(opened.handle), 0);
    }
}

// remote_open fails, saying why, when the server answers without connecting back or never does
// either, and when the connection back comes from another address or from an ordinary port:
// anyone could make that one.
TEST_F(SecondConnection, ServerThatDoesNotConnectBackIsExplained) {
    tolk::testing::set_time_limit(1s);
    Answer stranger = connecting_back({zero + "hi"}, {});
    stranger.back.from = "127.0.0.2";
    Answer ordinary_port = connecting_back({zero + "hi"}, {});
    ordinary_port.back.reserved = false;
    struct Case {
        const char* name;
        Answer answer;
        std::string starts, ends;  // the error text
    };
    const std::vector<Case> cases = {
        {"never",
         {{}, Answer::End::hold},
         "the server did not connect back for standard error and signals (a firewall or NAT may "
         "block it): unset WRSH_SIGNALS",
         ""},
        {"refused first", {{"\1Permission denied.\n"}}, "Permission denied.", ""},
        {"answered first",
         {{zero + "hi"}},
         "the server answered without connecting back for standard error and signals: unset "
         "WRSH_SIGNALS",
         ""},
        {"from another address", stranger, "refused a connection back from 127.0.0.2 port ",
         ": not the server's address"},
        {"from an ordinary port", ordinary_port, "refused a connection back from 127.0.0.1 port ",
         ": not from a reserved port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server server(c.answer);
        Opened opened = open(server.port());
        EXPECT_LT(opened.handle, 0);
        EXPECT_EQ(opened.error.find(c.starts), 0u) << opened.error;
        EXPECT_TRUE(opened.error.ends_with(c.ends)) << opened.error;
        EXPECT_LT(opened.error.size(), 128u);
    }
}

// The connection back is checked against the address the main connection was made to also when
// it is taken after the server has closed that connection (a short command's server writes its
// output and ends at once, and a loaded machine may take the connection back after that): a
// connection closed both ways has no peer's address any more, so it was refused as "not the
// server's address".
TEST_F(SecondConnection, ConnectionBackTakenAfterTheServerClosedIsTheServers) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    tolk::UniqueFd server_listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(bind(server_listener.get(), reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(server_listener.get(), 1), 0);
    ASSERT_EQ(getsockname(server_listener.get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
    tolk::UniqueFd main(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(connect(main.get(), reinterpret_cast<sockaddr*>(&address), size), 0);
    tolk::UniqueFd server(accept(server_listener.get(), nullptr, nullptr));
    ASSERT_TRUE(server);
    std::string why;
    std::optional<tolk::Listener> listener = tolk::listen_for_server(main.get(), why);
    ASSERT_TRUE(listener) << why;

    // The server connects back from a reserved port, as root may.
    sockaddr_in to = address;
    to.sin_port = htons(listener->port);
    tolk::UniqueFd back;
    for (int port = 1022; port >= 600 && !back; --port) {
        tolk::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in from = address;
        from.sin_port = htons(static_cast<uint16_t>(port));
        if (bind(fd.get(), reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
            connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            back = std::move(fd);
        }
    }
    ASSERT_TRUE(back) << "no reserved port to connect back from";
    // The request sent, the client's half is closed; the server's command ends and so does it.
    ASSERT_EQ(shutdown(main.get(), SHUT_WR), 0);
    char byte;
    ASSERT_EQ(recv(server.get(), &byte, 1, 0), 0);
    server.reset();
    ASSERT_EQ(recv(main.get(), &byte, 1, 0), 0);
    sockaddr_storage peer{};
    socklen_t peer_size = sizeof peer;
    ASSERT_NE(getpeername(main.get(), reinterpret_cast<sockaddr*>(&peer), &peer_size), 0)
        << "the main connection, closed both ways, still names its peer: this test shows nothing";

    std::optional<tolk::Back> got =
        tolk::await_server(*listener, main.get(), tolk::Clock::now() + 20s, why);
    ASSERT_TRUE(got) << why;
    EXPECT_FALSE(got->answered);
    EXPECT_TRUE(got->fd);
}

// Every way of closing the window sends the server the matching signal, while the command runs and
// says nothing; once its output has ended, closing sends nothing.
TEST_F(SecondConnection, ClosingTheWindowSendsTheMatchingSignal) {
    struct Case {
        const char* name;
        void (*close)();
        char signal;
    };
    const std::vector<Case> cases = {
        {"a close request", [] { wintest::close_request(); }, SIGTERM},
        {"the interrupt key", [] { wintest::close_request(display::CloseReason::interrupt); },
         SIGINT},
        {"Alt+F4", [] { wintest::key(VK_F4, -1, true); }, SIGTERM},
        {"SIGTERM", [] { win::request_close_from_signal(display::CloseReason::leave); }, SIGTERM},
        {"SIGHUP", [] { win::request_close_from_signal(display::CloseReason::hang_up); }, SIGHUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wintest::reset();
        post_probe();
        Server server(
            connecting_back({zero + "running\n"}, {}, Answer::End::hold, Answer::End::hold));
        Opened opened = open(server.port());
        ASSERT_GE(opened.handle, 0) << opened.error;
        EXPECT_EQ(read_bytes(opened.handle, 8), "running\n");
        c.close();
        // The server ends the command, and so both connections, when the signal comes.
        EXPECT_EQ(read_to_end(opened.handle), "");
        EXPECT_EQ(server.sent_back(), std::string(1, c.signal));
        EXPECT_EQ(remote_close(opened.handle), 0);
    }

    // Closed while remote_open waits for the answer: the server may start the command before it
    // answers.
    wintest::reset();
    post_probe();
    Answer unanswered = connecting_back({}, {}, Answer::End::hold, Answer::End::hold);
    unanswered.back.once_taken = [] { win::request_close_from_signal(); };
    Server opening(unanswered);
    EXPECT_LT(open(opening.port()).handle, 0);
    EXPECT_EQ(opening.sent_back(), std::string(1, SIGTERM));

    wintest::reset();
    post_probe();
    Server ended(connecting_back({zero + "done\n"}, {}));
    Opened opened = open(ended.port());
    ASSERT_GE(opened.handle, 0) << opened.error;
    EXPECT_EQ(read_to_end(opened.handle), "done\n");
    wintest::close_request();
    test_window::pump();
    EXPECT_EQ(remote_close(opened.handle), 0);
    EXPECT_EQ(ended.sent_back(), "");
}

// A loopback listener that never accepts, its one-place queue already taken by another
// connection: a further attempt to connect gets no answer at all.
class UnansweredListener {
  public:
    UnansweredListener() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
        listen(listener_, 0);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connect(filler_, reinterpret_cast<sockaddr*>(&address), size);
    }
    ~UnansweredListener() {
        close(filler_);
        close(listener_);
    }
    uint16_t port() const { return port_; }

  private:
    int listener_ = -1;
    int filler_ = -1;
    uint16_t port_ = 0;
};

TEST_F(TolkProtocol, TimeLimitWhileTheWindowIsServed) {
    for (bool accepted : {false, true}) {
        SCOPED_TRACE(accepted ? "accepted, never answered" : "never accepted");
        wintest::reset();
        probes_handled = 0;
        tolk::testing::set_time_limit(1s);
        post_probe();
        UnansweredListener unanswered;
        Server silent({{}, Answer::End::hold});
        auto start = std::chrono::steady_clock::now();
        Opened opened = open(accepted ? silent.port() : unanswered.port());
        auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_LT(opened.handle, 0);
        EXPECT_EQ(opened.error, accepted ? "timed out waiting for the server to answer"
                                         : "timed out connecting to 127.0.0.1");
        EXPECT_GE(waited, 1s);
        EXPECT_LT(waited, 5s);
        EXPECT_EQ(probes_handled, 1);
    }
}

TEST_F(TolkProtocol, ReadWaitsWithTheWindowServed) {
    Server server({{zero, "late"}, Answer::End::close, 300ms});
    Opened opened = open(server.port());
    ASSERT_GE(opened.handle, 0) << opened.error;
    post_probe();
    char byte = 0;
    ASSERT_EQ(remote_read(opened.handle, &byte, 1), 1);
    EXPECT_EQ(byte, 'l');
    EXPECT_EQ(probes_handled, 1);
    char rest[16] = {};
    EXPECT_EQ(remote_read(opened.handle, rest, sizeof rest), 3);
    EXPECT_STREQ(rest, "ate");
    EXPECT_EQ(remote_read(opened.handle, rest, 1), 0);
    EXPECT_EQ(remote_read(opened.handle, rest, 1), 0);
    EXPECT_EQ(remote_close(opened.handle), 0);
}

TEST_F(TolkProtocol, ConnectionRefused) {
    Opened opened = open(rsh_test::closed_port());
    EXPECT_LT(opened.handle, 0);
    EXPECT_EQ(opened.error, "connection refused by 127.0.0.1");
}

TEST_F(TolkProtocol, HandleMisuseIsRefusedWithoutHarm) {
    Server first({{zero + "1"}});
    Server second({{zero + "2"}});
    Opened a = open(first.port());
    Opened b = open(second.port());
    ASSERT_GE(a.handle, 0) << a.error;
    ASSERT_GE(b.handle, 0) << b.error;
    EXPECT_NE(a.handle, b.handle);
    EXPECT_LT(std::max(a.handle, b.handle), 16);

    char byte = 0;
    for (int16_t bad :
         {int16_t(-1), int16_t(-32768), int16_t(a.handle + b.handle + 1), int16_t(32767)}) {
        SCOPED_TRACE(bad);
        EXPECT_LT(remote_read(bad, &byte, 1), 0);
        EXPECT_EQ(remote_close(bad), -1);
    }
    EXPECT_LT(remote_read(a.handle, nullptr, 1), 0);
    EXPECT_LT(remote_read(a.handle, &byte, 0), 0);
    EXPECT_LT(remote_read(a.handle, &byte, -1), 0);

    EXPECT_EQ(remote_close(a.handle), 0);
    EXPECT_EQ(remote_close(a.handle), -1);
    EXPECT_LT(remote_read(a.handle, &byte, 1), 0);
    // The other handle is untouched by all of that.
    EXPECT_EQ(read_to_end(b.handle), "2");
    EXPECT_EQ(remote_close(b.handle), 0);

    // A freed handle number is given out again.
    Server third({{zero}});
    Opened c = open(third.port());
    EXPECT_EQ(c.handle, std::min(a.handle, b.handle));
    EXPECT_EQ(remote_close(c.handle), 0);
}

int16_t read_bang(int16_t, char* buffer, int16_t) {
    *buffer = '!';
    return 1;
}

// One-byte reads are served inline from the session read last: each session keeps its own
// place across reads of the other, a closed session's place is not served to the next one that
// gets its handle, and another table bound takes the reads.
TEST_F(TolkProtocol, EachSessionKeepsItsPlaceAcrossOneByteReads) {
    Server first({{zero + "abcdef"}});
    Server second({{zero + "uvwxyz"}});
    Opened a = open(first.port());
    Opened b = open(second.port());
    ASSERT_GE(a.handle, 0) << a.error;
    ASSERT_GE(b.handle, 0) << b.error;
    // Reads of `count` bytes, each answered in full; "-" for one that is not.
    auto take = [](int16_t handle, int16_t count) {
        char bytes[2] = {};
        return remote_read(handle, bytes, count) == count ? std::string(bytes, count) : "-";
    };
    struct Read {
        const Opened& from;
        int16_t count;
    };
    std::string read;
    for (Read r :
         {Read{a, 1}, Read{b, 1}, Read{a, 2}, Read{b, 1}, Read{a, 1}, Read{b, 2}, Read{a, 1}}) {
        read += take(r.from.handle, r.count);
    }
    EXPECT_EQ(read, "aubcvdwxe");

    EXPECT_EQ(remote_close(a.handle), 0);
    Server third({{zero + "123"}});
    Opened c = open(third.port());
    ASSERT_EQ(c.handle, a.handle) << c.error;
    EXPECT_EQ(take(c.handle, 1), "1");

    tolk::exports other = tolk::module();
    other.ordinal[3] = reinterpret_cast<tolk::proc>(read_bang);
    tolk::bind(&other);
    EXPECT_EQ(take(c.handle, 1), "!");
    tolk::bind(nullptr);
    EXPECT_EQ(read_to_end(c.handle), "23");
    EXPECT_EQ(read_to_end(b.handle), "yz");
    EXPECT_EQ(remote_close(b.handle), 0);
    EXPECT_EQ(remote_close(c.handle), 0);
}

TEST_F(TolkProtocol, ModuleExportsOrdinalsTwoThreeAndFive) {
    const tolk::exports& table = tolk::module();
    for (int ordinal = 0; ordinal < 6; ++ordinal) {
        bool exported = ordinal == 2 || ordinal == 3 || ordinal == 5;
        EXPECT_EQ(table.ordinal[ordinal] != nullptr, exported) << ordinal;
    }
    EXPECT_EQ(&tolk::bound(), &table);
}

// The cases below run in a child with a network of its own: nothing it resolves or sends can
// leave this machine.

TEST_F(TolkProtocol, UnknownHost) {
    expect_in_private_network(
        [] {
            if (!rsh_test::use_hosts_file("127.0.0.1 localhost\n")) {
                return std::string("no hosts file");
            }
            return open(514, "no-such-host.invalid").error;
        },
        "unknown host no-such-host.invalid");
}

TEST_F(TolkProtocol, EveryAddressIsTriedInTurn) {
    expect_in_private_network(
        [] {
            if (!rsh_test::use_hosts_file("::1 twoway\n127.0.0.1 twoway\n")) {
                return std::string("no hosts file");
            }
            // The server listens on one address only, the one the resolver gives last; the other
            // refuses the connection.
            addrinfo hints{};
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* list = nullptr;
            if (getaddrinfo("twoway", nullptr, &hints, &list) != 0 || list->ai_next == nullptr) {
                return std::string("twoway does not resolve to two addresses");
            }
            const addrinfo* last = list;
            while (last->ai_next != nullptr) {
                last = last->ai_next;
            }
            int family = last->ai_family;
            freeaddrinfo(list);
            Server server({{zero + "reached"}}, family);
            Opened opened = open(server.port(), "twoway");
            return opened.handle < 0 ? "refused: " + opened.error : read_to_end(opened.handle);
        },
        "reached");
}

// Each command leaves its source port in TIME_WAIT for a minute (this side closes first, by the
// half-close); more commands than there are reserved ports must still get one.
TEST_F(TolkProtocol, MoreCommandsThanReservedPortsInAMinute) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root binds reserved ports";
    }
    expect_in_private_network(
        [] {
            for (int run = 0; run < 600; ++run) {
                Server server({{zero + "x"}, Answer::End::close, 0ms});
                Opened opened = open(server.port());
                if (opened.handle < 0) {
                    return "command " + std::to_string(run) + ": " + opened.error;
                }
                std::string output = read_to_end(opened.handle);
                remote_close(opened.handle);
                if (output != "x") {
                    return "command " + std::to_string(run) + " gave " + output;
                }
            }
            return std::string("all ran");
        },
        "all ran");
}

TEST_F(TolkProtocol, NoFreeReservedPort) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root binds reserved ports";
    }
    expect_in_private_network(
        [] {
            std::vector<int> taken;
            for (uint16_t port = 512; port <= 1023; ++port) {
                int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(port);
                bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
                taken.push_back(fd);
            }
            std::string text = open(rsh_test::closed_port()).error;
            for (int fd : taken) {
                close(fd);
            }
            return text;
        },
        "no free reserved port (1023 down to 512) to connect from");
}

}  // namespace
