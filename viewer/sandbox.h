#pragma once
// Confinement of the viewer's file access with Landlock (Linux 5.13 and
// later): once its window is open and before it reads any page, the
// viewer may read only its own file
// and the system's libraries, fonts and locales, and write only its state
// and sound folders. A book can then not make the viewer open any other
// file, whatever its pages say. Where the kernel has no Landlock, nothing
// changes. Confinement holds for the rest of the process and its children.

#include <string>
#include <vector>

namespace viewer {

struct SandboxRules {
    std::vector<std::string> readFiles;      // single files to read
    std::vector<std::string> readFolders;    // folders to read, with all below
    std::vector<std::string> writeFolders;   // folders to read and write files in
    std::vector<std::string> emptyFoldersIn; // folders whose empty subfolders may be removed
};

struct SandboxResult {
    bool active = false;
    int abi = 0;        // the kernel's Landlock ABI version, 0 when it has none
    std::string reason; // why it is not active
};

// The viewer's rules: the book file, the folders of libraries, fonts and
// locales (missing ones are left out), the folders given for writing, and
// the folders whose empty subfolders may be removed (the sound folder's
// parent, so that the viewer removes its own sound folder at the end).
SandboxRules ViewerSandboxRules(const std::string& bookPath,
                                const std::vector<std::string>& writeFolders,
                                const std::vector<std::string>& emptyFoldersIn = {});

// Applies the rules to this process (and every process it starts from now).
SandboxResult ConfineFiles(const SandboxRules& rules);

} // namespace viewer
