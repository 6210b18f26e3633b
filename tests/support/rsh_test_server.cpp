// The scripted remote-shell server, the unused port and the child with a network of its own.
#include "tests/support/rsh_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace rsh_test {

namespace {

// A scripted server handles one connection on a worker thread: serve() accepts it and reads the
// request, may connect back to the port named there, and answer_on() plays the segments and ends
// both connections. Results reach the test thread through two promises, which request() and
// sent_back() wait on, while a byte in the stop pipe wakes the worker's longer waits when the
// server is destroyed. The other public functions find an unused port and run a body in a forked
// child with its own namespaces, inside which use_hosts_file() must be called.
socklen_t loopback(int family, uint16_t port, sockaddr_storage& address) {
    address = {};
    if (family == AF_INET6) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
        in6.sin6_family = AF_INET6;
        in6.sin6_addr = in6addr_loopback;
        in6.sin6_port = htons(port);
        return sizeof in6;
    }
    auto& in = reinterpret_cast<sockaddr_in&>(address);
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in.sin_port = htons(port);
    return sizeof in;
}

// The port of `fd`'s own end (getsockname) or of its peer (getpeername).
uint16_t port_of(int fd, int (*name)(int, sockaddr*, socklen_t*)) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    name(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                                               : reinterpret_cast<sockaddr_in&>(address).sin_port);
}

// True when `fd` becomes readable within `ms`.
bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
}

// The request's four zero-ended fields are in `bytes`.
bool request_complete(const std::string& bytes) {
    return std::count(bytes.begin(), bytes.end(), '\0') >= 4;
}

// Reads what the client sends up to its half-close or, with `until_request`, up to the end of
// the request's fields.
Request read_request(int fd, Request request = {}, bool until_request = false) {
    request.source_port = port_of(fd, getpeername);
    char buffer[4096];
    // The fields are checked before each wait, so a complete request returns without another poll.
    // Silence ends the loop with input_ended still false.
    while (!(until_request && request_complete(request.bytes)) && readable(fd, 5000)) {
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            // Zero is the client's half-close; an error such as a reset also ends the reading but
            // leaves input_ended false.
            request.input_ended = got == 0;
            break;
        }
        request.bytes.append(buffer, static_cast<size_t>(got));
    }
    return request;
}

// Lingering with a time of zero makes close drop unsent data and send a reset instead of an
// orderly end.
void reset_and_close(int fd) {
    linger hard{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(fd);
}

// The connection back to the port the request names (its first field), from `how.from`: from the
// highest reserved port whose pair with the client's is free (another test's connection may hold
// it, or leave it in TIME_WAIT), or from any port; -1 when it cannot be made.
int connect_back(const std::string& request, const Answer::Back& how, int family) {
    sockaddr_storage source{};
    socklen_t size = loopback(family, 0, source);
    void* host = family == AF_INET6
                     ? static_cast<void*>(&reinterpret_cast<sockaddr_in6&>(source).sin6_addr)
                     : static_cast<void*>(&reinterpret_cast<sockaddr_in&>(source).sin_addr);
    if (inet_pton(family, how.from, host) != 1) {
        return -1;
    }
    // atoi stops at the zero byte that ends the first field, so "1021\0user\0" gives port 1021.
    sockaddr_storage client{};
    socklen_t client_size =
        loopback(family, static_cast<uint16_t>(std::atoi(request.c_str())), client);
    // Reserved ports are tried from 1022 down to 600. Otherwise start and limit are both 0, so the
    // loop runs once and bind lets the kernel choose.
    for (int port = how.reserved ? 1022 : 0; port >= (how.reserved ? 600 : 0); --port) {
        int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        // This lets bind take a port an old connection still holds in TIME_WAIT; connect then
        // decides whether the full address pair is free.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // The port's place is the same in both families.
        reinterpret_cast<sockaddr_in&>(source).sin_port = htons(static_cast<uint16_t>(port));
        if (bind(fd, reinterpret_cast<sockaddr*>(&source), size) == 0 &&
            connect(fd, reinterpret_cast<sockaddr*>(&client), client_size) == 0) {
            return fd;
        }
        // errno is examined before close can change it. A taken port or pair moves on to the next
        // lower port; another error, such as a refused connection, would only repeat, so it ends
        // the search.
        bool taken = errno == EADDRINUSE || errno == EADDRNOTAVAIL;
        close(fd);
        if (!taken) {
            return -1;
        }
    }
    return -1;
}

// The inode of the socket listening on `port` of the loopback address, as /proc shows it; 0 for
// none. Read from /proc rather than by connecting, which could reach another test's listener.
unsigned long listener_inode(int family, uint16_t port) {
    std::ifstream table(family == AF_INET6 ? "/proc/net/tcp6" : "/proc/net/tcp");
    // The table shows ports as four hex digits: 1022 becomes ":03FE". The colon makes the suffix
    // match the whole port field.
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        if (state == "0A" && local.ends_with(wanted)) {
            return inode;
        }
    }
    return 0;
}

// Waits (a few seconds at most) until the client's listener on `port` has gone.
void until_not_listening(int family, uint16_t port) {
    // The inode identifies one socket, so a new listener on the same port still counts as the old
    // one having gone. Without a listener the loop is skipped.
    unsigned long inode = listener_inode(family, port);
    for (int tries = 0; inode != 0 && tries < 1000; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (listener_inode(family, port) != inode) {
            return;
        }
    }
}

// Everything `fd` sends until it closes; nullopt when it has not within a few seconds or the
// server is told to stop.
std::optional<std::string> read_until_closed(int fd, int stop) {
    std::string bytes;
    char buffer[256];
    for (;;) {
        pollfd waits[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
        // Stop wins even when data is waiting, and the bytes read so far are dropped. The time
        // limit starts afresh with each read.
        if (poll(waits, 2, 10000) <= 0 || waits[1].revents != 0) {
            return std::nullopt;
        }
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
}

}  // namespace

Server::Server(Answer answer, int family) : family_(family) {
    listener_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t size = loopback(family, 0, address);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener_, 4) != 0 || pipe2(stop_, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("test server: ") + std::strerror(errno));
    }
    port_ = port_of(listener_, getsockname);
    request_ = request_promise_.get_future();
    back_ = back_promise_.get_future();
    // The thread starts last because serve() uses the listener, pipe and promises set up above.
    // The socket already listens, so a client may connect as soon as the constructor returns.
    thread_ = std::thread(&Server::serve, this, std::move(answer));
}

// The byte is never read, so the pipe stays readable for later polls too. The descriptors are
// closed after the join because the worker still uses them until then.
Server::~Server() {
    (void)!write(stop_[1], "x", 1);
    thread_.join();
    close(listener_);
    close(stop_[0]);
    close(stop_[1]);
}

// get() uses up the future, so a result can be taken once; after a timeout the call may be
// repeated.
std::optional<Request> Server::request() {
    if (request_.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        return std::nullopt;
    }
    return request_.get();
}

std::optional<std::string> Server::sent_back() {
    if (back_.wait_for(std::chrono::seconds(15)) != std::future_status::ready) {
        return std::nullopt;
    }
    return back_.get();
}

void Server::serve(Answer answer) {
    pollfd waits[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(waits, 2, 10000) <= 0 || !(waits[0].revents & POLLIN)) {
        // Both promises are filled on this early way out, so that waiting tests get nullopt at
        // once instead of sitting out their timeouts.
        request_promise_.set_value(std::nullopt);
        back_promise_.set_value(std::nullopt);
        return;
    }
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    int on = 1;
    // Otherwise a small segment could be held back and joined with the next, and the client would
    // not see them apart.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (answer.reset_unread) {
        std::this_thread::sleep_for(answer.pause);
        request_promise_.set_value(std::nullopt);
        back_promise_.set_value(std::nullopt);
        reset_and_close(fd);
        return;
    }
    Request request = read_request(fd, {}, answer.answer_first);
    int back = answer.back.connect ? connect_back(request.bytes, answer.back, family_) : -1;
    // Publishing the request before the answer lets a test inspect it and then release paced
    // segments. With answer_first it is still partial here, and answer_on() publishes it after the
    // segments.
    if (!answer.answer_first) {
        request_promise_.set_value(request);
    }
    if (back >= 0 && answer.back.once_taken) {
        until_not_listening(family_, static_cast<uint16_t>(std::atoi(request.bytes.c_str())));
        answer.back.once_taken();
    }
    std::string sent = answer_on(fd, back, answer, request);
    back_promise_.set_value(back >= 0 ? std::optional<std::string>(sent) : std::nullopt);
}

std::string Server::answer_on(int fd, int back, const Answer& answer, const Request& request) {
    const std::vector<size_t>& on_back = answer.back.segments;
    // Becomes -1 once closed, which keeps the steps below from using or closing the descriptor
    // again.
    int open_back = back;
    auto end_back = [&] {
        if (answer.back.end == Answer::End::reset) {
            reset_and_close(open_back);
            open_back = -1;
        } else if (answer.back.end == Answer::End::close) {
            // Only the sending side ends, so what the client sends can still be read below.
            shutdown(open_back, SHUT_WR);
        }
    };
    if (back >= 0 && on_back.empty()) {
        end_back();
    }
    for (size_t i = 0; i < answer.segments.size(); ++i) {
        // Permits add up, so an early release() is not lost. After 10 seconds without one the
        // remaining segments are skipped, but the connections still end as told.
        if (answer.paced && !release_.try_acquire_for(std::chrono::seconds(10))) {
            break;
        }
        std::this_thread::sleep_for(answer.pause);
        // With three segments and on_back {1}, segments 0 and 2 go to `fd`, and end_back() runs
        // right after segment 1. The indexes must ascend, since the last one listed ends the
        // connection back.
        bool backward = std::find(on_back.begin(), on_back.end(), i) != on_back.end();
        const std::string& segment = answer.segments[i];
        // If the client has already gone, MSG_NOSIGNAL turns the SIGPIPE that would end the test
        // program into an error return.
        send(backward ? open_back : fd, segment.data(), segment.size(), MSG_NOSIGNAL);
        if (backward && i == on_back.back()) {
            end_back();
        }
    }
    if (answer.answer_first) {
        request_promise_.set_value(read_request(fd, request));
    }
    std::string sent;
    switch (answer.end) {
        case Answer::End::close:
            close(fd);
            break;
        case Answer::End::reset:
            reset_and_close(fd);
            break;
        case Answer::End::hold: {
            // poll ignores a negative descriptor, so without a connection back only the stop byte
            // or the time limit ends the hold.
            pollfd waits[2] = {{stop_[0], POLLIN, 0}, {open_back, POLLIN, 0}};
            if (poll(waits, 2, 30000) > 0 && waits[1].revents != 0) {
                char signal = 0;
                // If the client closed without sending a byte, recv returns 0 and `sent` stays
                // empty.
                if (recv(open_back, &signal, 1, 0) == 1) {
                    sent.push_back(signal);
                }
                close(open_back);
                open_back = -1;
            }
            close(fd);
            break;
        }
    }
    if (open_back >= 0) {
        std::optional<std::string> rest = read_until_closed(open_back, stop_[0]);
        // On a timeout or stop this text becomes part of the result, so sent_back() shows it
        // instead of nullopt.
        sent += rest.value_or("(the client did not close the connection back)");
        close(open_back);
    }
    return sent;
}

// The kernel picks a free port for port 0, and closing the socket without listening leaves it
// unused but not held.
uint16_t closed_port() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t size = loopback(AF_INET, 0, address);
    bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    uint16_t port = port_of(fd, getsockname);
    close(fd);
    return port;
}

namespace {

// A new network namespace starts with its loopback down. The present flags are read first so that
// setting these two keeps the others.
bool loopback_up() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    close(fd);
    return up;
}

// Travels through the pipe in place of the body's text when set-up fails, so a body must not
// return this exact string.
constexpr char no_namespace[] = "\x01no namespace";

std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0) {
            text.append(buffer, static_cast<size_t>(got));
        }
    }
    return text;
}

}  // namespace

std::optional<std::string> in_private_network(const std::function<std::string()>& body) {
    int result[2];
    if (pipe2(result, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    // Buffered output would be copied into the child, where a flush could write it a second time.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(result[0]);
        std::string text = no_namespace;
        // Mounts are made private before `body` runs; otherwise bind mounts made in the child
        // could spread to the parent's namespace.
        if (unshare(CLONE_NEWNET | CLONE_NEWNS) == 0 &&
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 && loopback_up()) {
            text = body();
        }
        (void)!write(result[1], text.data(), text.size());
        // _exit skips the exit handlers and static destructors inherited from the test program.
        _exit(0);
    }
    // While the parent held this write end, read_all() would never see the end of the pipe.
    close(result[1]);
    // Reading comes before waitpid because a child with more text than the pipe holds blocks until
    // it is drained.
    std::string text = child > 0 ? read_all(result[0]) : no_namespace;
    close(result[0]);
    if (child > 0) {
        waitpid(child, nullptr, 0);
    }
    if (text == no_namespace) {
        return std::nullopt;
    }
    return text;
}

bool use_hosts_file(const std::string& hosts) {
    char directory[] = "/tmp/rsh_test.XXXXXX";
    if (mkdtemp(directory) == nullptr) {
        return false;
    }
    auto put = [&](const char* name, const std::string& text, const char* over) {
        std::string path = std::string(directory) + "/" + name;
        FILE* file = std::fopen(path.c_str(), "w");
        if (file == nullptr) {
            return false;
        }
        std::fputs(text.c_str(), file);
        std::fclose(file);
        bool mounted = mount(path.c_str(), over, nullptr, MS_BIND, nullptr) == 0;
        // The bind mount keeps the file itself alive, so its name can go at once, leaving the
        // directory empty for rmdir.
        unlink(path.c_str());
        return mounted;
    };
    bool done =
        put("hosts", hosts, "/etc/hosts") &&
        put("nsswitch.conf", "passwd: files\ngroup: files\nhosts: files\n", "/etc/nsswitch.conf");
    rmdir(directory);
    return done;
}

}  // namespace rsh_test
