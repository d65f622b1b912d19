#pragma once
// The marker pages that bound a book's reading order: the composer places
// them (from beside the program), the book and the command line tool find
// them in a reading list, and the composer's title list draws them as Begin
// and End. One rule for all: the file name part of a line (behind its last
// '/' or '\', so that lists made on Windows count) is the marker's name,
// compared without regard to case.

#include <string_view>

namespace book {

inline constexpr const char* kBookBeginName = "bookbegin.htm";
inline constexpr const char* kBookEndName = "bookend.htm";

bool IsBeginMarker(std::string_view line);
bool IsEndMarker(std::string_view line);

} // namespace book
