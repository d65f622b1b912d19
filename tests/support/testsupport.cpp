/*
 * Shared test helpers: scratch folders that clean themselves up, whole-file reads and writes,
 * fixed test data, and little-endian reads. Programs are run through a shell command line with
 * quoted arguments, and stderr goes to a scratch file while stdout is read through a pipe.
 * Environment overrides undo themselves on destruction. Most helpers throw std::runtime_error on
 * failure, so a test stops at the first I/O problem.
 */
#include "support/testsupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "qbtest-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, which is why the string's own writable buffer is
    // passed.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a scratch folder");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // Every call takes an error_code so that the destructor never throws. A failed step is
    // skipped, and the removal may leave files behind.
    std::error_code ec;
    // Folders made read-only by a test must become writable to be removed.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Adding owner read, write and search lets remove_all enter a folder made read-only and
        // delete its entries.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::string TempDir::operator/(const std::string& relative) const {
    return path_ + "/" + relative;
}

void WriteFile(const std::string& path, const std::string& data) {
    fs::path p(path);
    if (p.has_parent_path()) {
        fs::create_directories(p.parent_path());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Exists(const std::string& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link still counts as existing.
    return fs::exists(fs::symlink_status(path, ec));
}

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no set order, so sorting keeps comparisons stable.
    std::sort(names.begin(), names.end());
    return names;
}

void SetModificationTime(const std::string& path, int year, int month, int day, int hour,
                         int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A value of -1 lets mktime decide whether daylight saving applies at that local time.
    local.tm_isdst = -1;
    utimbuf times{};
    // The access time is set to the same value as the modification time.
    times.actime = times.modtime = std::mktime(&local);
    if (utime(path.c_str(), &times) != 0) {
        throw std::runtime_error("cannot set the time of " + path);
    }
}

std::string RandomBytes(size_t size, uint32_t seed) {
    std::string data(size, '\0');
    // The seed is scrambled so that nearby seeds give unrelated sequences. Each byte is then the
    // low 8 bits after three shift-and-xor steps.
    uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : data) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state & 0xFF);
    }
    return data;
}

std::string TextBytes(size_t size) {
    static const std::string kLine = "<p>The quick brown fox jumps over the lazy dog.</p>\r\n";
    std::string data;
    data.reserve(size);
    while (data.size() < size) {
        data += kLine;
    }
    // The final repeat is cut to the exact size, possibly mid-line.
    data.resize(size);
    return data;
}

int32_t Int32At(const std::string& data, size_t offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        // The loop runs from the highest byte down, so bytes 01 00 00 00 give 1. at() throws when
        // fewer than four bytes remain.
        value = (value << 8) | static_cast<unsigned char>(data.at(offset + i));
    }
    return static_cast<int32_t>(value);
}

namespace {

std::string Quote(const std::string& arg) {
    std::string quoted = "'";
    for (char c : arg) {
        // Inside single quotes the shell expands nothing. A quote itself closes the string, adds
        // an escaped quote and reopens, so it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

} // namespace

std::string BinDir() {
    const char* bin = std::getenv("QB_BIN_DIR");
    return bin != nullptr ? bin : "bin";
}

CommandResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
    return RunCommand(BinDir() + "/" + program, args);
}

CommandResult RunCommand(const std::string& path, const std::vector<std::string>& args,
                         const std::vector<std::string>& environment) {
    // env applies the NAME=VALUE assignments to the program alone, leaving this process's
    // environment untouched.
    std::string command = "env";
    for (const auto& assignment : environment) {
        command += " " + Quote(assignment);
    }
    command += " " + Quote(path);
    for (const auto& arg : args) {
        command += " " + Quote(arg);
    }
    TempDir scratch;
    const std::string errPath = scratch / "stderr";
    // popen reads only stdout, so stderr is sent to a file that is read back after the program
    // ends.
    command += " </dev/null 2>" + Quote(errPath);

    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        // If the shell cannot start, the result keeps status -1 and empty output.
        return result;
    }
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.out.append(buffer, got);
    }
    const int status = pclose(pipe);
    // A program killed by a signal did not exit normally and reports -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = ReadFile(errPath);
    return result;
}

std::string WhenRunning(const std::string& folder, const std::string& signal, int times) {
    // The loop polls up to 1000 times at 10 ms, about ten seconds, until a name containing "tmp-"
    // appears. The signal is sent even if none appears.
    std::string script = "\"$@\" & pid=$!; for i in $(seq 1000); do ls -A " + Quote(folder) +
                         " | grep -q 'tmp-' && break; sleep 0.01; done; ";
    for (int i = 0; i < times; ++i) {
        script += "kill -" + signal + " $pid; ";
    }
    return script + "wait $pid";
}

std::vector<Interruption> Interruptions(const std::string& folder) {
    return {
        {"file size limit", "ulimit -f 1024; exec \"$@\""}, {"hang-up", WhenRunning(folder, "HUP")},
        {"termination", WhenRunning(folder, "TERM")},       {"quit", WhenRunning(folder, "QUIT")},
        {"two Ctrl-C", WhenRunning(folder, "INT", 2)},
    };
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied because setenv may invalidate the pointer getenv returned. Only the
    // name pointer is stored, so the name must outlive the object.
    if (const char* old = std::getenv(name)) {
        had_ = true;
        old_ = old;
    }
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    // An originally unset variable is unset again rather than set to an empty string.
    if (had_) {
        setenv(name_, old_.c_str(), 1);
    } else {
        unsetenv(name_);
    }
}

} // namespace testsupport
