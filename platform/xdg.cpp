/*
 * Finds per-user base folders. An XDG variable that holds an absolute path wins; otherwise a fixed
 * folder below the home folder is used, and the home folder comes from HOME or else from the
 * password database. Each result has sub appended through Below. An empty result means the folder
 * could not be found, and the runtime folder has no fallback.
 */
#include "platform/xdg.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// The folder with sub behind it; empty stays empty (no such folder).
std::string Below(std::string folder, std::string_view sub) {
    if (folder.empty()) {
        return folder;
    }
    // Trailing slashes are dropped but a lone "/" is kept, so "/home/u//" with "x" gives
    // "/home/u/x", and "/" with "x" gives "/x".
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    if (sub.empty()) {
        return folder;
    }
    if (folder.back() != '/') {
        folder += '/';
    }
    return folder.append(sub);
}

// The variable's value when it is an absolute path, else empty.
std::string AbsoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    // A relative or empty value is treated as unset.
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

std::string PasswordHome() {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 4096);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns ERANGE when the buffer is too small; the buffer then doubles, up to 1
    // MiB, after which the loop stops trying.
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    // No entry, or a home that is not absolute, gives an empty string, and Below keeps it empty.
    if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        return {};
    }
    return found->pw_dir;
}

// The variable's folder, else the fallback below the home folder.
std::string BaseFolder(const char* variable, std::string_view inHome, std::string_view sub) {
    std::string folder = AbsoluteVariable(variable);
    if (folder.empty()) {
        folder = HomeFolder(inHome);
    }
    return Below(std::move(folder), sub);
}

} // namespace

std::string HomeFolder(std::string_view sub) {
    std::string home = AbsoluteVariable("HOME");
    return Below(home.empty() ? PasswordHome() : std::move(home), sub);
}

std::string ConfigHome(std::string_view sub) {
    return BaseFolder("XDG_CONFIG_HOME", ".config", sub);
}

std::string StateHome(std::string_view sub) {
    return BaseFolder("XDG_STATE_HOME", ".local/state", sub);
}

std::string DataHome(std::string_view sub) {
    return BaseFolder("XDG_DATA_HOME", ".local/share", sub);
}

std::string CacheHome(std::string_view sub) {
    return BaseFolder("XDG_CACHE_HOME", ".cache", sub);
}

std::string RuntimeHome(std::string_view sub) {
    return Below(AbsoluteVariable("XDG_RUNTIME_DIR"), sub);
}

} // namespace platform
