// The transcript file: which file may receive the output, and what happens when it stops taking
// it.
#include "platform/tolk/transcript.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/setting.h"
#include "platform/win.h"

namespace tolk {

namespace {

// Opens `path` for appending without waiting and without following a link: O_NONBLOCK, since a
// FIFO without a reader would hold the open for ever, O_NOCTTY so that a terminal named here does
// not become this process's. A new file is private to the user. -1 with errno set.
int open_for_append(const char* path) {
    return open(
        path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
}

std::string open_failure(int error) {
    switch (error) {
        case ELOOP:
            return "it is a symbolic link";
        // What a non-blocking open for writing says of a directory, of a FIFO without a reader,
        // a socket and a device that is not there.
        case EISDIR:
        case ENXIO:
            return "it is not a regular file";
        default:
            return error_name(error);
    }
}

// The output may go only to a regular file of the real user that nobody else can read or write:
// a file planted by someone else, or one others can read, would hand them the output. The checks
// are made on the open descriptor, so that what was checked is what is written. A file of the
// user's own that others may use is made private rather than refused. Empty when the file may be
// used, else why not.
std::string make_private(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        return error_name(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return "it is not a regular file";
    }
    if (status.st_uid != getuid()) {
        return "it belongs to another user";
    }
    if ((status.st_mode & 077) != 0 && fchmod(fd, status.st_mode & 0700) != 0) {
        return "cannot make it private to its owner: " + error_name(errno);
    }
    // Writes wait for the disk as usual.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return error_name(errno);
    }
    return "";
}

}  // namespace

std::optional<Transcript> open_transcript(std::string& why) {
    const char* path = posix::setting("WRSH_TRANSCRIPT");
    if (path == nullptr) {
        return Transcript{};
    }
    Transcript transcript;
    transcript.path = path;
    transcript.fd = UniqueFd(open_for_append(path));
    std::string refusal = transcript.fd ? make_private(transcript.fd.get()) : open_failure(errno);
    if (!refusal.empty()) {
        why = "cannot open the transcript " + transcript.path + ": " + refusal;
        return std::nullopt;
    }
    return transcript;
}

// The output goes on without the transcript rather than ending with it: the command on the host
// runs to its end as it would without one, and the window still shows it. The file keeps exactly
// the output's first bytes, and the box says how many.
void record(Transcript& transcript, const char* from, const char* to) {
    if (!transcript.fd) {
        return;
    }
    while (from < to) {
        ssize_t written = write(transcript.fd.get(), from, static_cast<size_t>(to - from));
        if (written > 0) {
            from += written;
            transcript.written += static_cast<uint64_t>(written);
        } else if (written < 0 && errno != EINTR) {
            break;
        }
    }
    if (from == to) {
        return;
    }
    int error = errno;
    std::string text = "cannot write the transcript " + transcript.path + ": " + error_name(error) +
                       ". It holds the first " + std::to_string(transcript.written) +
                       " bytes of the output; the window goes on showing the rest.";
    transcript.fd.reset();
    MessageBox(0, text.c_str(), "ERROR", MB_OK);
}

}  // namespace tolk
