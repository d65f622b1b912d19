// Fuzz target: the wildcard matcher. The input is a mask and a name
// separated by a zero byte. A mask without wildcards matches its own name,
// "*" matches every name, and the matcher never takes long.

#include "platform/filesearch.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t zero = input.find('\0');
    std::string mask = input.substr(0, zero);
    std::string name = zero == std::string::npos ? mask : input.substr(zero + 1);
    (void)platform::MatchesMask(name, mask);
    (void)platform::MatchesAnyMask(name, mask);
    bool wild = mask.find_first_of("*?") != std::string::npos;
    if ((!wild && !platform::MatchesMask(mask, mask)) || !platform::MatchesMask(name, "*")) {
        __builtin_trap();
    }
    return 0;
}
