#pragma once
// What the viewer hands to the desktop: addresses for the browser or the
// mail program, and sounds for the default player. Both go to one program,
// xdg-open, started directly (no shell) with one argument that the checks
// of viewer/launcher.h allow, so that nothing in a book can become a
// command or make the desktop read another file.

#include "viewer/launcher.h"

#include <string>
#include <string_view>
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

// The folder that printouts saved as files go to: $XDG_DOCUMENTS_DIR when
// it is set to an absolute path, else the documents folder that the
// desktop's user-dirs.dirs (in $XDG_CONFIG_HOME) names when it is a folder,
// else ~/Documents when it is a folder, else the home folder.
std::string PrintsFolder();

// The documents folder that a user-dirs.dirs text names
// (XDG_DOCUMENTS_DIR="$HOME/..." or an absolute path; the last line counts),
// with home for $HOME; empty when it names none.
std::string DocumentsFolderOf(std::string_view userDirs, const std::string& home);

// Makes a new empty file (mode 0644) in folder named "<stem><extension>",
// else "<stem> (2)<extension>" and so on, never taking a file that exists;
// its path, or an empty string and the reason in error.
std::string NewFileIn(const std::string& folder, const std::string& stem,
                      const std::string& extension, std::string& error);

// The programs a printout is handed to, by their absolute paths; empty when
// they are not installed.
struct PrintPrograms {
    std::string lp;
    std::string ps2pdf;
};
// lp and ps2pdf as found in PATH now.
PrintPrograms FindPrintPrograms();

struct PrintOutcome {
    bool done = false;
    std::string message; // for the status line
};

// Hands the PostScript file to the desktop's printer (lp), or turns it into
// a PDF (ps2pdf) or copies it into PrintsFolder(), named from the title
// (PrintFileStem); removes the file in every case.
PrintOutcome DeliverPrint(PrintMode mode, const std::string& file, std::string_view title,
                          const PrintPrograms& programs);

// Prints the PostScript file name in folder (the private sound folder):
// through the launcher when it serves that folder, else directly.
PrintOutcome PrintThroughDesktop(PrintMode mode, const std::string& folder, const std::string& name,
                                 std::string_view title);

// Whether the program that mode needs (lp for the printer, ps2pdf for a
// PDF) was found; a PostScript file needs none.
bool CanPrint(PrintMode mode);

// Starts the launcher: a helper process, forked before the viewer confines
// itself, that starts the desktop's programs for it, so that the browser or
// the sound player are not confined with the viewer. It finds xdg-open (or
// FOLIVUE_OPENER) once, now, and then starts only that program, with one
// address or one file directly in soundFolder, whatever it is sent, and
// prints a file of that folder with lp or ps2pdf (found now too); other
// requests are refused with a line on stderr. When the viewer ends it
// removes what is left in soundFolder, and the folder. False when it
// cannot be started (programs are then started directly).
bool StartLauncher(const std::string& soundFolder = {});

// The launcher's work, in the process StartLauncher forks: reads requests
// from socket (one a message, as viewer/launcher.h describes them) and
// answers each with one byte, 1 when opener (an absolute path) was started
// with the request's address or file of soundFolder, else 0; refusals are
// told on stderr. A print request is answered by that byte followed by the
// outcome's message (DeliverPrint with programs). When the other end is
// closed, it removes soundFolder and what is left in it, and ends the
// process.
[[noreturn]] void ServeLaunchRequests(int socket, const std::string& opener,
                                      const std::string& soundFolder,
                                      const PrintPrograms& programs = {});

} // namespace viewer
