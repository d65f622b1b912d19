#include "settings/settingspath.h"

#include "platform/paths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace settings {

namespace {

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return home;
    }
    const passwd* entry = getpwuid(getuid());
    if (entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/";
}

std::string WithoutTrailingSeparator(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

} // namespace

std::string UserSettingsPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder =
        (config != nullptr && config[0] == '/') ? std::string(config) : HomeFolder() + "/.config";
    folder = WithoutTrailingSeparator(folder);
    if (folder == "/") {
        folder.clear();
    }
    return folder + "/quirebind/quirebind.ini";
}

std::string SettingsPathFor(const std::string& programPath) {
    const std::string folder = platform::FolderPart(programPath);
    if (access(folder.empty() ? "." : folder.c_str(), W_OK) == 0) {
        return platform::ChangeExtension(programPath, ".ini");
    }
    return UserSettingsPath();
}

std::string SettingsPath() {
    const std::string program = platform::ProgramPath();
    return program.empty() ? UserSettingsPath() : SettingsPathFor(program);
}

} // namespace settings
