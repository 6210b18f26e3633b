// A virtual X server of a test's own.
#include "tests/support/virtual_x.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

VirtualX::VirtualX(const char* size) {
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", size,
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // The server writes its display number once it takes connections, the line end in a
    // write of its own: the pipe stays open until the whole line is read, since a server
    // whose second write finds no reader ends.
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char byte = 0;
    while (pid_ > 0 && poll(&ready, 1, 20000) == 1 && read(fds[0], &byte, 1) == 1 && byte != '\n') {
        number += byte;
    }
    if (byte == '\n' && !number.empty()) {
        name_ = ":" + number;
    }
    close(fds[0]);
}

VirtualX::~VirtualX() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

}  // namespace test_support
