#pragma once
// What the viewer hands to the desktop: addresses for the browser or the
// mail program, and sounds for the default player. Programs are started
// directly (no shell), so nothing in a book can become a command.

#include <string>
#include <vector>

namespace viewer {

// Starts xdg-open with the address (http, https or mailto only); false when
// the address has another scheme or the program cannot be started.
// The program that is started can be changed for tests with
// FOLIVUE_OPENER (a path).
bool OpenExternal(const std::string& url);

// The sounds handed to the player: each is written to a private file (mode
// 0600, in a folder of mode 0700 under $XDG_RUNTIME_DIR when it is set, else
// the temporary folder) that lives until the viewer ends.
class SoundFiles {
  public:
    SoundFiles() = default;
    ~SoundFiles();
    SoundFiles(const SoundFiles&) = delete;
    SoundFiles& operator=(const SoundFiles&) = delete;

    // Writes the sound under its file name and starts the desktop's player
    // with it. Returns an empty string on success, else what went wrong.
    std::string Play(const std::string& name, const std::string& bytes);
    // Makes the private folder now (Play makes it when it is missing).
    // Returns an empty string on success, else what went wrong.
    std::string Prepare();
    // Removes every file written and the folder.
    void RemoveAll();
    const std::string& Folder() const { return folder_; }

  private:
    std::string folder_;
    std::vector<std::string> files_;
};

// Starts program with the arguments, without a shell, and does not wait
// for it; false when it cannot be started. With the launcher running, the
// launcher starts it.
bool StartDetached(const std::string& program, const std::vector<std::string>& arguments);

// Starts the launcher: a helper process, forked before the viewer confines
// its own file access, that starts the desktop's programs for it, so that
// the browser or the sound player are not confined with the viewer. It ends
// when the viewer ends. False when it cannot be started (programs are then
// started directly).
bool StartLauncher();

} // namespace viewer
