#pragma once
// File search by mask, with the wildcard rules of the platform's file search.

#include <string>
#include <string_view>
#include <unordered_map>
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

// The folders that a series of searches has read, each read once: the
// searches through one cache see a folder as it was when it was first read,
// so that many specifications in one folder (a title list's lines) cost one
// read of it, not one each.
class FolderCache {
  public:
    struct Item {
        std::string name;
        unsigned char type = 0; // the folder's d_type
    };
    // The folder's entries sorted by name, "." and ".." left out; read at
    // the first call. A folder that cannot be read has none.
    const std::vector<Item>& Listing(const std::string& folder);

  private:
    std::unordered_map<std::string, std::vector<Item>> folders_;
};

// The entries of the folder part of spec whose names match its last
// component (a mask). "." and ".." are skipped. Files and folders of every
// kind are found; the result is sorted by name so that every run sees the
// same order. A folder that cannot be read gives nothing. With a cache, the
// folder is read through it.
std::vector<FoundEntry> FindFiles(const std::string& spec, FolderCache* cache = nullptr);

} // namespace platform
