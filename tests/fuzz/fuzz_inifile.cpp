// Fuzz target: the initialization-file layer. The input is a section, a
// key and a value (separated by zero bytes) and then the file's text. The
// key is written; it reads back, and every line that was not the key's
// own survives byte for byte.

#include "settings/inifile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        lines.push_back(line);
        start = end;
    }
    return lines;
}

bool Plain(const std::string& text) {
    return !text.empty() && text.front() != ' ' && text.back() != ' ' && text.front() != '"' &&
           text.front() != '\'' &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c != 127; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    std::string parts[3];
    size_t at = 0;
    for (std::string& part : parts) {
        size_t zero = input.find('\0', at);
        if (zero == std::string::npos) {
            return 0;
        }
        part = input.substr(at, zero - at);
        at = zero + 1;
    }
    const std::string& section = parts[0];
    const std::string& key = parts[1];
    const std::string& value = parts[2];
    settings::IniText ini(input.substr(at));
    std::vector<std::string> before = Lines(ini.Bytes());
    (void)ini.ReadString(section, key, "default");
    (void)ini.SectionKeys(section);
    try {
        ini.SetString(section, key, value);
    } catch (const std::invalid_argument&) {
        return 0; // names or a value the format cannot hold
    }
    if (Plain(section) && Plain(key) && Plain(value) && key.find('=') == std::string::npos &&
        section.find(']') == std::string::npos && key.front() != '[' && key.front() != ';' &&
        ini.Value(section, key) != value) {
        __builtin_trap();
    }
    // At most one line of the old text (the key's own) is gone.
    std::vector<std::string> after = Lines(ini.Bytes());
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    std::vector<std::string> lost;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                        std::back_inserter(lost));
    if (lost.size() > 1) {
        __builtin_trap();
    }
    return 0;
}
