#pragma once
// Path helpers: the Win32 path rules of the system, mapped onto Linux.
// Strings are byte strings (UTF-8 on Linux); lower-casing touches A to Z only.

#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

constexpr char kSeparator = '/';

// A to Z become a to z; every other byte stays.
std::string LowerAscii(std::string_view text);
// Equal without regard to case (A to Z only).
bool EqualsNoCase(std::string_view a, std::string_view b);

// The text behind the last '/' or '\' (the whole text when it has neither).
std::string FileNamePart(std::string_view path);
// Everything up to and including the last '/' or '\' (empty when none).
std::string FolderPart(std::string_view path);
// The file name part from its last '.' to its end, dot included; empty when
// the file name part has no dot.
std::string ExtensionOf(std::string_view path);
// The path with its extension replaced by newExtension (which starts with a
// dot); a file name without a dot gets it appended.
std::string ChangeExtension(std::string_view path, std::string_view newExtension);

// Removes leading and trailing blanks and control characters (bytes <= ' ').
std::string TrimBlanksAndControls(std::string_view text);

// The full-path expansion: an absolute path (a relative one is resolved
// against the current folder) with empty, "." and ".." segments removed.
// Symlinks are not resolved. A trailing separator is kept.
std::string ExpandFullPath(std::string_view path);

// The process's current folder (no trailing separator, "/" for the root).
std::string CurrentFolder();

// The full path of the running executable, following symlinks, or empty
// when it cannot be read.
std::string ProgramPath();

// The folder of the running executable, following symlinks, with a
// trailing '/'.
std::string AppPath();

// True when the path names a folder.
bool IsFolder(const std::string& path);

// Makes the folder and the missing folders above it, each new one with mode
// less the umask: the caller chooses, 0700 for a folder that only the user
// may read (reading state, private scratch folders), 0777 for an ordinary
// one. True when path is a folder in the end, one that was there included;
// false when a part cannot be made or is something else than a folder, with
// the reason's errno in error when it is given (ENOTDIR for something else).
bool MakeFolders(const std::string& path, mode_t mode, int* error = nullptr);

// The file that a write to path reaches when links are written through: a
// symbolic link at path gives the file it names, as an absolute path; any
// other path, and a link that leads nowhere, stays as it is (a write then
// replaces the link).
std::string FollowLink(const std::string& path);

} // namespace platform
