#pragma once
// Where the settings file lies: beside the program, named after it with
// ".ini", or, when the program's folder may not be written (an installed
// program), in the user's configuration folder.

#include <string>

namespace settings {

// $XDG_CONFIG_HOME/quirebind/quirebind.ini; ~/.config stands in for
// $XDG_CONFIG_HOME when it is unset, empty or not an absolute path. The
// folder is not created here; the first write creates it.
std::string UserSettingsPath();

// The settings file of the program at programPath: programPath with its
// extension changed to ".ini" when the program's folder is writable,
// UserSettingsPath() otherwise.
std::string SettingsPathFor(const std::string& programPath);

// The settings file of the running program (/proc/self/exe).
std::string SettingsPath();

} // namespace settings
