/*
 * Chooses the settings file: the program's own path with ".ini" when the process may write the
 * program's folder, else quirebind/quirebind.ini in the user's configuration folder. SettingsPath
 * supplies the program's path and falls back to the user file when that path is empty.
 */
#include "settings/settingspath.h"

#include "platform/paths.h"
#include "platform/xdg.h"

#include <unistd.h>

namespace settings {

std::string UserSettingsPath() {
    const std::string folder = platform::ConfigHome("quirebind");
    return folder.empty() ? std::string() : folder + "/quirebind.ini";
}

std::string SettingsPathFor(const std::string& programPath) {
    const std::string folder = platform::FolderPart(programPath);
    // A program path without a folder part is tested against the current folder.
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
