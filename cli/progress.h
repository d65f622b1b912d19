#pragma once
// A progress bar on stderr, drawn only when stderr is a terminal.

#include "platform/run.h"

#include <string>

namespace cli {

class ProgressBar {
  public:
    ProgressBar();
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Shows percent (0 to 100) and a label; redraws only when they change.
    void Show(int percent, const std::string& label);
    // Clears the bar's line.
    void Finish();

  private:
    bool enabled_;
    bool drawn_ = false;
    int lastPercent_ = -1;
    std::string lastLabel_;
};

// A run that Ctrl+C (an interrupt) cancels and whose progress bar shows.
platform::RunControl ShownRun(ProgressBar& bar);

} // namespace cli
