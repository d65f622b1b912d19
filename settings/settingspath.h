#pragma once
// Where the settings file lies: beside the program, named after it with
// ".ini", or, when the program's folder may not be written (an installed
// program), in the user's configuration folder.

#include <string>

namespace settings {

// quirebind/quirebind.ini in the user's configuration folder
// (platform::ConfigHome: $XDG_CONFIG_HOME, else ~/.config); empty when the
// user has neither that variable nor a home folder, and the settings are
// then not kept. The folder is not created here; the first write creates it.
std::string UserSettingsPath();

// The settings file of the program at programPath: programPath with its
// extension changed to ".ini" when the program's folder is writable,
// UserSettingsPath() otherwise.
std::string SettingsPathFor(const std::string& programPath);

// The settings file of the running program (/proc/self/exe).
std::string SettingsPath();

} // namespace settings
