/*
 * Converts between local calendar times and the packed 32-bit DOS date and time. That format's
 * year range also decides whether a path counts as an existing file.
 */
#include "platform/filetime.h"

#include <sys/stat.h>

namespace platform {

std::optional<int32_t> DosDateTimeFromTm(const std::tm& local) {
    int year = local.tm_year + 1900;
    if (year < 1980 || year > 2107) {
        return std::nullopt;
    }
    // Years since 1980 go in bits 9 and up, the month 1 to 12 in bits 5 to 8 and the day in bits 0
    // to 4. The seven year bits end at 1980 + 127 = 2107.
    uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) |
                    (static_cast<uint32_t>(local.tm_mon + 1) << 5) |
                    static_cast<uint32_t>(local.tm_mday);
    // A leap second (60) is counted as 59, as a two-second step must stay below 30.
    int second = local.tm_sec > 59 ? 59 : local.tm_sec;
    // The hour goes in bits 11 and up, the minute in bits 5 to 10 and the seconds halved in bits 0
    // to 4. 13:45:31 gives 13<<11 | 45<<5 | 15.
    uint32_t time = (static_cast<uint32_t>(local.tm_hour) << 11) |
                    (static_cast<uint32_t>(local.tm_min) << 5) | static_cast<uint32_t>(second / 2);
    return static_cast<int32_t>((date << 16) | time);
}

std::optional<int32_t> DosDateTimeFromTime(std::time_t when) {
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr) {
        return std::nullopt;
    }
    return DosDateTimeFromTm(local);
}

std::tm TmFromDosDateTime(int32_t dosDateTime) {
    uint32_t value = static_cast<uint32_t>(dosDateTime);
    uint32_t date = value >> 16;
    uint32_t time = value & 0xFFFF;
    std::tm local{};
    local.tm_year = static_cast<int>(date >> 9) + 80;
    local.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
    local.tm_mday = static_cast<int>(date & 0x1F);
    local.tm_hour = static_cast<int>(time >> 11);
    local.tm_min = static_cast<int>((time >> 5) & 0x3F);
    local.tm_sec = static_cast<int>(time & 0x1F) * 2;
    local.tm_isdst = -1;
    return local;
}

bool MeetsExistenceRule(const struct stat& info) {
    // A regular file whose local modification time falls outside 1980 to 2107 is not counted as
    // existing.
    return S_ISREG(info.st_mode) && DosDateTimeFromTime(info.st_mtime).has_value();
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && MeetsExistenceRule(info);
}

} // namespace platform
