// Loads the X11 display module: finds it beside the program, checks that it may be trusted, that
// its file is whole and that it comes from this build, and makes the display through its entry
// point.
#include "platform/runtime/x11_module_loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/display/x11/x11_module.h"
#include "platform/posix/unique_fd.h"
#include "platform/runtime/module_file.h"

namespace runtime {
namespace {

// Each leading ".." of the module's relative path goes up from the program's directory, which may
// be done by name: the program's path is a resolved one (/proc/self/exe).
std::string module_path(const std::string& program) {
    std::string directory = program.substr(0, program.find_last_of('/') + 1);  // with its '/'
    std::string_view rest = display::x11_module_from_program;
    while (rest.starts_with("../") && directory.size() > 1) {
        directory.erase(directory.find_last_of('/', directory.size() - 2) + 1);
        rest.remove_prefix(3);
    }
    return directory + std::string(rest);
}

// In a process with raised privileges (set-user-ID, file capabilities) the program's path does
// not say where it was installed: a hard link puts the program anywhere, which is why the dynamic
// loader ignores $ORIGIN there. So there the module is loaded only when it and every directory
// above it belong to root and no one else may write to them: then no one but root can have put
// it there, or can replace it before it is loaded. `path` becomes the resolved path.
bool only_root_writes(std::string& path, std::string& why) {
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (resolved == nullptr) {
        why = std::strerror(errno);
        return false;
    }
    path = resolved.get();
    for (std::string part = path;;) {
        struct stat status {};
        if (stat(part.c_str(), &status) != 0) {
            why = part + ": " + std::strerror(errno);
            return false;
        }
        if (status.st_uid != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            why =
                part + " may be written by others than root, and wrsh runs with raised privileges";
            return false;
        }
        if (part == "/") {
            return true;
        }
        size_t slash = part.rfind('/');
        part = slash == 0 ? "/" : part.substr(0, slash);
    }
}

// The dynamic loader's reason, without the name the module was loaded by when it starts with it.
std::string loader_error(const std::string& name) {
    const char* error = dlerror();
    std::string reason = error != nullptr ? error : "unknown error";
    std::string prefix = name + ": ";
    if (reason.compare(0, prefix.size(), prefix) == 0) {
        reason.erase(0, prefix.size());
    }
    return reason;
}

// Why the module's file, open as `fd`, may not be loaded, with `reason`; null when it may.
const char* file_refusal(int fd, std::string& reason) {
    ModuleFile file = check_module_file(fd, display::build_note_owner, display::build_note_type);
    if (!file.loadable) {
        reason = file.why;
        return "cannot be loaded";
    }
    if (file.identity != display::x11_module_build) {
        // A foreign file's identity may be of any length.
        constexpr size_t shown = 80;
        reason = (file.identity.empty() ? "no build identity"
                                        : "build \"" + file.identity.substr(0, shown) + "\"") +
                 ", the program's \"" + display::x11_module_build + "\"";
        return "module is from another build";
    }
    return nullptr;
}

// The display's entry point in the module open as `fd`, loaded through that descriptor (by its
// name in /proc), so that what is loaded is the file checked; null with the reason.
decltype(&wrsh_x11_display_create) load_entry(int fd, std::string& reason) {
    std::string name = "/proc/self/fd/" + std::to_string(fd);
    void* module = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        reason = loader_error(name);
        return nullptr;
    }
    auto create = reinterpret_cast<decltype(&wrsh_x11_display_create)>(
        dlsym(module, "wrsh_x11_display_create"));
    if (create == nullptr) {
        dlclose(module);
        reason = "not a wrsh display module";
    }
    return create;
}

}  // namespace

std::unique_ptr<display::Display> load_x11_display(const std::string& program, std::string& why) {
    std::string path = module_path(program);
    std::string reason;
    auto refuse = [&](const char* what) {
        why = std::string("the x11 display ") + what + " (" + path + ": " + reason + ")";
        return nullptr;
    };
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        reason = std::strerror(errno);
        return refuse("is not installed");
    }
    if (getauxval(AT_SECURE) != 0 && !only_root_writes(path, reason)) {
        return refuse("module is refused");
    }
    // The file is opened once, then checked and loaded through that descriptor. Opening does not
    // wait for a writer, should it be a FIFO, nor make a terminal the controlling one.
    posix::UniqueFd file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) {
        reason = std::strerror(errno);
        return refuse("cannot be loaded");
    }
    if (const char* refusal = file_refusal(file.get(), reason)) {
        return refuse(refusal);
    }
    auto create = load_entry(file.get(), reason);
    if (create == nullptr) {
        return refuse("cannot be loaded");
    }
    // The module stays loaded for the rest of the process: the display's code is in it, and the
    // display may be destroyed as late as exit processing. Its descriptor stays open with it, as
    // the name the dynamic loader knows it by.
    file.release();
    return std::unique_ptr<display::Display>(create());
}

}  // namespace runtime
