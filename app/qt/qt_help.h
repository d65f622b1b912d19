#pragma once
// The help window: shows the HTML user guide that lies beside the program.

#include <QTextBrowser>

#include <string>

namespace app {

// The help file's name beside the program and the topic the help command
// shows.
inline constexpr const char* kHelpFileName = "Quirebind.hlp";
inline constexpr const char* kHelpTopic = "Quirebind";

class HelpWindow : public QTextBrowser {
    Q_OBJECT
  public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // Opens helpFile at its contents and then at the anchor topic, and shows
    // the window. A file that cannot be read is said so in the window.
    // Opens fully on the screen, centred on the composer. Escape and Ctrl+W
    // close it.
    void ShowTopic(const std::string& helpFile, const std::string& topic);

  private:
    void Place();
};

} // namespace app
