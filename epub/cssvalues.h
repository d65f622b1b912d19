#pragma once
// The values of old presentational HTML attributes as CSS values, and the
// checks of attribute values that HTML restricts.

#include <string>
#include <string_view>

namespace epub {

// One to nine decimal digits.
bool IsDigits(std::string_view text);

// "120", "120px" or "50%" as a CSS length; empty when it is none of these.
std::string CssLength(std::string_view value);

// A colour as old pages write it: "#ff0000", "ff0000" or "red"; empty when
// it is none of these.
std::string CssColor(std::string_view value);

// <font size>: 1 to 7, or relative to 3 ("+1", "-2").
std::string CssFontSize(std::string_view value);

// <font face>: a list of family names, each quoted.
std::string CssFontFamily(std::string_view value);

// A language tag in the form BCP 47 gives it ("en", "de-CH").
bool IsLanguageTag(std::string_view text);

} // namespace epub
