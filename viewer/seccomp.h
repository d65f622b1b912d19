#pragma once
// A seccomp filter for the confined viewer: from the moment it is applied,
// the process and every thread and child of it can no longer start a
// program (execve, execveat) nor make a socket (socket, socketpair, or
// through a submission ring: io_uring); those calls fail with EPERM, and
// everything else is as before. The X display's connection and the
// launcher's socket, made before, keep working. Where the kernel or the
// processor has no such filter, nothing changes.

#include <string>

namespace viewer {

struct SeccompResult {
    bool active = false;
    std::string reason; // why it is not active
};

// Applies the filter to this process (all its threads) for good.
SeccompResult RefuseProgramsAndSockets();

} // namespace viewer
