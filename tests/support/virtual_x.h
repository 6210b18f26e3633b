// A virtual X server (Xvfb) of a test's own, on a display number it picks itself, without a TCP
// listener.
#pragma once

#include <sys/types.h>

#include <string>

namespace test_support {

class VirtualX {
  public:
    // Starts a server of `size` (WIDTHxHEIGHTxDEPTH); name() is empty when none could start.
    explicit VirtualX(const char* size = "320x200x24");
    ~VirtualX();
    VirtualX(const VirtualX&) = delete;
    VirtualX& operator=(const VirtualX&) = delete;

    // The display's name, ":N".
    const std::string& name() const { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace test_support
