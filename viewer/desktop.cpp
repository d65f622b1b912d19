#include "viewer/desktop.h"

#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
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

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return true;
}

} // namespace

bool StartDetached(const std::string& program, const std::vector<std::string>& arguments) {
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

std::string SoundFiles::Play(const std::string& name, const std::string& bytes) {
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
    std::string path = folder_ + "/" + SafeName(name);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return "cannot write the sound: " + std::string(std::strerror(errno));
    }
    bool written = WriteAll(fd, bytes);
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
