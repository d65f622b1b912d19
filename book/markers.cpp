/*
 * Matches a reading-list line's file name part, without regard to case, against the begin and end
 * marker names.
 */
#include "book/markers.h"

#include "platform/paths.h"

namespace book {

bool IsBeginMarker(std::string_view line) {
    return platform::EqualsNoCase(platform::FileNamePart(line), kBookBeginName);
}

bool IsEndMarker(std::string_view line) {
    return platform::EqualsNoCase(platform::FileNamePart(line), kBookEndName);
}

} // namespace book
