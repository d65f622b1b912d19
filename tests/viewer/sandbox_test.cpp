// Confinement of file access with Landlock, tried in child processes (it
// cannot be undone): confined, a process reads and writes only what its
// rules name, while programs started by the launcher are not confined.

#include "viewer/desktop.h"
#include "viewer/fakeopener.h"
#include "viewer/sandbox.h"
#include "viewer/seccomp.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/io_uring.h>
#include <linux/landlock.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

bool KernelHasLandlock() {
    // Asked for its version, with a null attribute and size 0, the call returns the highest
    // Landlock ABI, or -1 when there is none. So 1 or more means it is usable.
    return syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 1;
}

// Runs body in a child process; its exit status is body's result (0: ok).
int InChild(const std::function<int()>& body) {
    // Confinement cannot be undone, so only the child takes it. _exit ends the child without
    // running its exit handlers or GoogleTest's.
    pid_t child = fork();
    if (child == 0) {
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal gives 100, which differs from every code the bodies return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// Makes a socket through the kernel's submission ring (io_uring), whose
// operations no seccomp filter sees: the descriptor, or -errno.
int SocketThroughIoUring() {
    io_uring_params params{};
    // A ring of one entry. The three mappings below use the offsets the kernel reports in params.
    int ring = static_cast<int>(syscall(__NR_io_uring_setup, 1, &params));
    if (ring < 0) {
        return -errno;
    }
    auto map = [&](size_t size, off_t offset) {
        return static_cast<char*>(
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring, offset));
    };
    char* sq = map(params.sq_off.array + params.sq_entries * sizeof(unsigned), IORING_OFF_SQ_RING);
    char* cq =
        map(params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe), IORING_OFF_CQ_RING);
    auto* sqes = reinterpret_cast<io_uring_sqe*>(
        map(params.sq_entries * sizeof(io_uring_sqe), IORING_OFF_SQES));
    if (sq == MAP_FAILED || cq == MAP_FAILED ||
        sqes == reinterpret_cast<io_uring_sqe*>(MAP_FAILED)) {
        return -ENOMEM;
    }
    sqes[0] = io_uring_sqe{};
    sqes[0].opcode = IORING_OP_SOCKET;
    // For IORING_OP_SOCKET, fd carries the domain and off carries the type.
    sqes[0].fd = AF_UNIX;
    sqes[0].off = SOCK_STREAM;
    auto* tail = reinterpret_cast<unsigned*>(sq + params.sq_off.tail);
    unsigned sqMask = *reinterpret_cast<unsigned*>(sq + params.sq_off.ring_mask);
    // Puts the entry's index 0 into the array slot that the tail points at.
    reinterpret_cast<unsigned*>(sq + params.sq_off.array)[*tail & sqMask] = 0;
    // The release store makes the entry visible before the kernel sees the new tail.
    __atomic_store_n(tail, *tail + 1, __ATOMIC_RELEASE);
    // Submits one entry and waits for one completion.
    if (syscall(__NR_io_uring_enter, ring, 1, 1, IORING_ENTER_GETEVENTS, nullptr, 0) < 0) {
        return -errno;
    }
    unsigned head =
        __atomic_load_n(reinterpret_cast<unsigned*>(cq + params.cq_off.head), __ATOMIC_ACQUIRE);
    unsigned mask = *reinterpret_cast<unsigned*>(cq + params.cq_off.ring_mask);
    // The completion's result: the new descriptor, or a negative errno.
    return reinterpret_cast<io_uring_cqe*>(cq + params.cq_off.cqes)[head & mask].res;
}

bool CanOpen(const std::string& path, int flags) {
    // The 0600 mode applies only when O_CREAT makes a file.
    int fd = open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd >= 0) {
        close(fd);
    }
    return fd >= 0;
}

TEST(Sandbox, AConfinedProcessReachesOnlyWhatItsRulesName) {
    if (!KernelHasLandlock()) {
        GTEST_SKIP() << "the kernel has no Landlock";
    }
    TempDir dir;
    WriteFile(dir / "book.exe", "book");
    WriteFile(dir / "read/ok.txt", "ok");
    WriteFile(dir / "outside/secret.txt", "secret");
    WriteFile(dir / "write/.keep", "");
    int status = InChild([&] {
        viewer::SandboxRules rules;
        // Rules that name paths which do not exist must not stop confinement from taking hold.
        rules.readFiles = {dir / "book.exe", dir / "missing.txt"};
        rules.readFolders = {dir / "read", dir / "no-such-folder"};
        rules.writeFolders = {dir / "write"};
        viewer::SandboxResult result = viewer::ConfineFiles(rules);
        if (!result.active || result.abi < 1) {
            return 1;
        }
        struct Try {
            std::string path;
            int flags;
            bool allowed;
        } tries[] = {
            {dir / "book.exe", O_RDONLY, true},
            {dir / "read/ok.txt", O_RDONLY, true},
            {dir / "write/new.txt", O_WRONLY | O_CREAT, true},
            {dir / "outside/secret.txt", O_RDONLY, false},
            {dir / "read/new.txt", O_WRONLY | O_CREAT, false},
            {dir / "book.exe", O_WRONLY, false},
            {"/etc/passwd", O_RDONLY, false},
        };
        // Each try's exit code is 10 plus its index, so a failing status names the try.
        int code = 10;
        for (const Try& t : tries) {
            if (CanOpen(t.path, t.flags) != t.allowed) {
                return code;
            }
            ++code;
        }
        return 0;
    });
    EXPECT_EQ(status, 0) << "1: not confined; 10 and up: the try of that number went wrong";
}

// The seccomp filter refuses, with EPERM and without ending the process,
// starting a program and making a socket; descriptors made before, such as
// a pipe and a socket, keep working.
TEST(Sandbox, TheFilterRefusesProgramsAndSockets) {
    int status = InChild([&] {
        int before[2];
        int pipeEnds[2];
        // A socket pair and a pipe made before the filter, to check afterwards that descriptors
        // made earlier still carry data.
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, before) != 0 || pipe(pipeEnds) != 0) {
            return 1;
        }
        viewer::SeccompResult result = viewer::RefuseProgramsAndSockets();
        if (!result.active) {
            return 2;
        }
        errno = 0;
        if (socket(AF_UNIX, SOCK_STREAM, 0) != -1 || errno != EPERM) {
            return 10;
        }
        errno = 0;
        if (socket(AF_INET, SOCK_DGRAM, 0) != -1 || errno != EPERM) {
            return 11;
        }
        int pair[2];
        errno = 0;
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != -1 || errno != EPERM) {
            return 12;
        }
        // Nor through the submission ring.
        if (SocketThroughIoUring() != -EPERM) {
            return 17;
        }
        char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
        errno = 0;
        if (execv("/bin/true", argv) != -1 || errno != EPERM) {
            return 13;
        }
        errno = 0;
        if (syscall(SYS_execveat, AT_FDCWD, "/bin/true", argv, environ, 0) != -1 ||
            errno != EPERM) {
            return 14;
        }
        // A child of the filtered process is filtered too.
        if (InChild([] { return execl("/bin/true", "true", nullptr) == -1 ? 0 : 1; }) != 0) {
            return 15;
        }
        char byte = 'x';
        if (write(pipeEnds[1], &byte, 1) != 1 || read(pipeEnds[0], &byte, 1) != 1 ||
            write(before[0], &byte, 1) != 1 || read(before[1], &byte, 1) != 1) {
            return 16;
        }
        return 0;
    });
    EXPECT_EQ(status, 0) << "1, 2: no filter; 10 and up: the try of that number went wrong";
}

TEST(Sandbox, TheUsersFontFoldersMayBeRead) {
    testsupport::ScopedEnv home("HOME", "/home/ann");
    testsupport::ScopedEnv data("XDG_DATA_HOME", "/srv/data");
    // With XDG_CACHE_HOME unset, the cache folder falls back to HOME/.cache. With XDG_DATA_HOME
    // set, HOME/.local/share/fonts is left out in favour of the data folder's fonts.
    testsupport::ScopedEnv cache("XDG_CACHE_HOME", nullptr);
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", "/srv/config");
    const std::vector<std::string> folders =
        viewer::ViewerSandboxRules("/dev/null", {}).readFolders;
    for (const char* expected : {"/home/ann/.fonts", "/srv/data/fonts",
                                 "/home/ann/.cache/fontconfig", "/srv/config/fontconfig"}) {
        EXPECT_NE(std::find(folders.begin(), folders.end(), expected), folders.end()) << expected;
    }
    EXPECT_EQ(std::find(folders.begin(), folders.end(), "/home/ann/.local/share/fonts"),
              folders.end());
}

TEST(Sandbox, TheLaunchersProgramsAreNotConfined) {
    if (!KernelHasLandlock()) {
        GTEST_SKIP() << "the kernel has no Landlock";
    }
    TempDir dir;
    viewertest::FakeOpener opener(dir);
    int status = InChild([&] {
        // The launcher starts before confinement, so the programs it runs are not bound by the
        // rules that come after.
        if (!viewer::StartLauncher()) {
            return 1;
        }
        // Confined to the system's folders: the test's folder is out of reach,
        // and no program can be started from here.
        viewer::ConfineFiles(viewer::ViewerSandboxRules("/dev/null", {}));
        viewer::RefuseProgramsAndSockets();
        // Confined, the child cannot create a file in the test's folder.
        if (CanOpen(dir / "opened.txt", O_WRONLY | O_CREAT)) {
            return 2;
        }
        // The child asks the launcher to open the address, since it cannot start a program itself.
        return viewer::OpenExternal("https://example.invalid/") ? 0 : 3;
    });
    EXPECT_EQ(status, 0);
    // The opener, started by the launcher, could write into the folder.
    EXPECT_EQ(opener.Opened(), "https://example.invalid/|");
}

} // namespace
