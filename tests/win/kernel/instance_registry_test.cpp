// Instances: the registry of running instances of one executable, found by real second
// processes (this test program started again in a helper role), and GetInstanceData between
// them; plus the in-process registry and faked instances that the other tests use.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/display/headless/headless.h"
#include "platform/posix/unique_fd.h"
#include "platform/win.h"
#include "platform/win/kernel/kernel.h"
#include "platform/win/platform.h"

extern char** environ;

namespace {

// Stands for the console's window placement: data at the same place in every instance.
int16_t placement[4] = {};
const int16_t served_placement[4] = {100, 200, 300, 400};

LRESULT test_procedure(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

// The classes the serving process has: one whose procedure is in the program, one whose
// procedure lies in a library and so means nothing in another process.
std::vector<WNDCLASS> served_classes() {
    const WNDCLASS shared{0x1003, test_procedure, 2, 4, 1, 0, 7, 9, nullptr, "shared"};
    const WNDCLASS library{
        0,       reinterpret_cast<WINDOWPROC>(reinterpret_cast<void (*)()>(&::write)),
        0,       0,
        1,       0,
        0,       0,
        nullptr, "library"};
    return {shared, library};
}

// --- The helper roles, run when this program is started with WRSH_INSTANCES_ROLE set ---

// Starts the window system on a headless display and waits in its message loop, as the
// console does while it waits for a key, until its parent is gone.
int run_idle_program() {
    std::string why;
    if (!win::start(std::make_unique<display::Headless>(80, 25, false), why)) {
        std::printf("failed %s\n", why.c_str());
        return 1;
    }
    WNDCLASS wc{0x1003, test_procedure, 0, 0, win::this_instance(), 0, 0, 0, nullptr, "idle"};
    RegisterClass(&wc);
    std::printf("ready %d %d\n", win::this_instance(), win::previous_instance());
    std::fflush(stdout);
    pid_t parent = getppid();
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    MSG msg;
    while (getppid() == parent && std::chrono::steady_clock::now() < end) {
        if (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            DispatchMessage(&msg);
        }
    }
    win::stop();
    return 0;
}

// Registers as an instance, says so on standard output and, for "serve", answers requests
// until its parent is gone; "late" answers once it has been sent SIGUSR1; "hold" never answers;
// "program" leaves it to the window system; "chain" starts as the console does, taking its
// placement from its previous instance (saying what it read) or as a first instance, then serves.
int run_role(const std::string& role) {
    std::memcpy(placement, served_placement, sizeof placement);
    if (role == "program") {
        return run_idle_program();
    }
    if (role == "chain") {
        std::memset(placement, 0, sizeof placement);
    }
    sigset_t go;
    sigemptyset(&go);
    sigaddset(&go, SIGUSR1);
    sigprocmask(SIG_BLOCK, &go, nullptr);
    win::kernel::share_classes(served_classes);
    std::string why;
    const char* screen = std::getenv("WRSH_INSTANCES_SCREEN");
    if (!win::kernel::start_instances(false, screen != nullptr ? screen : "headless", why)) {
        std::printf("failed %s\n", why.c_str());
        return 1;
    }
    HINSTANCE previous = win::kernel::previous_instance();
    std::printf("ready %d %d", win::kernel::this_instance(), previous);
    if (role == "chain" && previous != 0) {
        int copied = GetInstanceData(previous, reinterpret_cast<BYTE*>(placement), 8);
        std::printf(" read %d: %d %d %d %d", copied, placement[0], placement[1], placement[2],
                    placement[3]);
    } else if (role == "chain") {
        std::memcpy(placement, served_placement, sizeof placement);
    }
    std::printf("\n");
    std::fflush(stdout);
    int signal = 0;
    if (role == "late") {
        sigwait(&go, &signal);
    }
    pid_t parent = getppid();
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (getppid() == parent && std::chrono::steady_clock::now() < end) {
        if (role == "serve" || role == "late" || role == "chain") {
            win::kernel::serve_instance_requests();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

class Roles : public ::testing::Environment {
  public:
    void SetUp() override {
        if (const char* role = std::getenv("WRSH_INSTANCES_ROLE")) {
            std::fflush(stdout);
            _exit(run_role(role));
        }
    }
};

[[maybe_unused]] ::testing::Environment* const roles =
    ::testing::AddGlobalTestEnvironment(new Roles);

// --- The parent side ---

struct Helper {
    pid_t pid = 0;
    FILE* output = nullptr;
    int self = -1;
    int previous = -1;
    std::string said;  // its line after "ready SELF PREVIOUS"

    void kill_now() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = 0;
        }
    }
    ~Helper() {
        kill_now();
        if (output != nullptr) {
            std::fclose(output);
        }
    }
};

// Starts `program` (this test program, or a copy) in `role`.
std::unique_ptr<Helper> spawn_helper(const char* role, const std::string& program,
                                     const std::string& screen) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) {
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    std::string role_setting = std::string("WRSH_INSTANCES_ROLE=") + role;
    std::vector<char*> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        environment.push_back(*e);
    }
    environment.push_back(role_setting.data());
    std::string screen_setting = "WRSH_INSTANCES_SCREEN=" + screen;
    environment.push_back(screen_setting.data());
    environment.push_back(nullptr);
    std::string filter = "--gtest_filter=Instances.PrivateRegistryAndFakes";
    char* arguments[] = {const_cast<char*>(program.c_str()), filter.data(), nullptr};
    auto helper = std::make_unique<Helper>();
    int failed = posix_spawn(&helper->pid, program.c_str(), &actions, nullptr, arguments,
                             environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    helper->output = ::fdopen(pipe_ends[0], "r");
    if (failed != 0) {
        helper->pid = 0;
        return nullptr;
    }
    return helper;
}

// Waits until `helper` has registered.
bool wait_ready(Helper& helper) {
    char line[512];
    while (std::fgets(line, sizeof line, helper.output) != nullptr) {
        int said = 0;
        if (std::sscanf(line, "ready %d %d%n", &helper.self, &helper.previous, &said) == 2) {
            helper.said = std::string(line + said);
            helper.said.erase(helper.said.find_last_not_of(" \n") + 1);
            helper.said.erase(0, helper.said.find_first_not_of(' '));
            return true;
        }
        EXPECT_NE(std::strncmp(line, "failed", 6), 0) << line;
    }
    return false;
}

std::unique_ptr<Helper> start_helper(const char* role, const std::string& program,
                                     const std::string& screen) {
    std::unique_ptr<Helper> helper = spawn_helper(role, program, screen);
    return helper != nullptr && wait_ready(*helper) ? std::move(helper) : nullptr;
}

class Instances : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/instance_registry_test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        runtime_dir = pattern;
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        saved_runtime_dir = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
        std::memset(placement, 0, sizeof placement);
    }
    void TearDown() override {
        win::kernel::stop_instances();
        helpers.clear();
        std::filesystem::remove_all(runtime_dir);
        if (saved_runtime_dir) {
            ::setenv("XDG_RUNTIME_DIR", saved_runtime_dir->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        win::kernel::share_classes(nullptr);
        win::kernel::start_instances(true, "", why);
    }

    Helper& helper(const char* role, const std::string& program = "/proc/self/exe",
                   const std::string& screen = "headless") {
        helpers.push_back(start_helper(role, program, screen));
        EXPECT_NE(helpers.back(), nullptr);
        if (helpers.back() == nullptr) {
            throw std::runtime_error("no helper");
        }
        return *helpers.back();
    }

    // Registers this process as an instance on `screen` whose window system shares its classes.
    void start(const std::string& screen = "headless") {
        win::kernel::share_classes(served_classes);
        ASSERT_TRUE(win::kernel::start_instances(false, screen, why)) << why;
    }

    std::string registry() const { return runtime_dir + "/wrsh"; }

    std::vector<std::string> registry_files() const {
        std::vector<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(runtime_dir + "/wrsh")) {
            names.push_back(item.path().extension().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string runtime_dir;
    std::optional<std::string> saved_runtime_dir;
    std::vector<std::unique_ptr<Helper>> helpers;
    std::string why;
};

TEST_F(Instances, PrivateRegistryAndFakes) {
    ASSERT_TRUE(win::kernel::start_instances(true, "", why));
    EXPECT_EQ(win::kernel::this_instance(), 1);
    EXPECT_EQ(win::kernel::previous_instance(), 0);
    EXPECT_EQ(GetInstanceData(2, reinterpret_cast<BYTE*>(placement), 8), 0);

    BYTE buffer[8] = {};
    win::kernel::fake_instance(5, buffer, {1, 2, 3, 4, 5, 6, 7, 8});
    struct Case {
        int offset;
        int16_t count;
        int16_t copied;
    };
    for (Case c : std::vector<Case>{{0, 8, 8}, {4, 4, 4}, {4, 5, 0}, {8, 1, 0}, {0, 0, 0}}) {
        BYTE* at = buffer + c.offset;
        EXPECT_EQ(GetInstanceData(5, at, c.count), c.copied) << c.offset << "+" << c.count;
    }
    EXPECT_EQ(buffer[4], 5);
    EXPECT_EQ(buffer[7], 8);
}

TEST_F(Instances, ASecondInstanceReadsTheFirstOnesData) {
    Helper& first = helper("serve");
    EXPECT_EQ(first.self, 1);
    EXPECT_EQ(first.previous, 0);
    start();
    EXPECT_EQ(win::kernel::this_instance(), 2);
    ASSERT_EQ(win::kernel::previous_instance(), 1);

    EXPECT_EQ(GetInstanceData(1, reinterpret_cast<BYTE*>(placement), 8), 8);
    EXPECT_EQ(std::vector<int16_t>(placement, placement + 4),
              std::vector<int16_t>(served_placement, served_placement + 4));

    // Only the program's own data is asked for and handed out; no other instance answers.
    BYTE on_stack[8] = {};
    auto on_heap = std::make_unique<BYTE[]>(8);
    EXPECT_EQ(GetInstanceData(1, on_stack, 8), 0);
    EXPECT_EQ(GetInstanceData(1, on_heap.get(), 8), 0);
    EXPECT_EQ(GetInstanceData(7, reinterpret_cast<BYTE*>(placement), 8), 0);
}

// The window system answers, for its data and its classes, while the program only polls its
// queue, as the console does while it waits for a key.
TEST_F(Instances, AProgramIdlingInItsMessageLoopAnswers) {
    helper("program");
    start();
    ASSERT_EQ(win::kernel::previous_instance(), 1);
    EXPECT_EQ(GetInstanceData(1, reinterpret_cast<BYTE*>(placement), 8), 8);
    EXPECT_EQ(std::vector<int16_t>(placement, placement + 4),
              std::vector<int16_t>(served_placement, served_placement + 4));
    WNDCLASS wc{};
    ASSERT_TRUE(win::kernel::previous_instance_class("idle", wc));
    EXPECT_EQ(wc.lpfnWndProc, test_procedure);
    EXPECT_EQ(wc.style, 0x1003);
}

TEST_F(Instances, ASecondInstanceHasTheClassesOfTheFirst) {
    helper("serve");
    start();
    WNDCLASS wc{};
    ASSERT_TRUE(win::kernel::previous_instance_class("shared", wc));
    EXPECT_EQ(wc.lpfnWndProc, test_procedure);  // the same code at this process's address
    EXPECT_EQ(wc.style, 0x1003);
    EXPECT_EQ(wc.cbClsExtra, 2);
    EXPECT_EQ(wc.cbWndExtra, 4);
    EXPECT_EQ(wc.hInstance, 1);
    EXPECT_EQ(wc.hCursor, 7);
    EXPECT_EQ(wc.hbrBackground, 9);
    EXPECT_STREQ(wc.lpszClassName, "shared");
    EXPECT_EQ(wc.lpszMenuName, nullptr);

    EXPECT_FALSE(win::kernel::previous_instance_class("library", wc));
    EXPECT_FALSE(win::kernel::previous_instance_class("unknown", wc));
    EXPECT_FALSE(win::kernel::previous_instance_class(std::string(300, 'x').c_str(), wc));
}

// Without the classes of the earlier instance a later one could not create its windows.
TEST_F(Instances, NoEarlierInstanceCountsUntilClassesAreShared) {
    helper("serve");
    ASSERT_TRUE(win::kernel::start_instances(false, "headless", why)) << why;
    EXPECT_EQ(win::kernel::this_instance(), 2);
    EXPECT_EQ(win::kernel::previous_instance(), 0);
    win::kernel::share_classes(served_classes);
    EXPECT_EQ(win::kernel::previous_instance(), 1);
}

TEST_F(Instances, TheMostRecentOtherRunningInstanceIsThePreviousOne) {
    Helper& first = helper("serve");
    Helper& second = helper("serve");
    EXPECT_EQ(second.self, 2);
    EXPECT_EQ(second.previous, first.self);
    start();
    EXPECT_EQ(win::kernel::this_instance(), 3);
    EXPECT_EQ(win::kernel::previous_instance(), 2);

    // The second one crashes: a new start finds the first and takes the free handle.
    second.kill_now();
    start();
    EXPECT_EQ(win::kernel::this_instance(), 2);
    EXPECT_EQ(win::kernel::previous_instance(), 1);
}

TEST_F(Instances, AKilledInstanceIsNotTakenForARunningOne) {
    Helper& gone = helper("hold");
    gone.kill_now();
    start();
    EXPECT_EQ(win::kernel::this_instance(), 1);
    EXPECT_EQ(win::kernel::previous_instance(), 0);
    // Its entry and socket were swept away; ours stay until we stop.
    EXPECT_EQ(registry_files(), (std::vector<std::string>{".entry", ".lock", ".sock"}));
    win::kernel::stop_instances();
    EXPECT_EQ(registry_files(), (std::vector<std::string>{".lock"}));
}

// An entry that cannot be written is given up with the reason, whatever `why` held before, and
// leaves nothing behind.
TEST_F(Instances, AnEntryThatCannotBeWrittenLeavesNothingBehind) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit none = saved;
    none.rlim_cur = 0;
    auto saved_signal = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    why = "an earlier reason";
    bool started = win::kernel::start_instances(false, "headless", why);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, saved_signal);
    EXPECT_FALSE(started);
    EXPECT_NE(why.find("cannot write"), std::string::npos) << why;
    EXPECT_EQ(registry_files(), (std::vector<std::string>{".lock"}));
}

// An instance whose queue of askers is full is asked again until it takes the request.
TEST_F(Instances, AnAskerWaitsWhileTheInstancesQueueIsFull) {
    Helper& late = helper("late");
    sockaddr_un address{AF_UNIX, {}};
    for (const auto& item : std::filesystem::directory_iterator(runtime_dir + "/wrsh")) {
        std::string name = item.path().string();
        if (name.ends_with(".1.sock")) {
            ASSERT_LT(name.size(), sizeof address.sun_path);
            std::strcpy(address.sun_path, name.c_str());
        }
    }
    // Askers that give up before they are taken still fill the queue until they are.
    std::vector<posix::UniqueFd> waiting;
    bool full = false;
    for (int asker = 0; asker < 1000 && !full; ++asker) {
        waiting.emplace_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0));
        full = ::connect(waiting.back().get(), reinterpret_cast<sockaddr*>(&address),
                         sizeof address) != 0;
        ASSERT_TRUE(!full || errno == EAGAIN) << std::strerror(errno);
    }
    ASSERT_TRUE(full);
    std::thread go([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(late.pid, SIGUSR1);
    });
    start();
    go.join();
    ASSERT_EQ(win::kernel::previous_instance(), 1);
    EXPECT_EQ(GetInstanceData(1, reinterpret_cast<BYTE*>(placement), 8), 8);
    EXPECT_EQ(std::vector<int16_t>(placement, placement + 4),
              std::vector<int16_t>(served_placement, served_placement + 4));
}

// An earlier instance that gives nothing within the time limit is no previous instance: the new
// one starts as a first instance, instead of reading nothing later (and opening an empty window
// with no class to create it from).
TEST_F(Instances, AnEarlierInstanceThatDoesNotAnswerInTimeIsNone) {
    struct Case {
        const char* what;
        const char* role;
        bool stopped;
    };
    for (Case c : std::vector<Case>{{"never serves", "hold", false},
                                    {"stopped by SIGSTOP", "serve", true}}) {
        Helper& earlier = helper(c.role);
        if (c.stopped) {
            ASSERT_EQ(::kill(earlier.pid, SIGSTOP), 0);
        }
        auto began = std::chrono::steady_clock::now();
        start();
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10)) << c.what;
        EXPECT_EQ(win::kernel::this_instance(), 2) << c.what;
        EXPECT_EQ(win::kernel::previous_instance(), 0) << c.what;
        EXPECT_EQ(GetInstanceData(1, reinterpret_cast<BYTE*>(placement), 8), 0) << c.what;
        EXPECT_EQ(placement[0], 0) << c.what;
        WNDCLASS wc{};
        EXPECT_FALSE(win::kernel::previous_instance_class("shared", wc)) << c.what;
        win::kernel::stop_instances();
        earlier.kill_now();
    }
}

// What a later instance reads of its previous one was taken when it started: the previous one
// ending in between (its user closed it) costs neither the placement nor the classes.
TEST_F(Instances, WhatThePreviousInstanceHeldOutlastsIt) {
    Helper& first = helper("serve");
    start();
    ASSERT_EQ(win::kernel::previous_instance(), 1);
    first.kill_now();
    EXPECT_EQ(GetInstanceData(1, reinterpret_cast<BYTE*>(placement), 8), 8);
    EXPECT_EQ(std::vector<int16_t>(placement, placement + 4),
              std::vector<int16_t>(served_placement, served_placement + 4));
    WNDCLASS wc{};
    EXPECT_TRUE(win::kernel::previous_instance_class("shared", wc));
    EXPECT_EQ(wc.lpfnWndProc, test_procedure);
}

// Twenty instances started at once on one screen, each from the one registered before it, which
// is itself starting, as when many people open the program together. Every one either reads its
// previous instance's placement whole or has none and starts as a first instance: none reads an
// empty record.
TEST_F(Instances, InstancesStartedTogetherEachReadAWholePlacement) {
    Helper& first = helper("program");
    std::vector<std::unique_ptr<Helper>> started;
    for (int i = 0; i < 20; ++i) {
        started.push_back(spawn_helper("chain", "/proc/self/exe", "headless"));
        ASSERT_NE(started.back(), nullptr);
    }
    const std::string whole = "read 8: 100 200 300 400";
    int cascaded = 0;
    for (auto& later : started) {
        ASSERT_TRUE(wait_ready(*later));
        EXPECT_TRUE(later->previous == 0 || later->said == whole)
            << "instance " << later->self << " after " << later->previous << ": " << later->said;
        cascaded += later->previous != 0;
    }
    EXPECT_GT(cascaded, 0) << "not even the instance after " << first.self << " cascaded";
}

TEST_F(Instances, AnotherExecutableIsNoInstance) {
    std::string copy = runtime_dir + "/other_program";
    std::filesystem::copy_file("/proc/self/exe", copy);
    helper("serve", copy);
    start();
    EXPECT_EQ(win::kernel::this_instance(), 1);
    EXPECT_EQ(win::kernel::previous_instance(), 0);
}

TEST_F(Instances, RefusesARegistryOthersCouldTamperWith) {
    std::string directory = runtime_dir + "/wrsh";
    std::string elsewhere = runtime_dir + "/elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), directory.c_str()), 0);
    EXPECT_FALSE(win::kernel::start_instances(false, "headless", why));
    EXPECT_NE(why.find("not a private directory"), std::string::npos) << why;

    ASSERT_EQ(::unlink(directory.c_str()), 0);
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(directory.c_str(), 0755), 0);
    why.clear();
    EXPECT_FALSE(win::kernel::start_instances(false, "headless", why));
    EXPECT_NE(why.find("not a private directory"), std::string::npos) << why;
}

// An instance cascades only from one on its own screen: another terminal's instance is no
// previous instance, and a run with a screen of its own (batch) neither finds nor is found.
TEST_F(Instances, ThePreviousInstanceIsTheLatestOnTheSameScreen) {
    Helper& here = helper("serve", "/proc/self/exe", "tty /dev/pts/1");
    Helper& there = helper("serve", "/proc/self/exe", "tty /dev/pts/2");
    EXPECT_EQ(there.previous, 0);
    start("tty /dev/pts/1");
    EXPECT_EQ(win::kernel::this_instance(), 3);
    EXPECT_EQ(win::kernel::previous_instance(), here.self);
    start("tty /dev/pts/3");
    EXPECT_EQ(win::kernel::previous_instance(), 0);
    start("");
    EXPECT_EQ(win::kernel::previous_instance(), 0);
    EXPECT_EQ(registry_files(),
              (std::vector<std::string>{".entry", ".entry", ".lock", ".sock", ".sock"}))
        << "a batch run has no entry";
}

// Names in the registry that are not regular files (a FIFO would block an open) are skipped at
// once, and a handle they name is not taken; a lock that is no regular file is refused.
TEST_F(Instances, EntriesThatAreNoRegularFilesAreSkippedWithoutWaiting) {
    start();
    std::string key;
    for (const auto& item : std::filesystem::directory_iterator(registry())) {
        if (item.path().extension() == ".entry") {
            key = item.path().stem().stem().string();
        }
    }
    win::kernel::stop_instances();
    ASSERT_FALSE(key.empty());
    alarm(20);  // a blocking open would hang here
    ASSERT_EQ(::mkfifo((registry() + "/abc.7.entry").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((registry() + "/" + key + ".1.entry").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((registry() + "/" + key + ".2.entry").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("/dev/zero", (registry() + "/" + key + ".3.entry").c_str()), 0);
    start();
    EXPECT_EQ(win::kernel::this_instance(), 4);
    EXPECT_EQ(win::kernel::previous_instance(), 0);
    win::kernel::stop_instances();

    ASSERT_EQ(::unlink((registry() + "/registry.lock").c_str()), 0);
    ASSERT_EQ(::mkfifo((registry() + "/registry.lock").c_str(), 0600), 0);
    EXPECT_FALSE(win::kernel::start_instances(false, "headless", why));
    EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;
    alarm(0);
}

// A registry lock that another process keeps is waited for a bounded time, then given up.
TEST_F(Instances, AHeldRegistryLockIsWaitedForAtMostTwoSeconds) {
    start();
    win::kernel::stop_instances();
    posix::UniqueFd held(::open((registry() + "/registry.lock").c_str(), O_RDWR));
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
    auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(win::kernel::start_instances(false, "headless", why));
    auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_NE(why.find("another process holds it"), std::string::npos) << why;
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_LT(waited, std::chrono::seconds(10));
}

}  // namespace
