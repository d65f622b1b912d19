/*
 * Reads and writes a window's placement and lists of name=value strings through the settings-file
 * layer, and parses the numbers found in that file. Every load builds an IniText from the file
 * named by fileName_ and reads keys through ReadString, so a missing or unreadable file yields the
 * defaults. Every save collects KeyValue pairs and hands them to WriteStrings, which reads and
 * replaces the file once. Numbers go through ReadIniInteger, which picks a hexadecimal or decimal
 * parser by the text's prefix and falls back to the default on any failure. The list helpers take
 * the text before an entry's first '=' as its name and compare names without regard to case.
 */
#include "settings/dqFormIni.h"

#include "platform/paths.h"
#include "platform/text.h"
#include "settings/inifile.h"

#include <cstdint>
#include <optional>

namespace settings {

namespace {

// Hexadecimal digits (at least one) up to 32 bits.
std::optional<int> ParseHex(std::string_view digits) {
    if (digits.empty()) {
        return std::nullopt;
    }
    // Accumulated in 64 bits so that the check below sees a value past UINT32_MAX before it can
    // wrap; the nine digits "100000000" reach 0x100000000 and fail.
    uint64_t value = 0;
    for (char c : digits) {
        int digit = platform::HexDigitValue(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<uint64_t>(digit);
        if (value > UINT32_MAX) {
            return std::nullopt;
        }
    }
    // Values above INT32_MAX wrap to negatives: "FFFFFFFF" gives -1 and "80000000" gives
    // INT32_MIN.
    return static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(value)));
}

// An optional sign and decimal digits (at least one) within 32 bits.
std::optional<int> ParseDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        // The bound is INT32_MAX + 1 so that "-2147483648" still parses; the positive form of that
        // magnitude is rejected only after the sign is applied.
        if (value > int64_t{INT32_MAX} + 1) {
            return std::nullopt;
        }
    }
    value = negative ? -value : value;
    // Only "2147483648" or "+2147483648" can exceed the range here, since -2147483648 fits.
    if (value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// A "name=value" entry splits at its first '='; an entry without '=' has
// neither name nor value.
std::string_view NameOf(std::string_view entry) {
    size_t equals = entry.find('=');
    // An entry that starts with '=', such as "=x", has an empty name, which SaveStrings skips.
    return equals == std::string_view::npos ? std::string_view() : entry.substr(0, equals);
}

std::string_view ValueOf(std::string_view entry) {
    size_t equals = entry.find('=');
    return equals == std::string_view::npos ? std::string_view() : entry.substr(equals + 1);
}

// The index of the first entry with the given name, or list.size().
size_t IndexOfName(const std::vector<std::string>& list, std::string_view name) {
    // Entries without '=' have an empty name, so they match only an empty name.
    for (size_t i = 0; i < list.size(); ++i) {
        if (platform::EqualsNoCase(NameOf(list[i]), name)) {
            return i;
        }
    }
    return list.size();
}

int ReadInteger(const IniText& text, std::string_view section, std::string_view key,
                int defaultValue) {
    return ReadIniInteger(text.ReadString(section, key, ""), defaultValue);
}

} // namespace

int ReadIniInteger(std::string_view text, int defaultValue) {
    std::optional<int> value;
    // The "0x" prefix is tested before blanks are skipped, so " 0x10" goes to the decimal parser
    // and fails on 'x'; "0x" alone is too short for this branch and also gives the default.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        value = ParseHex(text.substr(2));
    } else {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
            text.remove_prefix(1);
        }
        // Trailing blanks are not skipped, so "12 " gives the default; "$ff" gives 255.
        value = text.starts_with('$') ? ParseHex(text.substr(1)) : ParseDecimal(text);
    }
    return value.value_or(defaultValue);
}

TdqFormIni::TdqFormIni(std::string fileName) : fileName_(std::move(fileName)) {}

void TdqFormIni::LoadPlacement(PlacementWindow& window) const {
    IniText text = IniText::Load(fileName_);
    std::string section = window.Name();
    // A nonzero State restores only the maximised state, and the stored position and size are not
    // read. A missing or unparsable State counts as 0.
    if (ReadInteger(text, section, "State", 0) != 0) {
        window.SetMaximized();
        return;
    }
    // Each value is applied before the next one is read.
    window.SetLeft(ReadInteger(text, section, "Left", window.Left()));
    // Each default is the window's current value, so a missing or bad key leaves that coordinate
    // as it is.
    window.SetTop(ReadInteger(text, section, "Top", window.Top()));
    window.SetWidth(ReadInteger(text, section, "Width", window.Width()));
    window.SetHeight(ReadInteger(text, section, "Height", window.Height()));
}

void TdqFormIni::SavePlacement(const PlacementWindow& window) const {
    bool maximized = window.IsMaximized();
    // State is always the first pair. When the window is maximised, any Left, Top, Width and
    // Height keys already in the file stay there unchanged, because WriteStrings only sets keys
    // and never removes them.
    std::vector<KeyValue> pairs = {{"State", maximized ? "1" : "0"}};
    if (!maximized) {
        pairs.push_back({"Left", std::to_string(window.Left())});
        pairs.push_back({"Top", std::to_string(window.Top())});
        pairs.push_back({"Width", std::to_string(window.Width())});
        pairs.push_back({"Height", std::to_string(window.Height())});
    }
    WriteStrings(fileName_, window.Name(), pairs);
}

void TdqFormIni::LoadStrings(const std::string& section, std::vector<std::string>& list) const {
    IniText text = IniText::Load(fileName_);
    for (const std::string& name : text.SectionKeys(section)) {
        std::string value = text.ReadString(section, name, "");
        if (!CanHold(name, value)) {
            // Read, but it could not be written back: it stays in the file
            // untouched and is not offered.
            continue;
        }
        // The match ignores case, so a file key "Foo" replaces a list entry "foo=..." and the
        // replacement takes the file's spelling of the name.
        size_t index = IndexOfName(list, name);
        // SectionKeys also returns key lines without '='; ReadString gives "" for those, so they
        // delete the entry as well.
        if (value.empty()) {
            if (index < list.size()) {
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
            }
        } else if (index < list.size()) {
            list[index] = name + "=" + value;
        } else {
            list.push_back(name + "=" + value);
        }
    }
}

void TdqFormIni::SaveStrings(const std::string& section,
                             const std::vector<std::string>& list) const {
    std::vector<KeyValue> pairs;
    for (const std::string& entry : list) {
        std::string_view name = NameOf(entry);
        if (!name.empty()) {
            // The value always comes from the first entry of that name. With "a=1" and "A=2", both
            // pairs therefore write 1, and the second pair changes nothing.
            pairs.push_back(
                {std::string(name), std::string(ValueOf(list[IndexOfName(list, name)]))});
        }
    }
    // An empty list still reaches WriteStrings, which with no pairs leaves the file untouched but
    // still throws for an empty path or a file that exists and cannot be read.
    WriteStrings(fileName_, section, pairs);
}

} // namespace settings
