#pragma once
// A stand-in for xdg-open in the viewer tests: a script that notes its
// arguments, each followed by '|', in a file; sounds go to a private folder
// of the test. The environment is set while the object lives.

#include "support/testsupport.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace viewertest {

class FakeOpener {
  public:
    explicit FakeOpener(const testsupport::TempDir& dir)
        : log_(dir / "opened.txt"), program_(dir / "opener"), runtime_(dir / "run") {
        testsupport::WriteFile(program_, "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + log_ + "'\n");
        chmod(program_.c_str(), 0755);
        testsupport::WriteFile(runtime_ + "/.keep", "");
        setenv("FOLIVUE_OPENER", program_.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    ~FakeOpener() {
        unsetenv("FOLIVUE_OPENER");
        unsetenv("XDG_RUNTIME_DIR");
    }
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    // What the opener was given, once at least that many bytes are noted
    // (it runs in a process of its own), or what there is after two seconds.
    std::string Opened(size_t atLeast = 1) const {
        for (int i = 0; i < 200; ++i) {
            if (testsupport::Exists(log_) && testsupport::ReadFile(log_).size() >= atLeast) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return testsupport::Exists(log_) ? testsupport::ReadFile(log_) : std::string();
    }
    // The folder that stands for $XDG_RUNTIME_DIR.
    const std::string& Runtime() const { return runtime_; }

  private:
    std::string log_;
    std::string program_;
    std::string runtime_;
};

} // namespace viewertest
