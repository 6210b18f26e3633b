// Helpers for testing the remote-command library: a scripted remote-shell server on a loopback
// address, a port nothing listens on, and a child process with a network of its own.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rsh_test {

// What the server does once it has read the request: send each segment on its own, a pause
// before each, then end the connection as told.
struct Answer {
    std::vector<std::string> segments;
    enum class End { close, reset, hold } end = End::close;  // hold: until the server goes
    std::chrono::milliseconds pause{5};
    bool reset_unread = false;  // reset the connection after one pause, reading nothing
    // Answer once the request's four fields are in, then read what else comes up to the
    // half-close (a client forwarding its input ends it only with that input).
    bool answer_first = false;
};

// What the client sent, up to its half-close (or up to five seconds of silence).
struct Request {
    std::string bytes;
    bool input_ended = false;  // the client half-closed its side
    uint16_t source_port = 0;
};

// Serves one connection on its own thread, on an ephemeral port of 127.0.0.1 (or ::1).
class Server {
  public:
    explicit Server(Answer answer, int family = AF_INET);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    uint16_t port() const { return port_; }
    // Waits until the request has been read (at most a few seconds); nullopt when none came.
    std::optional<Request> request();

  private:
    void serve(Answer answer);

    int listener_ = -1;
    int stop_[2] = {-1, -1};  // written by the destructor to end a held connection
    uint16_t port_ = 0;
    std::promise<std::optional<Request>> request_promise_;
    std::future<std::optional<Request>> request_;
    std::thread thread_;
};

// A port of 127.0.0.1 that nothing listens on.
uint16_t closed_port();

// Runs `body` in a forked child that has a network namespace (loopback up, nothing else) and a
// mount namespace of its own, and returns what it returned; nullopt when the namespaces cannot be
// made. Nothing the child does can reach another machine.
std::optional<std::string> in_private_network(const std::function<std::string()>& body);

// Inside in_private_network: makes /etc/hosts read `hosts` and the name service use that file
// only. False when it cannot.
bool use_hosts_file(const std::string& hosts);

}  // namespace rsh_test
