// The X11 display's selections on a virtual X server of the test's own: another client reads
// what they hold in each target, large texts in pieces, and a requestor that is gone or another
// owner taking a selection are heard without harm.
// gtest first: Xlib's macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/display/x11/x11_selection.h"
#include "tests/support/virtual_x.h"

namespace {

using display::x11_selection::Server;

// Answers of more than this many bytes come in pieces here, so that a test's text can exceed it.
constexpr size_t piece = 1000;

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class X11Selection : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { x = new test_support::VirtualX(); }
    static void TearDownTestSuite() {
        delete x;
        x = nullptr;
    }
    void SetUp() override {
        name = x->name();
        if (name.empty()) {
            GTEST_SKIP() << "no virtual X server (Xvfb) could be started";
        }
        setenv("DISPLAY", name.c_str(), 1);
        dpy = XOpenDisplay(name.c_str());
        ASSERT_NE(dpy, nullptr);
        char dir[] = "/tmp/x11_selection_test.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        work = dir;
        ASSERT_TRUE(server.start(dpy, piece));
    }
    void TearDown() override {
        if (dpy != nullptr) {
            server.stop();
            XCloseDisplay(dpy);
            std::string rm = "rm -rf " + work;
            ASSERT_EQ(system(rm.c_str()), 0);
        }
    }

    // A timestamp of the server's, as a user's action would carry.
    Time server_time() {
        Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(dpy, w, PropertyChangeMask);
        XChangeProperty(dpy, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace, nullptr, 0);
        XEvent e;
        XWindowEvent(dpy, w, PropertyChangeMask, &e);
        XDestroyWindow(dpy, w);
        return e.xproperty.time;
    }

    // Serves what came in for the selections.
    void serve() {
        std::vector<Atom> taken;
        server.serve(1000, taken);
        if (!taken.empty()) {
            cleared = taken.back();
        }
    }

    // Runs the reading client on `selection` and `target` while serving; its exit code, its
    // output in `data` and the type it reports in `type`.
    int read_selection(const char* selection, const char* target, std::string& data,
                       std::string& type) {
        std::string out = work + "/out", err = work + "/err";
        pid_t pid = fork();
        if (pid == 0) {
            freopen(out.c_str(), "w", stdout);
            freopen(err.c_str(), "w", stderr);
            execl(X11_READ_SELECTION, X11_READ_SELECTION, selection, target,
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1;
            }
            pollfd fd{server.descriptor(), POLLIN, 0};
            poll(&fd, 1, 20);
            serve();
        }
        data = file_text(out);
        type = file_text(err);
        if (!type.empty() && type.back() == '\n') {
            type.pop_back();
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static inline test_support::VirtualX* x = nullptr;
    std::string name;
    ::Display* dpy = nullptr;
    std::string work;
    Server server;
    Atom cleared = None;
};

TEST_F(X11Selection, AnotherClientReadsTheTextInEachTarget) {
    std::string large, large_latin1;  // over two pieces
    for (int i = 1; i <= 200; ++i) {
        large += "line " + std::to_string(i) + " é\n";
        large_latin1 += "line " + std::to_string(i) + " \xE9\n";
    }
    Time owned_at = server_time();
    ASSERT_TRUE(server.own(XA_PRIMARY, "café €\nline", owned_at));
    Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    ASSERT_TRUE(server.own(clipboard, large, server_time()));
    const struct {
        const char* name;
        const char* selection;
        const char* target;
        int code;
        std::string data;
        std::string type;
    } cases[] = {
        {"the targets", "PRIMARY", "TARGETS", 0, "TARGETS\nTIMESTAMP\nUTF8_STRING\nSTRING\nTEXT\n",
         "ATOM"},
        {"when it was owned", "PRIMARY", "TIMESTAMP", 0, std::to_string(owned_at) + "\n",
         "INTEGER"},
        {"UTF-8", "PRIMARY", "UTF8_STRING", 0, "café €\nline", "UTF8_STRING"},
        {"Latin-1, what it lacks as '?'", "PRIMARY", "STRING", 0, "caf\xE9 ?\nline", "STRING"},
        {"TEXT beyond Latin-1 is compound text", "PRIMARY", "TEXT", 0, "", "COMPOUND_TEXT"},
        {"a text larger than a piece, in pieces", "CLIPBOARD", "UTF8_STRING", 0, large,
         "INCR UTF8_STRING"},
        {"and as Latin-1", "CLIPBOARD", "STRING", 0, large_latin1, "INCR STRING"},
        {"TEXT in Latin-1 is a STRING", "CLIPBOARD", "TEXT", 0, large_latin1, "INCR STRING"},
        {"a target it does not offer", "PRIMARY", "image/png", 1, "", ""},
        {"a selection not owned", "SECONDARY", "UTF8_STRING", 1, "", ""},
    };
    for (const auto& c : cases) {
        std::string data, type;
        int code = read_selection(c.selection, c.target, data, type);
        EXPECT_EQ(code, c.code) << c.name << ": " << type;
        if (c.code == 0) {
            EXPECT_EQ(type, c.type) << c.name;
            if (!c.data.empty()) {
                EXPECT_EQ(data, c.data) << c.name;
            }
        }
    }
}

TEST_F(X11Selection, ARequestorGoneAndAnotherOwnerAreHeardWithoutHarm) {
    Time owned_at = server_time();
    ASSERT_TRUE(server.own(XA_PRIMARY, std::string(3 * piece, 'x'), owned_at));
    ASSERT_TRUE(server.own(XInternAtom(dpy, "CLIPBOARD", False), "short", owned_at));

    // Requests from a window that no longer exists, and for a property that is no atom: the
    // errors of the answers do not end the program.
    Window gone = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(dpy, gone);
    Window live = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XSelectionRequestEvent request{};
    request.type = SelectionRequest;
    request.owner = XGetSelectionOwner(dpy, XA_PRIMARY);
    request.target = XInternAtom(dpy, "UTF8_STRING", False);
    request.time = CurrentTime;
    const struct {
        Window requestor;
        Atom selection;
        Atom property;
    } hostile[] = {
        {gone, XA_PRIMARY, XInternAtom(dpy, "GONE", False)},  // in pieces
        {gone, XInternAtom(dpy, "CLIPBOARD", False), XInternAtom(dpy, "GONE", False)},
        {live, XA_PRIMARY, 0x7FFFFFF},
    };
    for (const auto& h : hostile) {
        request.requestor = h.requestor;
        request.selection = h.selection;
        request.property = h.property;
        XSendEvent(dpy, request.owner, False, NoEventMask, reinterpret_cast<XEvent*>(&request));
    }
    XSync(dpy, False);
    serve();
    std::string data, type;
    EXPECT_EQ(read_selection("CLIPBOARD", "UTF8_STRING", data, type), 0);
    EXPECT_EQ(data, "short") << "still serving";

    // Another client takes PRIMARY: the server says so, and no longer answers for it.
    ::Display* other = XOpenDisplay(name.c_str());
    ASSERT_NE(other, nullptr);
    Window owner = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(other, XA_PRIMARY, owner, CurrentTime);
    XSync(other, False);
    for (int i = 0; i < 100 && cleared == None; ++i) {
        pollfd fd{server.descriptor(), POLLIN, 0};
        poll(&fd, 1, 100);
        serve();
    }
    EXPECT_EQ(cleared, XA_PRIMARY);
    XCloseDisplay(other);
    EXPECT_EQ(read_selection("PRIMARY", "UTF8_STRING", data, type), 1) << "no owner now";
}

}  // namespace
