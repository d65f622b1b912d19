#pragma once
// What the viewer hands to the desktop: addresses for the browser or the
// mail program, and sounds for the default player. Both go to one program,
// xdg-open, started directly (no shell) with one argument that the checks
// of viewer/launcher.h allow, so that nothing in a book can become a
// command or make the desktop read another file.

#include <string>
#include <vector>

namespace viewer {

// Starts xdg-open with the address when IsSafeExternalUrl allows it (web
// and mail addresses only); false when it does not or the program cannot
// be started. The program that is started can be changed for tests with
// FOLIVUE_OPENER (a path, or a name looked up in PATH).
bool OpenExternal(const std::string& url);

// The folder the viewers' private sound folders are made in:
// $XDG_RUNTIME_DIR/folivue when XDG_RUNTIME_DIR is set, else
// folivue-UID in $TMPDIR or /tmp. It is made (mode 0700) when missing and
// must be a folder of this user that no one else may enter (checked
// without following a link); an empty string and the reason in error
// otherwise.
std::string SoundParentFolder(std::string& error);

// The sounds handed to the player: each is written to a private file (mode
// 0600, in a folder of mode 0700 of its own inside SoundParentFolder) that
// lives until the viewer ends.
class SoundFiles {
  public:
    SoundFiles() = default;
    ~SoundFiles();
    SoundFiles(const SoundFiles&) = delete;
    SoundFiles& operator=(const SoundFiles&) = delete;
    // The folder and its files change hands (the old owner's are removed).
    SoundFiles(SoundFiles&& other) noexcept;
    SoundFiles& operator=(SoundFiles&& other) noexcept;

    // Writes the sound under a safe form of its file name (SoundFileName)
    // and starts the desktop's player with it. Returns an empty string on
    // success, else what went wrong.
    std::string Play(const std::string& name, const std::string& bytes);
    // Makes the private folder now (Play makes it when it is missing).
    // Returns an empty string on success, else what went wrong.
    std::string Prepare();
    // Removes every file written and the folder.
    void RemoveAll();
    const std::string& Folder() const { return folder_; }
    // The folder that holds Folder(); empty before Prepare.
    const std::string& Parent() const { return parent_; }

  private:
    std::string parent_;
    std::string folder_;
    std::vector<std::string> files_;
};

// Starts the launcher: a helper process, forked before the viewer confines
// itself, that starts the desktop's programs for it, so that the browser or
// the sound player are not confined with the viewer. It finds xdg-open (or
// FOLIVUE_OPENER) once, now, and then starts only that program, with one
// address or one file directly in soundFolder, whatever it is sent; other
// requests are refused with a line on stderr. When the viewer ends it
// removes what is left in soundFolder, and the folder. False when it
// cannot be started (programs are then started directly).
bool StartLauncher(const std::string& soundFolder = {});

// The launcher's work, in the process StartLauncher forks: reads requests
// from socket (one a message, as viewer/launcher.h describes them) and
// answers each with one byte, 1 when opener (an absolute path) was started
// with the request's address or file of soundFolder, else 0; refusals are
// told on stderr. When the other end is closed, it removes soundFolder and
// what is left in it, and ends the process.
[[noreturn]] void ServeLaunchRequests(int socket, const std::string& opener,
                                      const std::string& soundFolder);

} // namespace viewer
