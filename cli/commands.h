#pragma once
// The jobs of quirebind-cli. Each returns the process's exit code: 0 on
// success, 1 on failure (with a message on stderr).

#include "archive/backup.h"

#include <string>
#include <vector>

namespace cli {

struct PackOptions {
    archive::TCompressionLevel level = archive::clFastest;
    std::string title = "Ebook";
    int threads = 0; // threads that compress; 0: one per core
    std::string archivePath;
    std::vector<std::string> specs;
};

int Pack(const PackOptions& options);
int List(const std::string& path, bool bareArchive);
int Verify(const std::string& path, bool bareArchive);

struct ExtractOptions {
    std::string path;
    bool bareArchive = false;
    std::string folder;
    // Replace existing files without asking.
    bool force = false;
};

// Writes every entry under the folder, going on after an entry that fails;
// 1 when any failed, with their count.
int Extract(const ExtractOptions& options);

// For a file given to create as a script that is an ebook or a bare
// archive: what it is and what to do instead. Nothing for any other file.
std::string NotAScript(const std::string& path);

// The relative path under which an entry is extracted: its name split at '/'
// and '\', without empty, "." and ".." parts, so that it stays inside the
// target folder. Empty when nothing is left.
std::string ExtractionPath(const std::string& entryName);

} // namespace cli
