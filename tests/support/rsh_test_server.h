// Helpers for testing the remote-command library: a scripted remote-shell server on a loopback
// address (with the connection back the request may ask for), a port nothing listens on, and a
// child process with a network of its own.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

namespace rsh_test {

// What the server does once it has read the request: send each segment on its own, a pause
// before each, then end the connection as told.
struct Answer {
    std::vector<std::string> segments;
    // hold: until the server goes, or until a signal comes on the connection back, which ends
    // both connections, as a command the signal ends does.
    enum class End { close, reset, hold } end = End::close;
    std::chrono::milliseconds pause{5};
    bool reset_unread = false;  // reset the connection after one pause, reading nothing
    // Answer once the request's four fields are in, then read what else comes up to the
    // half-close (a client forwarding its input ends it only with that input).
    bool answer_first = false;
    // The connection back for standard error and signals, to the port the request names, made
    // once the request has been read.
    struct Back {
        bool connect = false;
        const char* from = "127.0.0.1";  // its source address
        bool reserved = true;            // from a reserved port (the highest free), else any
        // The segments sent on it instead of the main connection, by index. Right after the last
        // of them (at once when there are none) it ends as `end` says: close ends its output and
        // keeps what the client sends until the client closes it too; reset resets it.
        std::vector<size_t> segments;
        End end = End::close;
        // Run once the client has stopped listening, having taken the connection back, and
        // before the first segment.
        std::function<void()> once_taken;
    };
    Back back{};
    bool paced = false;  // each segment waits for a release()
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
    // Lets the next segment of a paced answer go.
    void release() { release_.release(); }
    // Waits until the server is done with the connection back (at most a few seconds) and
    // returns what the client sent on it; nullopt when there was none or it did not end.
    std::optional<std::string> sent_back();

  private:
    void serve(Answer answer);
    // Sends the answer's segments (reading the rest of `request` after them when the answer comes
    // first) and ends both connections as it says; what came back on `back`.
    std::string answer_on(int fd, int back, const Answer& answer, const Request& request);

    int listener_ = -1;
    int stop_[2] = {-1, -1};  // written by the destructor to end a held connection
    int family_ = AF_INET;
    uint16_t port_ = 0;
    std::promise<std::optional<Request>> request_promise_;
    std::future<std::optional<Request>> request_;
    std::counting_semaphore<> release_{0};
    std::promise<std::optional<std::string>> back_promise_;
    std::future<std::optional<std::string>> back_;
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
