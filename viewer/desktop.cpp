#include "viewer/desktop.h"

#include "platform/fileio.h"
#include "platform/paths.h"
#include "platform/xdg.h"
#include "viewer/launcher.h"
#include "viewer/soundpage.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace viewer {

namespace {

// The program that addresses and sounds are handed to, by its absolute
// path; empty when there is none.
std::string FindOpener() {
    const char* opener = std::getenv("FOLIVUE_OPENER");
    return FindProgram(opener != nullptr && opener[0] != '\0' ? opener : "xdg-open");
}

// The viewer's end of the launcher's socket, or -1, the sound folder the
// launcher serves and the printing programs it found.
int gLauncher = -1;
std::string gLauncherSounds;
PrintPrograms gLauncherPrograms;

// The longest answer to a print request.
constexpr size_t kMaxPrintAnswer = 8192;

// How long a player's start is watched for its failure, in 10 ms steps.
constexpr int kOutcomeSteps = 150;

// Starts program (an absolute path) with one argument, without a shell,
// and does not wait for it; false when it cannot be started. With
// watchOutcome, a program that ends with an error within kOutcomeSteps
// (xdg-open finding no player for the file) counts as not started; one
// that runs on or ends well counts as started.
bool StartDirectly(const std::string& program, const std::string& argument,
                   bool watchOutcome = false) {
    if (program.empty()) {
        return false;
    }
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()),
                    nullptr};
    // The child starts a grandchild and ends at once, so that nothing is
    // left to reap and the caller never waits for the player.
    pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        pid_t grandchild;
        if (posix_spawn(&grandchild, argv[0], nullptr, nullptr, argv, environ) != 0) {
            _exit(1);
        }
        for (int step = 0; watchOutcome && step < kOutcomeSteps; ++step) {
            int status = 0;
            if (waitpid(grandchild, &status, WNOHANG) == grandchild) {
                _exit(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1);
            }
            usleep(10000);
        }
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Sends a request's message to the launcher and waits for its answer; an
// empty answer when there is none.
std::string Exchange(const std::string& message, size_t most) {
    ssize_t sent;
    do {
        sent = send(gLauncher, message.data(), message.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(message.size())) {
        return {};
    }
    std::string answer(most, '\0');
    ssize_t got;
    do {
        got = recv(gLauncher, answer.data(), answer.size(), 0);
    } while (got < 0 && errno == EINTR);
    answer.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return answer;
}

// Sends a request to the launcher and waits for its answer.
bool AskLauncher(LaunchRequest::Kind kind, const std::string& argument) {
    std::string answer = Exchange(EncodeLaunchRequest(kind, argument), 1);
    return answer.size() == 1 && answer[0] == 1;
}

// Runs program (an absolute path) with the arguments, without a shell, and
// waits for it: an empty string when it ended well, else how it ended.
std::string RunAndWait(const std::string& program, const std::vector<std::string>& arguments) {
    std::string name = platform::FileNamePart(program);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (int error = posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
        error != 0) {
        return name + " cannot be started: " + std::strerror(error);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return name + " was lost: " + std::strerror(errno);
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return {};
    }
    return WIFEXITED(status) ? name + " ended with status " + std::to_string(WEXITSTATUS(status))
                             : name + " was stopped by signal " + std::to_string(WTERMSIG(status));
}

// Copies the file from to the file to (which exists); an empty string on
// success, else what went wrong.
std::string CopyFile(const std::string& from, const std::string& to) {
    int in = platform::OpenRegularFile(from);
    if (in < 0) {
        return "cannot read the printout: " + std::string(std::strerror(errno));
    }
    int out = open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (out < 0) {
        int reason = errno;
        close(in);
        return "cannot write " + to + ": " + std::strerror(reason);
    }
    int error = 0;
    char buffer[65536];
    while (error == 0) {
        size_t got = platform::ReadUpTo(in, buffer, sizeof buffer, &error);
        if (got == 0 || !platform::WriteAll(out, buffer, got, &error)) {
            break;
        }
    }
    close(in);
    if (close(out) != 0 && error == 0) {
        error = errno;
    }
    return error == 0 ? std::string() : "cannot write " + to + ": " + std::strerror(error);
}

// The size of the file at path, -1 when it cannot be seen.
off_t SizeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// Removes the regular files directly in folder, then the folder.
void RemoveFolder(const std::string& folder) {
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            struct stat info {};
            if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                !S_ISDIR(info.st_mode)) {
                unlinkat(dirfd(dir), entry->d_name, 0);
            }
        }
        closedir(dir);
    }
    rmdir(folder.c_str());
}

} // namespace

std::string DocumentsFolderOf(std::string_view userDirs, const std::string& home) {
    constexpr std::string_view key = "XDG_DOCUMENTS_DIR=\"";
    std::string found;
    while (!userDirs.empty()) {
        const size_t end = std::min(userDirs.find('\n'), userDirs.size());
        std::string_view line = userDirs.substr(0, end);
        userDirs.remove_prefix(std::min(end + 1, userDirs.size()));
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        const size_t close = line.find('"', key.size());
        if (line.substr(0, key.size()) != key || close == std::string_view::npos) {
            continue;
        }
        // Quoted characters (a backslash) are left to the desktop's own tools.
        const std::string_view value = line.substr(key.size(), close - key.size());
        if (value.find('\\') != std::string_view::npos) {
            continue;
        }
        if (value.substr(0, 5) == "$HOME" && (value.size() == 5 || value[5] == '/')) {
            found = home + std::string(value.substr(5));
        } else if (!value.empty() && value.front() == '/') {
            found = std::string(value);
        }
    }
    while (found.size() > 1 && found.back() == '/') {
        found.pop_back();
    }
    return found;
}

std::string PrintsFolder() {
    const char* documents = std::getenv("XDG_DOCUMENTS_DIR");
    if (documents != nullptr && documents[0] == '/') {
        std::string folder = documents;
        while (folder.size() > 1 && folder.back() == '/') {
            folder.pop_back();
        }
        return folder;
    }
    // The desktop's own name for the folder (translated, or moved), as its
    // user-dirs.dirs gives it.
    std::string userDirs;
    platform::Descriptor fd(platform::OpenRegularFile(platform::ConfigHome() + "/user-dirs.dirs"));
    if (fd.Get() >= 0 && platform::ReadRest(fd.Get(), userDirs, 65536)) {
        std::string named = DocumentsFolderOf(userDirs, platform::HomeFolder());
        if (!named.empty() && platform::IsFolder(named)) {
            return named;
        }
    }
    std::string inHome = platform::HomeFolder("Documents");
    return !inHome.empty() && platform::IsFolder(inHome) ? inHome : platform::HomeFolder();
}

std::string NewFileIn(const std::string& folder, const std::string& stem,
                      const std::string& extension, std::string& error) {
    if (folder.empty()) {
        error = "there is no folder to save it in";
        return {};
    }
    // A bound on the names tried: a folder full of them is not searched on.
    for (int number = 1; number <= 1000; ++number) {
        std::string path = folder + "/" + stem +
                           (number > 1 ? " (" + std::to_string(number) + ")" : std::string()) +
                           extension;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            close(fd);
            return path;
        }
        if (errno != EEXIST) {
            error = "cannot write in " + folder + ": " + std::strerror(errno);
            return {};
        }
    }
    error = "too many files named " + stem + extension + " in " + folder;
    return {};
}

PrintPrograms FindPrintPrograms() {
    return {FindProgram("lp"), FindProgram("ps2pdf")};
}

PrintOutcome DeliverPrint(PrintMode mode, const std::string& file, std::string_view title,
                          const PrintPrograms& programs) {
    PrintOutcome outcome;
    if (mode == PrintMode::printer) {
        std::string error =
            programs.lp.empty() ? "lp is not installed" : RunAndWait(programs.lp, {file});
        unlink(file.c_str());
        outcome.done = error.empty();
        outcome.message = error.empty() ? "Sent to the desktop's printer" : "Not printed: " + error;
        return outcome;
    }
    const bool pdf = mode == PrintMode::pdf;
    std::string error;
    std::string target;
    if (pdf && programs.ps2pdf.empty()) {
        error = "ps2pdf (Ghostscript) is not installed";
    } else {
        target = NewFileIn(PrintsFolder(), PrintFileStem(title), pdf ? ".pdf" : ".ps", error);
    }
    if (!target.empty()) {
        // Ghostscript reads '%' in an output name as a page number's
        // format, so ps2pdf writes beside the printout, under its safe
        // name, and the PDF is copied to the name made from the title.
        std::string made = file + ".pdf";
        error = pdf ? RunAndWait(programs.ps2pdf, {file, made}) : std::string();
        if (error.empty() && pdf && SizeOf(made) <= 0) {
            error = "ps2pdf wrote nothing";
        }
        if (error.empty()) {
            error = CopyFile(pdf ? made : file, target);
        }
        if (pdf) {
            unlink(made.c_str());
        }
        if (error.empty() && SizeOf(target) <= 0) {
            error = pdf ? "ps2pdf wrote nothing" : "the printout is empty";
        }
        if (!error.empty()) {
            unlink(target.c_str());
        }
    }
    unlink(file.c_str());
    outcome.done = error.empty();
    outcome.message = error.empty() ? "Printed to " + target : "Not printed: " + error;
    return outcome;
}

PrintOutcome PrintThroughDesktop(PrintMode mode, const std::string& folder, const std::string& name,
                                 std::string_view title) {
    PrintOutcome outcome;
    // The launcher's own check, made here first.
    std::string error;
    std::string file = PrintFileIn(folder, name, error);
    if (file.empty()) {
        outcome.message = "Not printed: " + error;
        return outcome;
    }
    if (gLauncher < 0 || gLauncherSounds != folder) {
        return DeliverPrint(mode, file, title, FindPrintPrograms());
    }
    std::string answer = Exchange(EncodePrintRequest(mode, name, title), kMaxPrintAnswer);
    if (answer.empty()) {
        unlink(file.c_str());
        outcome.message = "Not printed: the launcher did not answer";
        return outcome;
    }
    outcome.done = answer[0] == 1;
    outcome.message =
        answer.size() > 1 ? answer.substr(1) : std::string("Not printed: the launcher refused it");
    return outcome;
}

bool CanPrint(PrintMode mode) {
    PrintPrograms programs = gLauncher >= 0 ? gLauncherPrograms : FindPrintPrograms();
    return mode == PrintMode::printer ? !programs.lp.empty()
           : mode == PrintMode::pdf   ? !programs.ps2pdf.empty()
                                      : true;
}

void ServeLaunchRequests(int socket, const std::string& opener, const std::string& soundFolder,
                         const PrintPrograms& programs) {
    std::string buffer(kMaxLaunchRequest + 1, '\0');
    while (true) {
        ssize_t got = recv(socket, buffer.data(), buffer.size(), MSG_TRUNC);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        LaunchRequest request = ParseLaunchRequest(
            std::string_view(buffer.data(), std::min(buffer.size(), static_cast<size_t>(got))));
        if (static_cast<size_t>(got) > buffer.size()) {
            request = {};
            request.error = "the request is too long";
        }
        if (request.kind == LaunchRequest::print) {
            std::string error;
            std::string file = PrintFileIn(soundFolder, request.argument, error);
            PrintOutcome outcome;
            if (file.empty()) {
                outcome.message = "Not printed: " + error;
            } else {
                outcome = DeliverPrint(request.mode, file, request.title, programs);
            }
            std::string answer(1, outcome.done ? 1 : 0);
            answer += outcome.message.substr(0, kMaxPrintAnswer - 1);
            if (send(socket, answer.data(), answer.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(answer.size())) {
                break;
            }
            continue;
        }
        std::string argument;
        if (request.kind == LaunchRequest::url) {
            argument = request.argument;
        } else if (request.kind == LaunchRequest::sound) {
            argument = SoundFileIn(soundFolder, request.argument, request.error);
        }
        if (argument.empty()) {
            std::fprintf(stderr, "Folivue4: a request to start a program was refused: %s\n",
                         request.error.c_str());
        }
        char started = !argument.empty() &&
                               StartDirectly(opener, argument, request.kind == LaunchRequest::sound)
                           ? 1
                           : 0;
        if (send(socket, &started, 1, MSG_NOSIGNAL) != 1) {
            break;
        }
    }
    if (!soundFolder.empty()) {
        RemoveFolder(soundFolder);
    }
    _exit(0);
}

bool StartLauncher(const std::string& soundFolder) {
    if (gLauncher >= 0) {
        return true;
    }
    // Each message is one request: a datagram that keeps its bounds.
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) {
        return false;
    }
    std::string opener = FindOpener();
    PrintPrograms programs = FindPrintPrograms();
    pid_t launcher = fork();
    if (launcher < 0) {
        close(sockets[0]);
        close(sockets[1]);
        return false;
    }
    if (launcher == 0) {
        close(sockets[0]);
        ServeLaunchRequests(sockets[1], opener, soundFolder, programs);
    }
    close(sockets[1]);
    // A launcher that is gone makes a write fail, not end the viewer.
    signal(SIGPIPE, SIG_IGN);
    gLauncher = sockets[0];
    gLauncherSounds = soundFolder;
    gLauncherPrograms = programs;
    return true;
}

bool OpenExternal(const std::string& url) {
    if (!IsSafeExternalUrl(url)) {
        return false;
    }
    if (gLauncher >= 0) {
        return AskLauncher(LaunchRequest::url, url);
    }
    return StartDirectly(FindOpener(), url);
}

std::string SoundParentFolder(std::string& error) {
    std::string parent = platform::RuntimeHome("folivue");
    if (parent.empty()) {
        const char* temp = std::getenv("TMPDIR");
        parent = std::string(temp != nullptr && temp[0] == '/' ? temp : "/tmp") + "/folivue-" +
                 std::to_string(geteuid());
    }
    if (int reason = 0; !platform::MakeFolders(parent, 0700, &reason)) {
        error = "cannot make the folder " + parent + ": " + std::strerror(reason);
        return {};
    }
    struct stat info {};
    if (lstat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 077) != 0) {
        error = parent + " is not a private folder of this user";
        return {};
    }
    return parent;
}

SoundFiles::~SoundFiles() {
    RemoveAll();
}

SoundFiles::SoundFiles(SoundFiles&& other) noexcept {
    *this = std::move(other);
}

SoundFiles& SoundFiles::operator=(SoundFiles&& other) noexcept {
    if (this != &other) {
        RemoveAll();
        parent_ = std::move(other.parent_);
        folder_ = std::move(other.folder_);
        files_ = std::move(other.files_);
        other.parent_.clear();
        other.folder_.clear();
        other.files_.clear();
    }
    return *this;
}

std::string SoundFiles::Prepare() {
    if (folder_.empty()) {
        std::string error;
        std::string parent = SoundParentFolder(error);
        if (parent.empty()) {
            return "cannot make a folder for the sound: " + error;
        }
        std::string pattern = parent + "/sounds-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            return "cannot make a folder for the sound in " + parent + ": " + std::strerror(errno);
        }
        parent_ = parent;
        folder_ = pattern;
    }
    return {};
}

std::string SoundFiles::Play(const std::string& name, const std::string& bytes) {
    if (std::string error = Prepare(); !error.empty()) {
        return error;
    }
    std::string fileName = SoundFileName(name);
    std::string path = folder_ + "/" + fileName;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return "cannot write the sound: " + std::string(std::strerror(errno));
    }
    int writeError = 0;
    platform::WriteAll(fd, bytes.data(), bytes.size(), &writeError);
    if (close(fd) != 0 && writeError == 0) {
        writeError = errno;
    }
    if (std::find(files_.begin(), files_.end(), path) == files_.end()) {
        files_.push_back(path);
    }
    if (writeError != 0) {
        return "cannot write the sound: " + std::string(std::strerror(writeError));
    }
    // The launcher's own check, made here first.
    std::string error;
    if (SoundFileIn(folder_, fileName, error).empty()) {
        return error;
    }
    bool started = gLauncher >= 0 && gLauncherSounds == folder_
                       ? AskLauncher(LaunchRequest::sound, fileName)
                       : StartDirectly(FindOpener(), path, true);
    if (!started) {
        return NoPlayerMessage(name);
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
