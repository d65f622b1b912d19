#pragma once
// Script files (".ebo": line list files of the title list), the window's
// caption, and the commands of the "&Ebook" menu that handle scripts, with
// the window's show and close handlers.

#include "app/dialogs.h"
#include "app/titlelist.h"

#include <functional>
#include <string>
#include <vector>

namespace app {

inline constexpr const char* kScriptFilter = "Ebook Script Files|*.ebo";
inline constexpr const char* kScriptExtension = "ebo";

// appPath + "scripts" when a folder of that name exists there, else appPath.
std::string ScriptsFolder(const std::string& appPath);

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

    TitleList& titles_;
    Dialogs& dialogs_;
    std::string appPath_;
    std::string baseCaption_;
    std::string scriptFile_;
    std::string caption_;
};

} // namespace app
