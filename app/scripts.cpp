#include "app/scripts.h"

#include "platform/linelist.h"
#include "platform/paths.h"

#include <exception>
#include <utility>

namespace app {

std::string ScriptsFolder(const std::string& appPath) {
    std::string folder = appPath + "scripts";
    return platform::IsFolder(folder) ? folder : appPath;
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
    return {ScriptsFolder(appPath_), kScriptFilter, kScriptExtension};
}

bool ScriptCommands::ReadScript(const std::string& path, const std::string& previous) {
    try {
        titles_.Assign(platform::ReadLineList(path));
        return true;
    } catch (const std::exception& error) {
        scriptFile_ = previous;
        dialogs_.ReportError(error.what());
        return false;
    }
}

bool ScriptCommands::WriteScript(const std::string& path, const std::string& previous) {
    try {
        platform::WriteLineList(path, titles_.Entries());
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
    const std::string previous = std::exchange(scriptFile_, *chosen);
    if (!ReadScript(scriptFile_, previous)) {
        return;
    }
    UpdateCaption();
}

bool ScriptCommands::SaveScriptAs1Click() {
    const std::optional<std::string> chosen = dialogs_.SaveDialog(ScriptDialogOptions());
    if (!chosen) {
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
    return WriteScript(scriptFile_, scriptFile_);
}

void ScriptCommands::CloseScript1Click() {
    if (dialogs_.Confirm(SaveQuestion()) && !SaveScript1Click()) {
        return;
    }
    titles_.Clear();
    scriptFile_.clear();
    UpdateCaption();
}

void ScriptCommands::FormShow(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return;
    }
    const std::string& argument = arguments.front();
    if (platform::LowerAscii(platform::ExtensionOf(argument)) != ".ebo") {
        return;
    }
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
    if (dialogs_.Confirm(SaveQuestion())) {
        return SaveScript1Click();
    }
    return true;
}

} // namespace app
