/*
 * Draws the bar on one stderr line, which is rewritten after a carriage return and blanked by
 * Finish; the destructor also calls Finish. ShownRun hands the bar and the interrupt flag to a run
 * as its progress and cancel hooks.
 */
#include "cli/progress.h"

#include "cli/interrupt.h"
#include "platform/terminaltext.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace cli {

namespace {
constexpr int kBarWidth = 30;
constexpr size_t kLabelWidth = 40;
} // namespace

ProgressBar::ProgressBar() : enabled_(isatty(STDERR_FILENO) == 1) {}

ProgressBar::~ProgressBar() {
    Finish();
}

void ProgressBar::Show(int percent, const std::string& label) {
    if (!enabled_) {
        return;
    }
    percent = std::clamp(percent, 0, 100);
    if (percent == lastPercent_ && label == lastLabel_) {
        return;
    }
    lastPercent_ = percent;
    lastLabel_ = label;
    // Labels are names from a book or a script: shown escaped. Long ones are
    // shortened from the left, where paths differ least.
    std::string shown = platform::TerminalText(label);
    if (shown.size() > kLabelWidth) {
        shown = "..." + platform::TerminalTail(shown, kLabelWidth - 3);
    }
    // Integer division rounds down: 50 percent fills 15 of the 30 cells, and 99 percent fills 29.
    int filled = percent * kBarWidth / 100;
    std::fprintf(stderr, "\r[%s%s] %3d %% %-*s", std::string(filled, '#').c_str(),
                 std::string(kBarWidth - filled, ' ').c_str(), percent,
                 static_cast<int>(kLabelWidth), shown.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::Finish() {
    if (drawn_) {
        // Clears the 79 columns that Show writes: the brackets, the bar, the percent field and the
        // 40-column label.
        std::fprintf(stderr, "\r%*s\r", kBarWidth + static_cast<int>(kLabelWidth) + 9, "");
        std::fflush(stderr);
        drawn_ = false;
    }
}

platform::RunControl ShownRun(ProgressBar& bar) {
    platform::RunControl control;
    control.cancel = &Interrupted();
    // The bar is captured by reference, so the control must not be used once the bar is gone.
    control.progress = [&bar](const std::string& file, int percent) { bar.Show(percent, file); };
    return control;
}

} // namespace cli
