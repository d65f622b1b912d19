#pragma once
// What the viewer's window tests share: letting the window draw what is
// pending, and running a command (xdotool, xclip) while the window goes on
// answering the display.

#include <FL/Fl.H>

#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

extern char** environ;

namespace viewertest {

// Lets the window draw everything that is pending.
inline void Settle() {
    for (int i = 0; i < 5; ++i) {
        Fl::wait(0.02);
    }
    Fl::flush();
}

// Runs the shell command while the window goes on handling its events
// (xclip asks the window for its selection); its exit status, -1 when it
// could not be run or had to be ended.
inline int RunAnswering(const std::string& command) {
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        return -1;
    }
    int status = 0;
    // A bound on the rounds, not a time that is checked: a command that
    // hangs is ended and fails the test.
    for (int round = 0; round < 2000; ++round) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            Settle();
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        Fl::wait(0.01);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

} // namespace viewertest
