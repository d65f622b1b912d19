#pragma once
// Script files (".ebo": line list files of the title list), the window's
// caption, and the commands of the "&Ebook" menu that handle scripts, with
// the window's show and close handlers.

#include "app/dialogs.h"
#include "app/titlelist.h"
#include "settings/dqFormIni.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace app {

inline constexpr const char* kScriptFilter = "Ebook Script Files|*.ebo";
inline constexpr const char* kScriptExtension = "ebo";

// The user's own folder for scripts, $XDG_DATA_HOME/quirebind/scripts (by
// default ~/.local/share/quirebind/scripts); empty for a user without a home
// folder. The data folder rather than ~/Documents: the XDG rules give it to
// every user, under the same name on every desktop language, and the folder
// is the program's own, so making it touches nothing of the user's.
std::string UserScriptsFolder();

// The folder where the script dialogs start: appPath + "scripts" when a
// folder of that name exists there, else appPath, as long as the process
// may write there. When it may not (an installed program's folder belongs
// to root), userFolder instead, made with the folders above it when it is
// missing; the program's choice stays when userFolder is empty or cannot be
// made.
std::string ScriptsFolder(const std::string& appPath,
                          const std::string& userFolder = UserScriptsFolder());

// The sample book's script: PREFIX/share/quirebind/tour.ebo for a program
// installed in PREFIX/lib/quirebind/ when it is there, else the one the
// build puts beside the program, appPath + "scripts/tour.ebo".
std::string SampleScript(const std::string& appPath);

// The settings file's section and key that record that the sample was
// offered at a first start.
inline constexpr const char* kSampleSection = "Sample";
inline constexpr const char* kSampleOfferedKey = "Offered";

// Whether the command line's arguments (behind the program's name) name a
// script: a first argument ending in ".ebo", in any case.
bool NamesScript(const std::vector<std::string>& arguments);

// The caption rule: baseCaption alone when scriptFile is empty, else
// baseCaption + " - " + the file name part of scriptFile.
std::string CaptionFor(const std::string& baseCaption, const std::string& scriptFile);

// The script commands of the main window. Each command catches the failure
// of its read or write, shows it through Dialogs::ReportError and stops at
// that step; ScriptFile then goes back to the value it had before.
class ScriptCommands {
  public:
    // baseCaption: the window's caption when it was created; appPath: the
    // program's folder with its trailing separator.
    ScriptCommands(TitleList& titles, Dialogs& dialogs, std::string appPath,
                   std::string baseCaption);

    // Called with the new caption by UpdateCaption.
    std::function<void(const std::string& caption)> onCaptionChanged;
    // FormShow's step that sets the folder list to AppPath (which also makes
    // it the process's current folder).
    std::function<void(const std::string& folder)> onShowFolder;
    // Called when a script, the sample or an empty list has replaced the
    // title list (the window forgets its undo steps).
    std::function<void()> onListReplaced;

    // The folder of the script opened or saved last, where the script
    // dialogs start; empty, or a folder that is gone, gives ScriptsFolder.
    const std::string& LastFolder() const { return lastFolder_; }
    void SetLastFolder(std::string folder) { lastFolder_ = std::move(folder); }

    const std::string& ScriptFile() const { return scriptFile_; }
    const std::string& BaseCaption() const { return baseCaption_; }
    const std::string& AppPath() const { return appPath_; }
    // The caption that UpdateCaption last set (BaseCaption until then).
    const std::string& Caption() const { return caption_; }

    // Sets the caption by the caption rule and reports it.
    void UpdateCaption();

    // "&Open Script...": the chosen script replaces the title list.
    void OpenScript1Click();
    // "Save Script &As...": the title list written under a chosen name.
    // False only when the write failed (a cancelled dialog is no failure).
    bool SaveScriptAs1Click();
    // "&Save Script": written to the open script, or "Save Script &As..."
    // when none is open; the caption does not change. False when it failed.
    bool SaveScript1Click();
    // "&Close Script": the save question, then an empty list and no script;
    // a failed save keeps both.
    void CloseScript1Click();
    // The window being shown; arguments are the command line's arguments
    // behind the program's name. A first argument ending in ".ebo" (in any
    // case) is opened as the script.
    void FormShow(const std::vector<std::string>& arguments);
    // "Sample &Book": the sample's titles replace the title list as a new
    // list that no script holds yet, so that a save asks for a name (in
    // the user's folder) instead of writing over the installed sample.
    // False when the sample cannot be read; that is reported.
    bool OpenSample(const std::string& samplePath);
    // The first start: when arguments name no script, the sample exists and
    // the settings file does not record that it was offered, the sample is
    // opened (OpenSample) and the offer recorded there. A settings file that
    // cannot be written leaves the offer unrecorded, without a box. Returns
    // whether the sample was offered.
    bool OfferSample(const std::vector<std::string>& arguments, const std::string& samplePath,
                     const settings::TdqFormIni& ini);
    // The window being closed: always asks the save question. Returns whether
    // the window may close (false only when the save asked for failed).
    bool FormClose();

    // The save question's text: "Save " + ScriptFile + " Script?".
    std::string SaveQuestion() const;

  private:
    FileDialogOptions ScriptDialogOptions() const;
    // Reads path into the title list; on failure reports it, restores
    // ScriptFile to previous and returns false.
    bool ReadScript(const std::string& path, const std::string& previous);
    bool WriteScript(const std::string& path, const std::string& previous);
    // The title list was replaced by a script's lines or emptied.
    void ListReplaced();

    TitleList& titles_;
    Dialogs& dialogs_;
    std::string appPath_;
    std::string baseCaption_;
    std::string scriptFile_;
    std::string caption_;
    std::string lastFolder_;
};

} // namespace app
