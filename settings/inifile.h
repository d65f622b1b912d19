#pragma once
// The initialization-file layer: sections in square brackets, each followed by
// key=value lines, read and written by the rules of the Windows profile
// functions.
//
// Reading
// - A line whose first non-blank character is '[' and that holds a ']' starts
//   a section; its name runs to the last ']' of the line, blanks around it
//   ignored. Lines before the first section belong to no section.
// - Lines whose first non-blank character is ';' are comments. Any other
//   non-blank line is a key: its name runs to the first '=', its value follows
//   it. A line without '=' is a key without a value (read as missing).
// - Blanks (space, tab, CR, VT, FF, Ctrl-Z) around a line, a name and a value
//   are ignored. A value enclosed in a matching pair of '"' or '\'' is read
//   without them.
// - Lines end at LF or CR LF; a last line without a line end counts. A UTF-8
//   byte order mark at the start of the file is skipped.
// - Section and key names compare without regard to case (A to Z); the first
//   occurrence of a section, and of a key within it, wins.
// - Reading never fails: a missing, unreadable or garbage file reads as empty.
//
// Writing
// - Replaces the value of the first occurrence of the key in place (the
//   key's spelling, the blanks around '=' and the line end stay), or adds
//   key=value behind the last key of the section, or adds the section with
//   the key at the end of the file; a missing file (and a missing folder) is
//   created. Every other byte of the file stays as it was.
// - Added lines end like the first line of the file that has a line end, with
//   CR LF when there is none (a new file gets CR LF).
// - A value with blanks at either end, or enclosed in a matching pair of
//   quotes, is written inside '"' quotes so that it reads back unchanged.
// - A write of the value that the key already reads as (quoted or not) does
//   not touch the file.
// - The file is replaced atomically (a temporary file beside it, then a
//   rename), so it is never left half-written. A write that is refused, or
//   whose names or value the format cannot hold (line breaks; a key that is
//   empty, holds '=' or starts with '[' or ';'), raises platform::Error
//   "Unable to write to <path>" and leaves the file as it was.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

// Longest value that a read returns; longer values are cut off.
constexpr size_t kMaxValueLength = 2047;
// Key names of one section are read through a buffer of this many bytes:
// each name followed by a zero byte, and one more zero byte at the end.
constexpr size_t kKeyNamesBufferSize = 16384;

// Whether a key and value can be written to the file and read back: no line
// break or zero byte in either, and a key that is not empty, holds no '=' and
// does not start with '[' or ';' (blanks around it aside).
bool CanHold(std::string_view key, std::string_view value);

namespace detail {
// One line of an initialization file, classified. Offsets index the text.
struct IniLine {
    enum Kind { kBlank, kComment, kSection, kKey };
    Kind kind = kBlank;
    size_t trimmedEnd = 0; // end of the line's text without trailing blanks
    size_t next = 0;       // first byte behind the line end
    bool hasLineEnd = false;
    std::string name;      // section or key name, blanks removed
    bool hasValue = false; // a key line with '='
    size_t valueBegin = 0; // first byte of a key's value
};
} // namespace detail

// The text of one initialization file, parsed for lookups and edits.
class IniText {
  public:
    IniText() = default;
    explicit IniText(std::string bytes);

    // The file's text; empty when the file is missing or cannot be read.
    static IniText Load(const std::string& path);

    // The whole value of the key (quotes stripped), or nothing when the
    // section or key is missing or the key has no '='.
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;
    // The value cut to kMaxValueLength characters, or defaultValue.
    std::string ReadString(std::string_view section, std::string_view key,
                           const std::string& defaultValue) const;
    // The names of the section's keys in file order, as far as they fit into
    // kKeyNamesBufferSize bytes (the last one cut off when it does not fit).
    std::vector<std::string> SectionKeys(std::string_view section) const;

    // Sets key=value in the section as a write does. Returns false when the
    // text stays as it was. Throws std::invalid_argument when the names or
    // the value cannot be held by the format.
    bool SetString(std::string_view section, std::string_view key, std::string_view value);

    const std::string& Bytes() const { return bytes_; }

  private:
    std::string bytes_;
    std::vector<detail::IniLine> lines_;
};

// GetPrivateProfileString with a 2,048-byte buffer.
std::string ReadString(const std::string& path, std::string_view section, std::string_view key,
                       const std::string& defaultValue);
// GetPrivateProfileString with no key name and a 16,384-byte buffer.
std::vector<std::string> ReadSectionKeys(const std::string& path, std::string_view section);
// WritePrivateProfileString; throws platform::Error "Unable to write to <path>".
void WriteString(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view value);

struct KeyValue {
    std::string key;
    std::string value;
};
// WriteString for each pair in turn, the file being read and replaced once.
// Pairs before one that the format cannot hold are written, then the error
// is raised; a refused write changes nothing.
void WriteStrings(const std::string& path, std::string_view section,
                  const std::vector<KeyValue>& pairs);

} // namespace settings
