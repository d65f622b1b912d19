/*
 * Builds the viewer's list of allowed paths and turns any such list into a Landlock rule set on
 * the running process. ViewerSandboxRules gathers the book file, the system and user font folders
 * and the caller's folders, dropping empty names and, for the two caller lists, anything that is
 * not a folder. ConfineFiles asks the kernel for its Landlock ABI version, handles only the rights
 * that version knows, adds one rule per path through AddRule and then restricts the process. Each
 * rule's rights are cut to the handled set, and on a file to the rights a file can carry, so the
 * same lists work on every ABI.
 */
#include "viewer/sandbox.h"

#include "platform/paths.h"
#include "platform/xdg.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// Whether this is a build with AddressSanitizer (gcc and clang say it in
// different ways).
#if defined(__SANITIZE_ADDRESS__)
#define QB_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QB_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef QB_ADDRESS_SANITIZER
#define QB_ADDRESS_SANITIZER 0
#endif

namespace viewer {

namespace {

// Rights of later ABI versions, for kernel headers that predate them.
constexpr uint64_t kRefer = 1ULL << 13;    // ABI 2
constexpr uint64_t kTruncate = 1ULL << 14; // ABI 3
constexpr uint64_t kIoctlDev = 1ULL << 15; // ABI 5

// Folders to read get both rights; single files to read are given READ_FILE alone in ConfineFiles.
constexpr uint64_t kRead = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
// Within a write folder the viewer may make, overwrite, truncate and delete plain files, but it
// may not make or remove folders.
constexpr uint64_t kWrite = kRead | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                            LANDLOCK_ACCESS_FS_MAKE_REG | kTruncate;

uint64_t HandledFor(int abi) {
    // The thirteen lowest bits, 0 to 12, are the rights of ABI 1. Each later bit is added only
    // when the kernel reports that version, so version 4 gets the same set as 3 here.
    uint64_t handled = (1ULL << 13) - 1; // ABI 1: execute to make_sym
    if (abi >= 2) {
        handled |= kRefer;
    }
    if (abi >= 3) {
        handled |= kTruncate;
    }
    if (abi >= 5) {
        handled |= kIoctlDev;
    }
    return handled;
}

// Adds a rule for path; a path that does not exist is left out.
bool AddRule(int ruleset, const std::string& path, uint64_t access, uint64_t handled) {
    int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        // A missing path, or one under a plain file, counts as success, so a folder one system
        // lacks does not stop the confinement; any other error fails the whole set.
        return errno == ENOENT || errno == ENOTDIR;
    }
    struct stat info {};
    fstat(fd, &info);
    if (!S_ISDIR(info.st_mode)) {
        // Rights that only folders have are refused on a file.
        access &= LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                  LANDLOCK_ACCESS_FS_EXECUTE | kTruncate | kIoctlDev;
    }
    landlock_path_beneath_attr rule{};
    // Rights outside the handled set are dropped, because a rule naming a right that is not
    // handled is refused. On an ABI 2 kernel, kWrite's truncate bit (1 << 14) is removed here.
    rule.allowed_access = access & handled;
    rule.parent_fd = fd;
    long added = syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    // The descriptor is needed only for the call itself and is closed whether or not the rule was
    // added.
    close(fd);
    return added == 0;
}

} // namespace

SandboxRules ViewerSandboxRules(const std::string& bookPath,
                                const std::vector<std::string>& writeFolders,
                                const std::vector<std::string>& emptyFoldersIn) {
    SandboxRules rules;
    rules.readFiles.push_back(bookPath);
    // Libraries, fonts, locales and the X11 and fontconfig settings.
    for (const char* folder : {"/usr", "/lib", "/lib64", "/etc/fonts", "/etc/X11",
                               "/var/cache/fontconfig", "/usr/local/share/fonts"}) {
        rules.readFolders.push_back(folder);
    }
    // /dev/null goes in as a file rule, so it can only be read.
    for (const char* file : {"/etc/ld.so.cache", "/etc/locale.alias", "/dev/null"}) {
        rules.readFiles.push_back(file);
    }
#if QB_ADDRESS_SANITIZER
    // The leak checker of a sanitizer build reads the process's threads
    // there, and its suppressions file at the end.
    rules.readFolders.push_back("/proc");
    if (const char* options = std::getenv("LSAN_OPTIONS")) {
        std::string text = options;
        size_t at = text.find("suppressions=");
        if (at != std::string::npos) {
            at += std::strlen("suppressions=");
            // With LSAN_OPTIONS set to "suppressions=/x/lsan.supp:verbosity=1", the name runs up
            // to the next colon. With no colon after it, find gives npos and substr keeps the rest
            // of the text.
            rules.readFiles.push_back(text.substr(at, text.find(':', at) - at));
        }
    }
#endif
    // The user's fonts and font settings, where fontconfig looks for them.
    for (const std::string& folder :
         {platform::HomeFolder(".fonts"), platform::DataHome("fonts"),
          platform::CacheHome("fontconfig"), platform::ConfigHome("fontconfig")}) {
        // A lookup can give an empty name, and it is skipped; folders that do not exist are left
        // for AddRule to drop.
        if (!folder.empty()) {
            rules.readFolders.push_back(folder);
        }
    }
    for (const auto& folder : writeFolders) {
        // Write and removal folders are checked here, so a name that is missing or names a file
        // never reaches the kernel.
        if (!folder.empty() && platform::IsFolder(folder)) {
            rules.writeFolders.push_back(folder);
        }
    }
    for (const auto& folder : emptyFoldersIn) {
        if (!folder.empty() && platform::IsFolder(folder)) {
            rules.emptyFoldersIn.push_back(folder);
        }
    }
    return rules;
}

SandboxResult ConfineFiles(const SandboxRules& rules) {
    SandboxResult result;
    // Given no attributes and the VERSION flag, the call only reports the highest ABI the kernel
    // supports. It gives -1 where Landlock is absent or disabled.
    long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) {
        result.reason = "the kernel has no Landlock (" + std::string(std::strerror(errno)) + ")";
        return result;
    }
    result.abi = static_cast<int>(abi);
    uint64_t handled = HandledFor(result.abi);
    landlock_ruleset_attr attributes{};
    attributes.handled_access_fs = handled;
    int ruleset =
        static_cast<int>(syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
    if (ruleset < 0) {
        result.reason = "no Landlock rule set: " + std::string(std::strerror(errno));
        return result;
    }
    bool ok = true;
    for (const auto& file : rules.readFiles) {
        // The && stops adding rules at the first refusal, so the errno in the reason below comes
        // from that refusal.
        ok = ok && AddRule(ruleset, file, LANDLOCK_ACCESS_FS_READ_FILE, handled);
    }
    for (const auto& folder : rules.readFolders) {
        ok = ok && AddRule(ruleset, folder, kRead, handled);
    }
    for (const auto& folder : rules.writeFolders) {
        ok = ok && AddRule(ruleset, folder, kWrite, handled);
    }
    for (const auto& folder : rules.emptyFoldersIn) {
        // These folders get only the right to remove subfolders; they gain no right to read or
        // write files.
        ok = ok && AddRule(ruleset, folder, LANDLOCK_ACCESS_FS_REMOVE_DIR, handled);
    }
    // Once every rule is added, no_new_privs is set before landlock_restrict_self, which otherwise
    // demands CAP_SYS_ADMIN. After both succeed, the restriction cannot be lifted.
    if (!ok) {
        result.reason = "a Landlock rule was refused: " + std::string(std::strerror(errno));
    } else if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
               syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) {
        result.reason = "Landlock could not be applied: " + std::string(std::strerror(errno));
    } else {
        result.active = true;
    }
    // The rule set's descriptor is closed on every path after it was made; a restriction already
    // applied stays in force without it.
    close(ruleset);
    return result;
}

} // namespace viewer
