// Fuzz target: the line list reader (scripts and reading lists). Writing
// what was read and reading it again gives the same entries.

#include "platform/linelist.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> entries = platform::ParseLineList(text);
    if (platform::ParseLineList(platform::FormatLineList(entries)) != entries) {
        __builtin_trap();
    }
    return 0;
}
