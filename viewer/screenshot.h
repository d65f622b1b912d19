#pragma once
// A picture of a window as the screen shows it, saved as PNG.

#include <string>

class Fl_Window;

namespace viewer {

// Reads the window's pixels and writes them to path; false when either fails.
bool SaveScreenshot(Fl_Window& window, const std::string& path);

} // namespace viewer
