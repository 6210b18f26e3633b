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
#include <cstring>
#include <stdexcept>

namespace rsh_test {

namespace {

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
    while (!(until_request && request_complete(request.bytes)) && readable(fd, 5000)) {
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            request.input_ended = got == 0;
            break;
        }
        request.bytes.append(buffer, static_cast<size_t>(got));
    }
    return request;
}

void reset_and_close(int fd) {
    linger hard{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(fd);
}

}  // namespace

Server::Server(Answer answer, int family) {
    listener_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t size = loopback(family, 0, address);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener_, 4) != 0 || pipe2(stop_, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("test server: ") + std::strerror(errno));
    }
    port_ = port_of(listener_, getsockname);
    request_ = request_promise_.get_future();
    thread_ = std::thread(&Server::serve, this, std::move(answer));
}

Server::~Server() {
    (void)!write(stop_[1], "x", 1);
    thread_.join();
    close(listener_);
    close(stop_[0]);
    close(stop_[1]);
}

std::optional<Request> Server::request() {
    if (request_.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        return std::nullopt;
    }
    return request_.get();
}

void Server::serve(Answer answer) {
    pollfd waits[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(waits, 2, 10000) <= 0 || !(waits[0].revents & POLLIN)) {
        request_promise_.set_value(std::nullopt);
        return;
    }
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (answer.reset_unread) {
        std::this_thread::sleep_for(answer.pause);
        request_promise_.set_value(std::nullopt);
        reset_and_close(fd);
        return;
    }
    Request request = read_request(fd, {}, answer.answer_first);
    if (!answer.answer_first) {
        request_promise_.set_value(request);
    }
    for (const std::string& segment : answer.segments) {
        std::this_thread::sleep_for(answer.pause);
        send(fd, segment.data(), segment.size(), MSG_NOSIGNAL);
    }
    if (answer.answer_first) {
        request_promise_.set_value(read_request(fd, request));
    }
    switch (answer.end) {
        case Answer::End::close:
            close(fd);
            break;
        case Answer::End::reset:
            reset_and_close(fd);
            break;
        case Answer::End::hold:
            readable(stop_[0], 30000);
            close(fd);
            break;
    }
}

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
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(result[0]);
        std::string text = no_namespace;
        if (unshare(CLONE_NEWNET | CLONE_NEWNS) == 0 &&
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 && loopback_up()) {
            text = body();
        }
        (void)!write(result[1], text.data(), text.size());
        _exit(0);
    }
    close(result[1]);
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
