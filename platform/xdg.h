#pragma once
// The user's folders: the home folder and the XDG base folders that hold a
// program's settings, state, data, caches and runtime files.
//
// A folder named by an environment variable counts only when it is an
// absolute path; an unset, empty or relative value is passed over (relative
// values are invalid by the XDG base directory rules). Each function returns
// the folder without a trailing '/' (the root stays "/"), with sub appended
// behind a '/' when sub is not empty, or an empty string when the user has
// no such folder.

#include <string>
#include <string_view>

namespace platform {

// $HOME; else the home folder of the process's user in the password
// database (when it is an absolute path); else none.
std::string HomeFolder(std::string_view sub = {});

// $XDG_CONFIG_HOME, else HomeFolder()/.config.
std::string ConfigHome(std::string_view sub = {});
// $XDG_STATE_HOME, else HomeFolder()/.local/state.
std::string StateHome(std::string_view sub = {});
// $XDG_DATA_HOME, else HomeFolder()/.local/share.
std::string DataHome(std::string_view sub = {});
// $XDG_CACHE_HOME, else HomeFolder()/.cache.
std::string CacheHome(std::string_view sub = {});
// $XDG_RUNTIME_DIR, with no fallback: the rules give none, so a caller
// without it picks a private folder of its own.
std::string RuntimeHome(std::string_view sub = {});

} // namespace platform
