// Standard input to the remote command in stream mode: one block at a time, read when standard
// input is readable and the last block has gone, sent when the socket takes it. A command that
// does not read its input only stops the reading of more: the output goes on.
#include "platform/tolk/forward.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/tolk/internal.h"
#include "platform/tolk/stream.h"
#include "platform/win.h"

namespace tolk {

namespace {

constexpr size_t block_size = 64 * 1024;

struct Forwarding {
    int socket = -1;  // the accepted command's connection, while its input goes there
    bool input_ended = false;
    std::unique_ptr<char[]> block;
    size_t next = 0;  // the part of `block` not yet sent
    size_t end = 0;
    int failed_socket = -1;  // the socket a send failed on, with the error it met
    int failure = 0;
};
Forwarding forwarding;

// Reads what standard input holds, once; called when it is readable and the block is empty, so
// it does not wait. A read that fails ends the input there, as its end would.
void read_input() {
    ssize_t got = read(STDIN_FILENO, forwarding.block.get(), block_size);
    if (got > 0) {
        forwarding.next = 0;
        forwarding.end = static_cast<size_t>(got);
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        int error = errno;
        forwarding.input_ended = true;
        if (got < 0) {
            std::string text = "cannot read standard input: " + error_name(error) +
                               ". The command's input ends there.";
            MessageBox(0, text.c_str(), "ERROR", MB_OK);
        }
    }
}

// A command that has stopped taking input (it ended, or closed it) gets no more: what is held
// goes, and standard input is no longer read.
void send_block() {
    ssize_t sent = send(forwarding.socket, forwarding.block.get() + forwarding.next,
                        forwarding.end - forwarding.next, MSG_NOSIGNAL);
    if (sent > 0) {
        forwarding.next += static_cast<size_t>(sent);
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        forwarding.failed_socket = forwarding.socket;
        forwarding.failure = errno;
        forwarding.next = forwarding.end;
        forwarding.input_ended = true;
    }
}

bool holding() {
    return forwarding.next != forwarding.end;
}

// The end of the input, once everything before it was sent, is the half-close; forwarding is
// then done.
void end_if_done() {
    if (forwarding.socket >= 0 && forwarding.input_ended && !holding()) {
        shutdown(forwarding.socket, SHUT_WR);
        forwarding.socket = -1;
    }
}

}  // namespace

bool input_to_forward() {
    forwarding = Forwarding{};
    struct stat status {};
    if (!streaming() || fstat(STDIN_FILENO, &status) != 0 || isatty(STDIN_FILENO)) {
        return false;
    }
    forwarding.block = std::make_unique<char[]>(block_size);
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) > 0) {
        read_input();
    }
    return !forwarding.input_ended;
}

void forward_to(int socket) {
    forwarding.socket = socket;
}

void stop_forwarding(int socket) {
    if (forwarding.socket == socket) {
        forwarding = Forwarding{};
    }
}

int send_failure(int socket) {
    return forwarding.failed_socket == socket ? forwarding.failure : 0;
}

void forward_fds(std::vector<pollfd>& fds) {
    if (forwarding.socket < 0) {
        return;
    }
    if (holding()) {
        fds.push_back(pollfd{forwarding.socket, POLLOUT, 0});
    } else if (!forwarding.input_ended) {
        fds.push_back(pollfd{STDIN_FILENO, POLLIN, 0});
    }
}

void forward_ready(std::span<const pollfd> fds) {
    for (const pollfd& ready : fds) {
        if (ready.revents == 0 || forwarding.socket < 0) {
            continue;
        }
        if (ready.fd == STDIN_FILENO && !holding()) {
            read_input();
        } else if (ready.fd == forwarding.socket && holding()) {
            send_block();
        }
    }
    end_if_done();
}

void forward_pending() {
    std::vector<pollfd> fds;
    forward_fds(fds);
    if (!fds.empty() && poll(fds.data(), fds.size(), 0) > 0) {
        forward_ready(fds);
    }
}

}  // namespace tolk
