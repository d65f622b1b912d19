/*
 * Finds the folders and the sample that script sessions start from, and runs the window's script
 * commands on a shared TitleList. ScriptCommands keeps the open script's name in scriptFile_ and
 * the last used folder in lastFolder_. Each command sets scriptFile_ to the new name before
 * reading or writing, and on failure puts back the previous value it saved. The caption is
 * recomputed only after a step succeeds. The window hears of changes through the three callbacks,
 * each skipped when unset.
 */
#include "app/scripts.h"

#include "platform/filetime.h"
#include "platform/linelist.h"
#include "platform/paths.h"
#include "platform/xdg.h"

#include <exception>
#include <unistd.h>
#include <utility>

namespace app {

std::string UserScriptsFolder() {
    return platform::DataHome("quirebind/scripts");
}

std::string ScriptsFolder(const std::string& appPath, const std::string& userFolder) {
    const std::string scripts = appPath + "scripts";
    const std::string folder = platform::IsFolder(scripts) ? scripts : appPath;
    // The write test decides between the program's own folder and the user's. An empty appPath
    // stands for the current folder, so "." is tested instead.
    if (::access(folder.empty() ? "." : folder.c_str(), W_OK) == 0 || userFolder.empty()) {
        return folder;
    }
    return platform::MakeFolders(userFolder, 0777) ? userFolder : folder;
}

std::string SampleScript(const std::string& appPath) {
    const std::string installed =
        platform::ExpandFullPath(appPath + "../../share/quirebind/tour.ebo");
    return platform::FileExists(installed) ? installed : appPath + "scripts/tour.ebo";
}

bool NamesScript(const std::vector<std::string>& arguments) {
    // The extension is compared with its dot after lowering, so "Book.EBO" matches. Only the first
    // argument is looked at.
    return !arguments.empty() &&
           platform::LowerAscii(platform::ExtensionOf(arguments.front())) == ".ebo";
}

std::string CaptionFor(const std::string& baseCaption, const std::string& scriptFile) {
    if (scriptFile.empty()) {
        return baseCaption;
    }
    return baseCaption + " - " + platform::FileNamePart(scriptFile);
}

ScriptCommands::ScriptCommands(TitleList& titles, Dialogs& dialogs, std::string appPath,
                               std::string baseCaption)
    : titles_(titles), dialogs_(dialogs), appPath_(std::move(appPath)),
      baseCaption_(std::move(baseCaption)), caption_(baseCaption_) {}

void ScriptCommands::UpdateCaption() {
    caption_ = CaptionFor(baseCaption_, scriptFile_);
    if (onCaptionChanged) {
        onCaptionChanged(caption_);
    }
}

std::string ScriptCommands::SaveQuestion() const {
    return "Save " + scriptFile_ + " Script?";
}

FileDialogOptions ScriptCommands::ScriptDialogOptions() const {
    // A remembered folder that has since been deleted is ignored, and ScriptsFolder may then
    // create the user's folder each time a dialog opens.
    const bool lastUsable = !lastFolder_.empty() && platform::IsFolder(lastFolder_);
    return {lastUsable ? lastFolder_ : ScriptsFolder(appPath_), kScriptFilter, kScriptExtension};
}

void ScriptCommands::ListReplaced() {
    if (onListReplaced) {
        onListReplaced();
    }
}

bool ScriptCommands::ReadScript(const std::string& path, const std::string& previous) {
    try {
        titles_.Assign(platform::ReadLineList(path));
        // Only a read of the file now named by scriptFile_ moves lastFolder_. OpenSample reads
        // another path, so the sample's folder does not become the dialogs' start.
        if (path == scriptFile_) {
            lastFolder_ = platform::FolderPart(platform::ExpandFullPath(path));
        }
        ListReplaced();
        return true;
    } catch (const std::exception& error) {
        // Restoring previous undoes the exchange the caller made before the read. The entries stay
        // as they were when ReadLineList throws, since Assign is not reached.
        scriptFile_ = previous;
        dialogs_.ReportError(error.what());
        return false;
    }
}

bool ScriptCommands::WriteScript(const std::string& path, const std::string& previous) {
    try {
        platform::WriteLineList(path, titles_.Entries());
        lastFolder_ = platform::FolderPart(platform::ExpandFullPath(path));
        return true;
    } catch (const std::exception& error) {
        scriptFile_ = previous;
        dialogs_.ReportError(error.what());
        return false;
    }
}

void ScriptCommands::OpenScript1Click() {
    const std::optional<std::string> chosen = dialogs_.OpenDialog(ScriptDialogOptions());
    if (!chosen) {
        return;
    }
    // scriptFile_ takes the chosen name before the read, so that ReadScript's path == scriptFile_
    // test holds and lastFolder_ follows the opened file.
    const std::string previous = std::exchange(scriptFile_, *chosen);
    if (!ReadScript(scriptFile_, previous)) {
        return;
    }
    UpdateCaption();
}

bool ScriptCommands::SaveScriptAs1Click() {
    const std::optional<std::string> chosen = dialogs_.SaveDialog(ScriptDialogOptions());
    if (!chosen) {
        // A cancelled dialog reports success, so CloseScript1Click still empties the list when the
        // name dialog is cancelled.
        return true;
    }
    const std::string previous = std::exchange(scriptFile_, *chosen);
    if (!WriteScript(scriptFile_, previous)) {
        return false;
    }
    UpdateCaption();
    return true;
}

bool ScriptCommands::SaveScript1Click() {
    if (scriptFile_.empty()) {
        return SaveScriptAs1Click();
    }
    // Passing scriptFile_ as previous keeps the name when the write fails.
    return WriteScript(scriptFile_, scriptFile_);
}

void ScriptCommands::CloseScript1Click() {
    // The save runs only when Confirm returns true. A failed save returns before anything is
    // cleared.
    if (dialogs_.Confirm(SaveQuestion()) && !SaveScript1Click()) {
        return;
    }
    titles_.Clear();
    ListReplaced();
    scriptFile_.clear();
    UpdateCaption();
}

bool ScriptCommands::OpenSample(const std::string& samplePath) {
    const std::string previous = scriptFile_;
    if (!ReadScript(samplePath, previous)) {
        return false;
    }
    scriptFile_.clear();
    UpdateCaption();
    return true;
}

bool ScriptCommands::OfferSample(const std::vector<std::string>& arguments,
                                 const std::string& samplePath, const settings::TdqFormIni& ini) {
    if (NamesScript(arguments) || !platform::FileExists(samplePath)) {
        return false;
    }
    std::vector<std::string> notes;
    ini.LoadStrings(kSampleSection, notes);
    const std::string offered = std::string(kSampleOfferedKey) + "=";
    for (const std::string& note : notes) {
        // Any value counts: a note that starts with "Offered=" in any case, such as "offered=0",
        // means the sample was already offered.
        if (platform::EqualsNoCase(note.substr(0, offered.size()), offered)) {
            return false;
        }
    }
    try {
        ini.SaveStrings(kSampleSection, {offered + "1"});
    } catch (const std::exception&) {
        // Offered again at the next start: the settings file's failure is
        // reported when the window closes and writes its placement.
    }
    // The result is not checked. A failed read is reported inside ReadScript, and the offer still
    // counts as made.
    OpenSample(samplePath);
    return true;
}

void ScriptCommands::FormShow(const std::vector<std::string>& arguments) {
    if (!NamesScript(arguments)) {
        return;
    }
    const std::string& argument = arguments.front();
    // argument refers into arguments, so the exchange copies it into scriptFile_.
    const std::string previous = std::exchange(scriptFile_, argument);
    if (!ReadScript(scriptFile_, previous)) {
        return;
    }
    if (onShowFolder) {
        onShowFolder(appPath_);
    }
    UpdateCaption();
}

bool ScriptCommands::FormClose() {
    // The question is asked even when no script is open. A yes then runs SaveScript1Click, which
    // falls back to Save As.
    if (dialogs_.Confirm(SaveQuestion())) {
        return SaveScript1Click();
    }
    return true;
}

} // namespace app
