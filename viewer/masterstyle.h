#pragma once
// The style sheet that every page starts from (what a browser's defaults are).

namespace viewer {

extern const char* const kMasterStyleSheet;

} // namespace viewer
