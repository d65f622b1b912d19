#pragma once
// TdqFormIni: a window's placement and named lists of name=value strings in
// the settings file. Every operation reads or writes the file anew and holds
// nothing between calls.

#include <string>
#include <string_view>
#include <vector>

namespace settings {

// The window whose placement TdqFormIni keeps. The window layer supplies an
// adapter; positions and sizes are the window's outer frame in pixels.
class PlacementWindow {
  public:
    virtual ~PlacementWindow() = default;
    // The window's component name, the name of its placement section.
    virtual std::string Name() const = 0;
    virtual bool IsMaximized() const = 0;
    virtual void SetMaximized() = 0;
    virtual int Left() const = 0;
    virtual void SetLeft(int value) = 0;
    virtual int Top() const = 0;
    virtual void SetTop(int value) = 0;
    virtual int Width() const = 0;
    virtual void SetWidth(int value) = 0;
    virtual int Height() const = 0;
    virtual void SetHeight(int value) = 0;
};

// A number of the settings file: "0x"/"0X" followed by hexadecimal digits
// (when the text is longer than two characters), or leading blanks and then
// an optional sign and decimal digits, or "$" and hexadecimal digits.
// Anything else, an empty text and numbers beyond 32 bits give defaultValue.
// Hexadecimal numbers up to FFFFFFFF are taken as 32-bit two's complement.
int ReadIniInteger(std::string_view text, int defaultValue);

class TdqFormIni {
  public:
    // fileName: the settings file's path.
    explicit TdqFormIni(std::string fileName);

    const std::string& FileName() const { return fileName_; }

    // Restores the window's state, or its position and size, from the
    // section named after the window. Never fails.
    void LoadPlacement(PlacementWindow& window) const;
    // Stores "State" and, when the window is not maximised, "Left", "Top",
    // "Width" and "Height", in that order, in one replacement of the file.
    // Throws platform::Error "Unable to write to %s" when it is refused.
    void SavePlacement(const PlacementWindow& window) const;

    // Puts the section's key=value pairs into the list ("name=value"
    // entries): an entry with the same name (without regard to case) is
    // replaced in place, others are appended, and an empty value deletes the
    // entry of that name. The list is not cleared first. Never fails.
    void LoadStrings(const std::string& section, std::vector<std::string>& list) const;
    // Writes each entry as a key=value line of the section, the value being
    // that of the first entry with the same name; keys of the section that
    // the list does not hold stay. Entries without a name are skipped. The
    // file is replaced once; an entry the file cannot hold (see inifile.h)
    // stops the run behind the entries before it, with platform::Error.
    void SaveStrings(const std::string& section, const std::vector<std::string>& list) const;

  private:
    std::string fileName_;
};

} // namespace settings
