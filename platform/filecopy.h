#pragma once
// File copy and deletion.

#include <string>

namespace platform {

// Copies source over target (replacing it), keeping the source's permission
// bits. Returns false, leaving no partial target behind, when it fails;
// a target that is the source itself (by another path, a link) is refused
// and left as it is.
bool CopyFile(const std::string& source, const std::string& target);

// Writes data into path atomically: a temporary file in the same folder is
// written and renamed over path. Returns false on any failure, leaving path
// as it was and no temporary file behind.
bool WriteFileAtomically(const std::string& path, const std::string& data);

// Reads the whole file; returns false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& data);

// Deletes a file; a missing file is no failure.
bool DeleteFile(const std::string& path);

// True when both paths name the same existing file (same device and inode).
bool SameFile(const std::string& a, const std::string& b);

} // namespace platform
