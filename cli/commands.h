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
int Extract(const std::string& path, bool bareArchive, const std::string& folder);

// The relative path under which an entry is extracted: its name split at '/'
// and '\', without empty, "." and ".." parts, so that it stays inside the
// target folder. Empty when nothing is left.
std::string ExtractionPath(const std::string& entryName);

} // namespace cli
