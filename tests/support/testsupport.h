#pragma once
// Helpers shared by the tests: a scratch folder and small file utilities.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes away. path() ends without a '/'.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path() + "/" + relative
    std::string operator/(const std::string& relative) const;

  private:
    std::string path_;
};

// Writes data to path, creating missing folders; throws on failure.
void WriteFile(const std::string& path, const std::string& data);
// Reads the whole file; throws on failure.
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
// The names in a folder, hidden ones included, sorted; throws when the
// folder cannot be read.
std::vector<std::string> FolderNames(const std::string& folder);
// Sets the modification time of path (local broken-down time).
void SetModificationTime(const std::string& path, int year, int month, int day, int hour = 12,
                         int minute = 0, int second = 0);
// Bytes that do not compress (a fixed pseudo-random sequence).
std::string RandomBytes(size_t size, uint32_t seed = 1);
// Bytes that compress well (repeated text).
std::string TextBytes(size_t size);
// Little-endian int32 at offset.
int32_t Int32At(const std::string& data, size_t offset);

// What a program printed and how it ended.
struct CommandResult {
    int status = -1; // exit status, -1 when it did not exit normally
    std::string out;
    std::string err;
};
// The build's program folder: $QB_BIN_DIR, else "bin".
std::string BinDir();
// Runs a program of the build ($QB_BIN_DIR/program) with the arguments,
// stdin from /dev/null (so it is not a terminal); stdout and stderr kept apart.
CommandResult RunProgram(const std::string& program, const std::vector<std::string>& args);
// Runs the program at path the same way, with NAME=VALUE assignments added
// to its environment.
CommandResult RunCommand(const std::string& path, const std::vector<std::string>& args,
                         const std::vector<std::string>& environment = {});

// A bash script that starts the command line given as its arguments, waits
// until the run's temporary file appears in folder (the run is then under
// way), sends it the signal (times times, at once) and waits for its end.
std::string WhenRunning(const std::string& folder, const std::string& signal, int times = 1);

// The ways a long run is stopped from outside, each a bash script that runs
// the command line given as its arguments (see WhenRunning): a file size
// limit of 1 MiB, a hang-up, a termination request, a quit and two Ctrl-C.
struct Interruption {
    std::string name;
    std::string script;
};
std::vector<Interruption> Interruptions(const std::string& folder);

// Sets an environment variable (unsets it for nullptr) for the life of the
// object; the old value comes back after.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

} // namespace testsupport
