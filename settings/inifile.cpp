#include "settings/inifile.h"

#include "platform/errors.h"
#include "platform/filecopy.h"
#include "platform/paths.h"

#include <cerrno>
#include <stdexcept>
#include <unistd.h>

namespace settings {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\x1a';
}

std::string_view Trim(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

bool IsQuoted(std::string_view value) {
    return value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front();
}

// The value as it stands in the file, without a matching pair of quotes.
std::string_view StripQuotes(std::string_view value) {
    return IsQuoted(value) ? value.substr(1, value.size() - 2) : value;
}

// The value as it is written: quoted when reading would otherwise change it.
std::string WrittenValue(std::string_view value) {
    bool quote = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()));
    if (quote || IsQuoted(value)) {
        return "\"" + std::string(value) + "\"";
    }
    return std::string(value);
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

using Line = detail::IniLine;

std::vector<Line> Parse(std::string_view text) {
    std::vector<Line> lines;
    size_t position = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    while (position < text.size()) {
        Line line;
        size_t end = text.find('\n', position);
        line.hasLineEnd = end != std::string_view::npos;
        if (!line.hasLineEnd) {
            end = text.size();
        }
        line.next = line.hasLineEnd ? end + 1 : end;

        size_t lead = position;
        while (lead < end && IsBlank(text[lead])) {
            ++lead;
        }
        size_t trail = end;
        while (trail > lead && IsBlank(text[trail - 1])) {
            --trail;
        }
        line.trimmedEnd = trail;
        std::string_view content = text.substr(lead, trail - lead);

        size_t closing = content.rfind(']');
        if (content.empty()) {
            line.kind = Line::kBlank;
        } else if (content.front() == '[' && closing != std::string_view::npos) {
            line.kind = Line::kSection;
            line.name = Trim(content.substr(1, closing - 1));
        } else if (content.front() == ';') {
            line.kind = Line::kComment;
        } else {
            line.kind = Line::kKey;
            size_t equals = content.find('=');
            line.hasValue = equals != std::string_view::npos;
            line.name = Trim(content.substr(0, equals));
            if (line.hasValue) {
                line.valueBegin = lead + equals + 1;
                while (line.valueBegin < trail && IsBlank(text[line.valueBegin])) {
                    ++line.valueBegin;
                }
            }
        }
        lines.push_back(std::move(line));
        position = lines.back().next;
    }
    return lines;
}

// The lines [first, last) of the first section with the given name, first
// being its section line; first == last when there is none.
std::pair<size_t, size_t> FindSection(const std::vector<Line>& lines, std::string_view section) {
    section = Trim(section);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == Line::kSection && platform::EqualsNoCase(lines[i].name, section)) {
            size_t last = i + 1;
            while (last < lines.size() && lines[last].kind != Line::kSection) {
                ++last;
            }
            return {i, last};
        }
    }
    return {0, 0};
}

// The first key line of the section's lines that has the given name, or last.
size_t FindKey(const std::vector<Line>& lines, std::pair<size_t, size_t> range,
               std::string_view key) {
    key = Trim(key);
    for (size_t i = range.first + 1; i < range.second; ++i) {
        if (lines[i].kind == Line::kKey && !lines[i].name.empty() &&
            platform::EqualsNoCase(lines[i].name, key)) {
            return i;
        }
    }
    return range.second;
}

} // namespace

IniText::IniText(std::string bytes) : bytes_(std::move(bytes)), lines_(Parse(bytes_)) {}

IniText IniText::Load(const std::string& path) {
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes)) {
        bytes.clear();
    }
    return IniText(std::move(bytes));
}

std::optional<std::string> IniText::Value(std::string_view section, std::string_view key) const {
    const std::vector<Line>& lines = lines_;
    auto range = FindSection(lines, section);
    size_t index = FindKey(lines, range, key);
    if (index == range.second || !lines[index].hasValue) {
        return std::nullopt;
    }
    const Line& line = lines[index];
    std::string_view value(bytes_.data() + line.valueBegin, line.trimmedEnd - line.valueBegin);
    return std::string(StripQuotes(value));
}

std::string IniText::ReadString(std::string_view section, std::string_view key,
                                const std::string& defaultValue) const {
    std::optional<std::string> value = Value(section, key);
    if (!value) {
        return defaultValue;
    }
    if (value->size() > kMaxValueLength) {
        value->resize(kMaxValueLength);
    }
    return *value;
}

std::vector<std::string> IniText::SectionKeys(std::string_view section) const {
    const std::vector<Line>& lines = lines_;
    auto range = FindSection(lines, section);
    std::vector<std::string> names;
    // Room for the names and their zero bytes; the buffer's last byte is the
    // zero byte that closes the list.
    size_t room = kKeyNamesBufferSize - 1;
    for (size_t i = range.first + 1; i < range.second; ++i) {
        const Line& line = lines[i];
        if (line.kind != Line::kKey || line.name.empty()) {
            continue;
        }
        if (room < 2) {
            break;
        }
        if (line.name.size() + 1 <= room) {
            names.push_back(line.name);
            room -= line.name.size() + 1;
        } else {
            names.push_back(line.name.substr(0, room - 1));
            break;
        }
    }
    return names;
}

bool CanHold(std::string_view key, std::string_view value) {
    key = Trim(key);
    return !HasLineBreak(value) && !HasLineBreak(key) && !key.empty() &&
           key.find('=') == std::string_view::npos && key.front() != '[' && key.front() != ';';
}

bool IniText::SetString(std::string_view section, std::string_view key, std::string_view value) {
    section = Trim(section);
    key = Trim(key);
    if (HasLineBreak(section) || !CanHold(key, value)) {
        throw std::invalid_argument("the name or value cannot be held by the file");
    }
    const std::vector<Line>& lines = lines_;
    std::string written = WrittenValue(value);

    // Added lines end like the file's first line end; CR LF when it has none.
    std::string lineEnd = "\r\n";
    size_t firstBreak = bytes_.find('\n');
    if (firstBreak != std::string::npos && (firstBreak == 0 || bytes_[firstBreak - 1] != '\r')) {
        lineEnd = "\n";
    }

    std::string result;
    auto range = FindSection(lines, section);
    if (range.first == range.second) {
        // A new section at the end of the file.
        result = bytes_;
        if (!result.empty() && result.back() != '\n') {
            result += lineEnd;
        }
        result += "[" + std::string(section) + "]" + lineEnd;
        result += std::string(key) + "=" + written + lineEnd;
    } else {
        size_t index = FindKey(lines, range, key);
        if (index != range.second) {
            // The first occurrence gets the new value in place of the old one;
            // a value that already reads as the new one stays as it is written.
            const Line& line = lines[index];
            if (line.hasValue &&
                StripQuotes(std::string_view(bytes_).substr(
                    line.valueBegin, line.trimmedEnd - line.valueBegin)) == value) {
                return false;
            }
            size_t from = line.hasValue ? line.valueBegin : line.trimmedEnd;
            result = bytes_.substr(0, from);
            if (!line.hasValue) {
                result += "=";
            }
            result += written;
            result += bytes_.substr(line.trimmedEnd);
        } else {
            // A new key behind the section's last key, or behind its section
            // line; comments and blank lines that follow stay where they are.
            size_t after = range.first;
            for (size_t i = range.first + 1; i < range.second; ++i) {
                if (lines[i].kind == Line::kKey) {
                    after = i;
                }
            }
            const Line& line = lines[after];
            result = bytes_.substr(0, line.next);
            if (!line.hasLineEnd) {
                result += lineEnd;
            }
            result += std::string(key) + "=" + written + lineEnd;
            result += bytes_.substr(line.next);
        }
    }
    if (result == bytes_) {
        return false;
    }
    bytes_ = std::move(result);
    lines_ = Parse(bytes_);
    return true;
}

namespace {

[[noreturn]] void Refuse(const std::string& path) {
    if (path.empty()) {
        // The user has neither a configuration folder nor a home folder.
        throw platform::Error("Unable to write the settings: there is no folder to keep them in");
    }
    throw platform::Error("Unable to write to " + path);
}

} // namespace

std::string ReadString(const std::string& path, std::string_view section, std::string_view key,
                       const std::string& defaultValue) {
    return IniText::Load(path).ReadString(section, key, defaultValue);
}

std::vector<std::string> ReadSectionKeys(const std::string& path, std::string_view section) {
    return IniText::Load(path).SectionKeys(section);
}

void WriteString(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view value) {
    WriteStrings(path, section, {KeyValue{std::string(key), std::string(value)}});
}

void WriteStrings(const std::string& path, std::string_view section,
                  const std::vector<KeyValue>& pairs) {
    if (path.empty()) {
        Refuse(path);
    }
    // A symbolic link stays, and its target gets the new text.
    std::string target = platform::FollowLink(path);
    std::string bytes;
    if (!platform::ReadWholeFile(target, bytes)) {
        // Only a missing file may be replaced by a new one; a file that is
        // there but cannot be read must not lose its text.
        if (access(target.c_str(), F_OK) == 0 || errno != ENOENT) {
            Refuse(path);
        }
        bytes.clear();
    }
    IniText text(std::move(bytes));
    bool changed = false;
    bool unfit = false;
    for (const KeyValue& pair : pairs) {
        try {
            changed = text.SetString(section, pair.key, pair.value) || changed;
        } catch (const std::invalid_argument&) {
            unfit = true;
            break;
        }
    }
    const std::string folder = platform::FolderPart(target);
    if (changed && ((!folder.empty() && !platform::MakeFolders(folder, 0777)) ||
                    !platform::WriteFileAtomically(target, text.Bytes()))) {
        Refuse(path);
    }
    if (unfit) {
        Refuse(path);
    }
}

} // namespace settings
