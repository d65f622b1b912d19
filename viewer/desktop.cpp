#include "viewer/desktop.h"

#include "platform/fileio.h"
#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace viewer {

namespace {

std::string Opener() {
    const char* opener = std::getenv("FOLIVUE_OPENER");
    return opener != nullptr && opener[0] != '\0' ? opener : "xdg-open";
}

// A file name that is safe in our folder: no separators, no leading dot.
std::string SafeName(const std::string& name) {
    std::string safe;
    for (char c : name) {
        safe += (c == '/' || c == '\\' || static_cast<unsigned char>(c) < ' ') ? '_' : c;
    }
    if (safe.empty() || safe[0] == '.' || safe[0] == '-') {
        safe.insert(0, "sound-");
    }
    return safe;
}

// The viewer's end of the launcher's socket, or -1.
int gLauncher = -1;

bool ReadAll(int fd, void* data, size_t size) {
    return platform::ReadUpTo(fd, data, size) == size;
}

// A request: the number of strings, then each string's length and bytes.
bool SendStrings(int fd, const std::vector<std::string>& strings) {
    uint32_t count = static_cast<uint32_t>(strings.size());
    bool ok = platform::WriteAll(fd, &count, sizeof count);
    for (const auto& text : strings) {
        uint32_t size = static_cast<uint32_t>(text.size());
        ok = ok && platform::WriteAll(fd, &size, sizeof size) &&
             platform::WriteAll(fd, text.data(), text.size());
    }
    return ok;
}

bool ReceiveStrings(int fd, std::vector<std::string>& strings) {
    constexpr uint32_t kMostStrings = 64;
    constexpr uint32_t kLongest = 1 << 20;
    uint32_t count = 0;
    if (!ReadAll(fd, &count, sizeof count) || count == 0 || count > kMostStrings) {
        return false;
    }
    strings.assign(count, {});
    for (auto& text : strings) {
        uint32_t size = 0;
        if (!ReadAll(fd, &size, sizeof size) || size > kLongest) {
            return false;
        }
        text.resize(size);
        if (!ReadAll(fd, text.data(), size)) {
            return false;
        }
    }
    return true;
}

bool StartDirectly(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // The child starts a grandchild and ends at once, so that nothing is
    // left to reap and the viewer never waits for the player.
    pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        pid_t grandchild;
        int failed = posix_spawnp(&grandchild, argv[0], nullptr, nullptr, argv.data(), environ);
        _exit(failed == 0 ? 0 : 1);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

bool StartDetached(const std::string& program, const std::vector<std::string>& arguments) {
    if (gLauncher < 0) {
        return StartDirectly(program, arguments);
    }
    std::vector<std::string> request{program};
    request.insert(request.end(), arguments.begin(), arguments.end());
    char started = 0;
    return SendStrings(gLauncher, request) && ReadAll(gLauncher, &started, 1) && started == 1;
}

bool StartLauncher() {
    if (gLauncher >= 0) {
        return true;
    }
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        return false;
    }
    pid_t launcher = fork();
    if (launcher < 0) {
        close(sockets[0]);
        close(sockets[1]);
        return false;
    }
    if (launcher == 0) {
        close(sockets[0]);
        std::vector<std::string> request;
        while (ReceiveStrings(sockets[1], request)) {
            std::vector<std::string> arguments(request.begin() + 1, request.end());
            char started = StartDirectly(request.front(), arguments) ? 1 : 0;
            if (!platform::WriteAll(sockets[1], &started, 1)) {
                break;
            }
        }
        _exit(0);
    }
    close(sockets[1]);
    // A launcher that is gone makes a write fail, not end the viewer.
    signal(SIGPIPE, SIG_IGN);
    gLauncher = sockets[0];
    return true;
}

bool OpenExternal(const std::string& url) {
    std::string scheme = platform::LowerAscii(url.substr(0, url.find(':')));
    if (scheme != "http" && scheme != "https" && scheme != "mailto") {
        return false;
    }
    return StartDetached(Opener(), {url});
}

SoundFiles::~SoundFiles() {
    RemoveAll();
}

std::string SoundFiles::Prepare() {
    if (folder_.empty()) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const char* temp = std::getenv("TMPDIR");
        std::string base = runtime != nullptr && runtime[0] == '/' ? runtime
                           : temp != nullptr && temp[0] == '/'     ? temp
                                                                   : "/tmp";
        std::string pattern = base + "/folivue-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            return "cannot make a folder for the sound in " + base + ": " + std::strerror(errno);
        }
        folder_ = pattern;
    }
    return {};
}

std::string SoundFiles::Play(const std::string& name, const std::string& bytes) {
    if (std::string error = Prepare(); !error.empty()) {
        return error;
    }
    std::string path = folder_ + "/" + SafeName(name);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return "cannot write the sound: " + std::string(std::strerror(errno));
    }
    bool written = platform::WriteAll(fd, bytes.data(), bytes.size());
    bool closed = close(fd) == 0;
    if (std::find(files_.begin(), files_.end(), path) == files_.end()) {
        files_.push_back(path);
    }
    if (!written || !closed) {
        return "cannot write the sound: " + std::string(std::strerror(errno));
    }
    if (!StartDetached(Opener(), {path})) {
        return "no sound player could be started (xdg-open is missing)";
    }
    return {};
}

void SoundFiles::RemoveAll() {
    for (const auto& file : files_) {
        unlink(file.c_str());
    }
    files_.clear();
    if (!folder_.empty()) {
        rmdir(folder_.c_str());
        folder_.clear();
    }
}

} // namespace viewer
