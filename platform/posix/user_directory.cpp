// The per-user directory of running instances, and the checks that make it safe to trust.
#include "platform/posix/user_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace posix {
namespace {

// Picks the directory, creates it if needed and accepts it only after checking what is really
// there. The check uses lstat, so a symbolic link fails as not being a directory, and masks the
// mode with 077, so 0700 passes while 0750 leaves 050 and fails.
bool is_private_directory(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

}  // namespace

bool user_directory(std::string& directory, std::string& why) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat status {};
    if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &status) == 0 &&
        S_ISDIR(status.st_mode) && status.st_uid == ::geteuid()) {
        directory = std::string(runtime) + "/wrsh";
    } else {
        directory = "/tmp/wrsh-" + std::to_string(::geteuid());
    }
    // An existing entry is no error, since an earlier instance may have made it; the check below
    // judges new and old alike.
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "cannot create the instance directory " + directory + ": " + std::strerror(errno);
        return false;
    }
    if (!is_private_directory(directory)) {
        why = "the instance directory " + directory +
              " is not a private directory of this user (owner, mode 0700, no symbolic link)";
        return false;
    }
    return true;
}

}  // namespace posix
