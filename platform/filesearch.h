#pragma once
// File search by mask, with the wildcard rules of the platform's file search.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// '*' matches any run of characters, '?' exactly one; letters A to Z match
// without regard to case. "*.*" matches every name, with or without a dot.
bool MatchesMask(std::string_view name, std::string_view mask);

// True when the name matches one of the masks of a list separated by ';'
// (such as "*.txt;*.htm*").
bool MatchesAnyMask(std::string_view name, std::string_view maskList);

struct FoundEntry {
    std::string name; // the name in the folder, as the file system spells it
    bool isFolder = false;
};

// A search specification split into its folder part (up to and including
// the last '/', empty when it has none) and its last component, the mask.
// Unlike FolderPart and FileNamePart, a '\' is an ordinary character of a
// name here: Linux file names may hold it.
std::string SpecFolderPart(std::string_view spec);
std::string SpecMaskPart(std::string_view spec);

// The entries of the folder part of spec whose names match its last
// component (a mask). "." and ".." are skipped. Files and folders of every
// kind are found; the result is sorted by name so that every run sees the
// same order. A folder that cannot be read gives nothing.
std::vector<FoundEntry> FindFiles(const std::string& spec);

} // namespace platform
