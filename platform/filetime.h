#pragma once
// DOS date/time and the existence rule.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace platform {

// The DOS date/time (FAT directory format) of a broken-down local time, or
// nothing when the year lies outside 1980 to 2107.
std::optional<int32_t> DosDateTimeFromTm(const std::tm& local);
// The same for a time_t, converted to local time.
std::optional<int32_t> DosDateTimeFromTime(std::time_t when);
// The local time that a DOS date/time stands for.
std::tm TmFromDosDateTime(int32_t dosDateTime);

// The existence rule on a file's status: a regular file (not a folder) whose
// modification time, in local time, fits a DOS date/time (years 1980 to 2107).
bool MeetsExistenceRule(const struct stat& info);

// The existence rule: a regular file (not a folder) whose modification
// time, in local time, fits a DOS date/time (years 1980 to 2107).
bool FileExists(const std::string& path);

} // namespace platform
