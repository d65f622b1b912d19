/*
 * Tests the script commands (opening, saving and closing a script of titles, the sample book, the
 * command line and closing the window) together with the free functions that choose folders,
 * captions and the sample. ScriptsTest gives each test a fresh temporary folder as the program
 * folder, with a TitleList, ScriptedDialogs and ScriptCommands built on it; captions and shown
 * folders are collected through the commands' callbacks. A test queues its dialog answers first,
 * then calls a command, then checks the list, the script file, the captions and the recorded
 * reports. TearDown fails the test if a queued answer was never used. The tests that depend on
 * folder permissions run their work as an ordinary user through AsOrdinaryUser, because root
 * ignores those permissions.
 */
#include "app/scripts.h"

#include "app/creation.h"

#include "platform/paths.h"
#include "platform/xdg.h"
#include "scripted_dialogs.h"
#include "settings/dqFormIni.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using app::ScriptCommands;
using app::TitleList;
using apptest::ScriptedDialogs;
using Entries = std::vector<std::string>;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// The caption base: an open script adds " - " and its file name, and no script leaves this alone.
const std::string kBase = "Tovas Quirebind 4";

// The report of a script that cannot be written: the path and the system's
// reason.
std::string CannotCreate(const std::string& path, int error) {
    // std::strerror gives the C library's own text for the code, so the expected report matches
    // the program's whatever that text is; ENOTDIR, EISDIR and EACCES are the codes the tests
    // below provoke.
    return "Cannot create file " + path + ": " + std::strerror(error);
}

// Each test gets its own temporary folder as the program folder, so scripts, the scripts folder
// and settings files never leak between tests.
class ScriptsTest : public testing::Test {
  protected:
    // appPath keeps its trailing slash, which the expected folders below rely on (for example
    // appPath + "scripts").
    ScriptsTest()
        : appPath(dir.path() + "/"), titles(appPath), commands(titles, dialogs, appPath, kBase) {
        // Every caption change is recorded, so a test can tell "changed to the base" from "not
        // changed at all".
        commands.onCaptionChanged = [this](const std::string& caption) {
            captions.push_back(caption);
        };
        // FormShow reports a folder through this callback when it opens a script; the command-line
        // test checks it.
        commands.onShowFolder = [this](const std::string& folder) {
            shownFolders.push_back(folder);
        };
    }
    // Runs after each TEST_F body: an answer still queued means the expected box or dialog was
    // never shown, and any plain message shown also fails.
    void TearDown() override { dialogs.ExpectAllAnswersUsed(); }

    // A script that is open: written and opened through the commands.
    void OpenExisting(const std::string& path, const std::string& text) {
        WriteFile(path, text);
        // OpenScript1Click takes this queued answer as the file chosen in its open dialog.
        dialogs.openAnswers.push_back(path);
        commands.OpenScript1Click();
        // An ASSERT inside a helper returns from the helper only; the calling test goes on, but
        // with a failure already recorded.
        ASSERT_EQ(commands.ScriptFile(), path);
        // Cleared so that later checks see only the caption changes made after the script was
        // opened.
        captions.clear();
    }
    // A path that cannot be created: its folder is a regular file.
    std::string Unwritable() {
        // WriteFile makes "plain" a regular file, so any path under it cannot be created and fails
        // with ENOTDIR, as the tests expect.
        WriteFile(dir / "plain", "x");
        return dir / "plain/book.ebo";
    }

    TempDir dir;
    std::string appPath;
    TitleList titles;
    ScriptedDialogs dialogs;
    ScriptCommands commands;
    std::vector<std::string> captions;
    std::vector<std::string> shownFolders;
};

// ScriptsFolder gives the program folder unless "scripts" beside it is a real folder; a regular
// file by that name does not count.
TEST(Scripts, ScriptsFolderIsTheScriptsFolderBesideTheProgramWhenItExists) {
    TempDir dir;
    const std::string appPath = dir.path() + "/";
    EXPECT_EQ(app::ScriptsFolder(appPath), appPath);
    WriteFile(dir / "scripts", "a file, not a folder");
    EXPECT_EQ(app::ScriptsFolder(appPath), appPath);
    // The file is removed first so that the next WriteFile can make "scripts" as a folder for
    // tour.ebo.
    std::remove((dir / "scripts").c_str());
    WriteFile(dir / "scripts/tour.ebo", "");
    EXPECT_EQ(app::ScriptsFolder(appPath), appPath + "scripts");
}

// Runs work where folder permissions bind it: in a child process that
// drops to the unprivileged user and group 65534 when the test runs as root,
// else in this process. Returns what work returns.
std::string AsOrdinaryUser(const std::function<std::string()>& work) {
    // Not root: permissions already bind this process, so the work runs here and any change it
    // makes to the environment stays here too.
    if (::geteuid() != 0) {
        return work();
    }
    // The pipe carries the child's result string back, since nothing else it computes survives the
    // fork.
    int ends[2];
    if (::pipe(ends) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    const pid_t child = ::fork();
    // Child: it only writes, so the read end is closed.
    if (child == 0) {
        ::close(ends[0]);
        std::string result = "cannot become an ordinary user";
        // This order is required: once setuid gives up root, setgroups and setgid would no longer
        // be permitted. If any step fails, the parent receives the failure text, and that cannot
        // equal the expected value.
        if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) {
            result = work();
        }
        // _exit skips exit handlers and the flushing of stdio buffers copied from the parent, so
        // the child does not repeat the parent's test output or cleanup.
        [[maybe_unused]] ssize_t written = ::write(ends[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(ends[1]);
    // read returns 0 only once every write end is closed, so the parent must close its own copy
    // first; otherwise this loop would block forever.
    std::string result;
    char buffer[4096];
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
        result.append(buffer, static_cast<size_t>(got));
    }
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child always exits 0 when it runs to the end, so this catches a child that crashed or
    // was killed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return result;
}

// An installed program's folder belongs to root: the dialogs start in the
// user's own folder, made on the way, and a save into the program's folder
// says why it failed.
TEST(Scripts, ScriptsFolderIsTheUsersOwnWhenTheProgramsFolderMayNotBeWritten) {
    // dir/home stands for the user's home; the "user folder" is the place ScriptsFolder falls back
    // to and makes on the way.
    TempDir dir;
    namespace fs = std::filesystem;
    const std::string appPath = dir / "prog/";
    const std::string user = dir / "home/.local/share/quirebind/scripts";
    fs::create_directories(dir / "home");
    WriteFile(dir / "file", "a file, not a folder");
    // 0755 on the temporary folder lets the unprivileged user pass through it, and 0777 on home
    // lets that user make .local under it.
    fs::permissions(dir.path(), fs::perms(0755));
    fs::permissions(dir / "home", fs::perms(0777));
    // For each case: whether a scripts folder exists, the mode given to it and to the program
    // folder, the user folder handed in, and the folder expected back.
    const struct {
        const char* name;
        bool scriptsFolder;
        fs::perms folderMode;
        std::string userFolder;
        std::string expected;
    } cases[] = {
        {"writable program folder", false, fs::perms(0777), user, appPath},
        {"writable scripts folder", true, fs::perms(0777), user, appPath + "scripts"},
        {"read-only program folder", false, fs::perms(0555), user, user},
        {"read-only scripts folder", true, fs::perms(0555), user, user},
        {"no user folder", true, fs::perms(0555), "", appPath + "scripts"},
        {"user folder cannot be made", false, fs::perms(0555), dir / "file/scripts", appPath},
    };
    // For example, "read-only program folder" has no scripts folder and appPath at 0555, so the
    // user folder is returned and made. "no user folder" gets the scripts folder even though it is
    // read-only.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from nothing, so a user folder made by an earlier case cannot make the
        // check at 275 pass.
        fs::remove_all(dir / "prog");
        fs::remove_all(dir / "home/.local");
        fs::create_directories(c.scriptsFolder ? appPath + "scripts" : appPath);
        fs::permissions(c.scriptsFolder ? appPath + "scripts" : appPath, c.folderMode);
        // The program folder also takes the mode, so in the scripts cases both folders are
        // read-only or both writable.
        fs::permissions(appPath, c.folderMode);
        EXPECT_EQ(AsOrdinaryUser([&] { return app::ScriptsFolder(appPath, c.userFolder); }),
                  c.expected);
        // The user folder exists exactly when it was the answer: it is made only when it is
        // chosen.
        EXPECT_EQ(platform::IsFolder(user), c.expected == user);
        // Made writable again so that the next case's remove_all can clear the folder.
        fs::permissions(appPath, fs::perms(0755));
    }

    // The save into the read-only folder reports the system's reason.
    fs::permissions(appPath, fs::perms(0555));
    // A script target inside the read-only program folder; only an unprivileged writer gets EACCES
    // here.
    const std::string target = appPath + "book.ebo";
    const std::string errors = AsOrdinaryUser([&] {
        TitleList titles(appPath);
        titles.Assign({"/a"});
        ScriptedDialogs dialogs;
        ScriptCommands commands(titles, dialogs, appPath, kBase);
        dialogs.saveAnswers.push_back(target);
        commands.SaveScriptAs1Click();
        // The report list is printed into a string, because a string is all that AsOrdinaryUser
        // can return from the child.
        return testing::PrintToString(dialogs.errors);
    });
    EXPECT_EQ(errors, testing::PrintToString(Entries{CannotCreate(target, EACCES)}));
    EXPECT_FALSE(testsupport::Exists(target));
    // Restored so that the temporary folder can be deleted afterwards.
    fs::permissions(appPath, fs::perms(0755));
}

// The ebook's save dialog without a script starts in the user's home
// folder, never beside the program, whether or not the program's folder may
// be written (an installed program's may not).
TEST(Scripts, TheEbooksSaveDialogStartsInTheUsersFolderWhenTheProgramsMayNotBeWritten) {
    TempDir dir;
    namespace fs = std::filesystem;
    const std::string appPath = dir / "prog/";
    const std::string data = dir / "home/data";
    fs::create_directories(dir / "home");
    fs::permissions(dir.path(), fs::perms(0755));
    fs::permissions(dir / "home", fs::perms(0777));
    // PrepareCreation is given a template in the program folder and one page as its only title.
    WriteFile(appPath + app::kTemplateName, "a template");
    WriteFile(dir / "book/page.htm", "<p>page</p>");
    // When the test is not root, AsOrdinaryUser runs the work in this process, so the setenv
    // inside it would leak; the earlier value is kept here and put back at 327.
    const char* earlierData = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> savedData =
        earlierData ? std::optional<std::string>(earlierData) : std::nullopt;
    // One pass with a writable program folder and one with a read-only one; the start folder must
    // not differ between them.
    for (const fs::perms mode : {fs::perms(0777), fs::perms(0555)}) {
        SCOPED_TRACE(static_cast<int>(mode));
        fs::permissions(appPath, mode);
        const std::string folder = AsOrdinaryUser([&] {
            ::setenv("XDG_DATA_HOME", data.c_str(), 1);
            ScriptedDialogs dialogs;
            // The ebook save dialog is cancelled; only the folder it was shown with matters.
            dialogs.saveAnswers.push_back(std::nullopt);
            app::CreationRequest request;
            request.appPath = appPath;
            request.templatePath = appPath + app::kTemplateName;
            request.titles = {dir / "book/page.htm"};
            app::PrepareCreation(request, dialogs);
            // The marker string makes a missing save dialog fail the comparison instead of
            // indexing an empty vector.
            return dialogs.saveShown.empty() ? std::string("no save dialog")
                                             : dialogs.saveShown[0].initialFolder;
        });
        if (savedData) {
            ::setenv("XDG_DATA_HOME", savedData->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
        // The home folder is looked up as the same user, because the unprivileged user's home may
        // differ from the tester's.
        EXPECT_EQ(folder, AsOrdinaryUser([] { return platform::HomeFolder(); }));
        EXPECT_NE(folder, appPath);
        fs::permissions(appPath, fs::perms(0755));
    }
}

// appPath is dir/lib/quirebind/; the installed sample is looked for under dir/share/quirebind, and
// without it the answer is scripts/tour.ebo beside the program.
TEST(Scripts, SampleScriptIsTheInstalledOneElseTheOneBesideTheProgram) {
    TempDir dir;
    const std::string appPath = dir / "lib/quirebind/";
    EXPECT_EQ(app::SampleScript(appPath), appPath + "scripts/tour.ebo");
    WriteFile(dir / "share/quirebind/tour.ebo", "");
    EXPECT_EQ(app::SampleScript(appPath), dir / "share/quirebind/tour.ebo");
}

// CaptionFor keeps the text after the last '/' or '\\' with its case unchanged. For example,
// "C:\\books\\Tour.EBO" gives "Tovas Quirebind 4 - Tour.EBO", while an empty script gives the base
// alone.
TEST(Scripts, CaptionShowsTheFileNamePartOfTheScript) {
    const struct {
        const char* script;
        const char* caption;
    } cases[] = {
        {"", "Tovas Quirebind 4"},
        {"/books/tour.ebo", "Tovas Quirebind 4 - tour.ebo"},
        {"C:\\books\\Tour.EBO", "Tovas Quirebind 4 - Tour.EBO"},
        {"tour.ebo", "Tovas Quirebind 4 - tour.ebo"},
        {"../rel/x", "Tovas Quirebind 4 - x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::CaptionFor(kBase, c.script), c.caption) << c.script;
    }
}

// The file "keep" makes "scripts" a folder, so both dialogs start there rather than in the program
// folder.
TEST_F(ScriptsTest, DialogsStartInTheScriptsFolderWithTheScriptFilter) {
    WriteFile(dir / "scripts/keep", "");
    dialogs.openAnswers.push_back(std::nullopt);
    dialogs.saveAnswers.push_back(std::nullopt);
    commands.OpenScript1Click();
    // A cancelled Save As still returns true: only a failed write counts as a failure.
    EXPECT_TRUE(commands.SaveScriptAs1Click());
    for (const auto* shown : {&dialogs.openShown, &dialogs.saveShown}) {
        ASSERT_EQ(shown->size(), 1u);
        EXPECT_EQ(shown->front().initialFolder, appPath + "scripts");
        EXPECT_EQ(shown->front().filter, "Ebook Script Files|*.ebo");
        EXPECT_EQ(shown->front().defaultExtension, "ebo");
    }
}

// The script dialogs start in the folder of the script opened or saved last;
// a folder that is gone gives the scripts folder again.
TEST_F(ScriptsTest, DialogsStartInTheFolderOfTheLastScriptUsed) {
    // Makes the scripts folder exist, so it is the fallback start folder throughout this test.
    WriteFile(dir / "scripts/keep", "");
    const std::string scripts = appPath + "scripts";
    // Shows the open dialog once, cancelled, and returns the folder it started in.
    auto nextOpenFolder = [&] {
        dialogs.openAnswers.push_back(std::nullopt);
        commands.OpenScript1Click();
        return dialogs.openShown.back().initialFolder;
    };
    EXPECT_EQ(nextOpenFolder(), scripts);

    OpenExisting(dir / "novels/book.ebo", "/a\r\n");
    // The remembered folder keeps its trailing slash.
    EXPECT_EQ(commands.LastFolder(), dir / "novels/");
    EXPECT_EQ(nextOpenFolder(), dir / "novels/");

    std::filesystem::create_directories(dir / "saved");
    dialogs.saveAnswers.push_back(dir / "saved/copy.ebo");
    ASSERT_TRUE(commands.SaveScriptAs1Click());
    // The second Save As is cancelled; it only shows where the dialog now starts.
    dialogs.saveAnswers.push_back(std::nullopt);
    commands.SaveScriptAs1Click();
    EXPECT_EQ(dialogs.saveShown.back().initialFolder, dir / "saved/");

    // A failed open and the sample leave it; a folder given back by the
    // settings file is taken as it is unless it is gone.
    dialogs.openAnswers.push_back(dir / "missing/x.ebo");
    commands.OpenScript1Click();
    WriteFile(dir / "share/tour.ebo", "/s\r\n");
    commands.OpenSample(dir / "share/tour.ebo");
    EXPECT_EQ(nextOpenFolder(), dir / "saved/");
    // A remembered folder that no longer exists gives the scripts folder again.
    commands.SetLastFolder(dir / "gone/");
    EXPECT_EQ(nextOpenFolder(), scripts);
}

// The title list is replaced by an opened script, the sample and Close
// Script; a cancelled or failed open replaces nothing.
TEST_F(ScriptsTest, ReplacingTheListIsToldOnlyWhenItHappens) {
    int replaced = 0;
    // Counts every replacement of the title list that the commands announce.
    commands.onListReplaced = [&] { ++replaced; };
    OpenExisting(dir / "one.ebo", "/a\r\n");
    EXPECT_EQ(replaced, 1);
    // A cancelled open, then an open of a missing file: neither may count.
    dialogs.openAnswers.push_back(std::nullopt);
    commands.OpenScript1Click();
    dialogs.openAnswers.push_back(dir / "missing.ebo");
    commands.OpenScript1Click();
    EXPECT_EQ(replaced, 1);
    WriteFile(dir / "tour.ebo", "/s\r\n");
    ASSERT_TRUE(commands.OpenSample(dir / "tour.ebo"));
    EXPECT_EQ(replaced, 2);
    // Close Script answered No (do not save) still empties the list and counts as a replacement.
    dialogs.confirmAnswers.push_back(false);
    commands.CloseScript1Click();
    EXPECT_EQ(replaced, 3);
    EXPECT_TRUE(titles.Empty());
    dialogs.errors.clear();
}

TEST_F(ScriptsTest, CancelledDialogsChangeNothing) {
    // Both dialogs are cancelled; the second save answer is for SaveScript1Click, which falls back
    // to Save As because no script is open.
    titles.Assign({"/a"});
    dialogs.openAnswers.push_back(std::nullopt);
    dialogs.saveAnswers.push_back(std::nullopt);
    dialogs.saveAnswers.push_back(std::nullopt);
    commands.OpenScript1Click();
    EXPECT_TRUE(commands.SaveScriptAs1Click());
    EXPECT_TRUE(commands.SaveScript1Click()); // no script open: Save As
    EXPECT_EQ(titles.Entries(), Entries{"/a"});
    EXPECT_EQ(commands.ScriptFile(), "");
    EXPECT_TRUE(captions.empty());
    EXPECT_EQ(commands.Caption(), kBase);
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(ScriptsTest, RoundTripKeepsEntriesExactlyAndCaptionFollowsSaveAs) {
    // Paths are kept byte for byte, with case and spaces, and are not sorted.
    const Entries entries{appPath + "bookbegin.htm", "/Book/Page ONE.htm", "/book/pic.GIF",
                          appPath + "bookend.htm"};
    titles.Assign(entries);
    const std::string path = dir / "tour.ebo";
    dialogs.saveAnswers.push_back(path);
    EXPECT_TRUE(commands.SaveScriptAs1Click());
    // Each entry is written followed by CRLF, including the last one.
    EXPECT_EQ(ReadFile(path), entries[0] + "\r\n" + entries[1] + "\r\n" + entries[2] + "\r\n" +
                                  entries[3] + "\r\n");
    EXPECT_EQ(commands.ScriptFile(), path);
    // Save As changes the caption once, to the new script's name.
    EXPECT_EQ(captions, Entries{kBase + " - tour.ebo"});

    titles.Assign({"/other"});
    dialogs.openAnswers.push_back(path);
    commands.OpenScript1Click();
    EXPECT_EQ(titles.Entries(), entries);

    // "&Save Script" writes to the open script and leaves the caption alone.
    titles.AppendFiles("/more", {"x.txt"});
    captions.clear();
    EXPECT_TRUE(commands.SaveScript1Click());
    EXPECT_TRUE(captions.empty());
    EXPECT_EQ(commands.Caption(), kBase + " - tour.ebo");
    // "/more/x.txt\r\n" is 11 + 2 = 13 characters, so the last 13 characters of the file must be
    // exactly the appended entry.
    EXPECT_EQ(ReadFile(path).substr(ReadFile(path).size() - 13), "/more/x.txt\r\n");
}

TEST_F(ScriptsTest, EmptyListGivesEmptyScriptThatOpensAsEmptyList) {
    // With nothing in the list, Save As writes a file of zero bytes, without even a CRLF.
    const std::string path = dir / "empty.ebo";
    dialogs.saveAnswers.push_back(path);
    EXPECT_TRUE(commands.SaveScriptAs1Click());
    EXPECT_EQ(ReadFile(path), "");
    titles.Assign({"/a"});
    dialogs.openAnswers.push_back(path);
    commands.OpenScript1Click();
    EXPECT_TRUE(titles.Empty());
    EXPECT_EQ(commands.Caption(), kBase + " - empty.ebo");
}

TEST_F(ScriptsTest, FailedOpenKeepsListScriptAndCaption) {
    OpenExisting(dir / "first.ebo", "/one\r\n");
    const std::string missing = dir / "missing.ebo";
    dialogs.openAnswers.push_back(missing);
    // Failed open of a missing file: one report, and the list, script and caption all stay.
    commands.OpenScript1Click();
    EXPECT_EQ(dialogs.errors, Entries{"Cannot open file " + missing});
    EXPECT_EQ(titles.Entries(), Entries{"/one"});
    EXPECT_EQ(commands.ScriptFile(), dir / "first.ebo");
    EXPECT_TRUE(captions.empty());
}

TEST_F(ScriptsTest, FailedSaveAsReportsAndRestoresTheEarlierScript) {
    OpenExisting(dir / "first.ebo", "/one\r\n");
    const std::string bad = Unwritable();
    dialogs.saveAnswers.push_back(bad);
    // A failed Save As returns false and does not switch to the new path; the earlier file is not
    // touched.
    EXPECT_FALSE(commands.SaveScriptAs1Click());
    EXPECT_EQ(dialogs.errors, Entries{CannotCreate(bad, ENOTDIR)});
    EXPECT_EQ(commands.ScriptFile(), dir / "first.ebo");
    EXPECT_EQ(titles.Entries(), Entries{"/one"});
    EXPECT_TRUE(captions.empty());
    EXPECT_EQ(ReadFile(dir / "first.ebo"), "/one\r\n");
}

TEST_F(ScriptsTest, FailedSaveOfOpenScriptReportsAndKeepsEverything) {
    OpenExisting(dir / "first.ebo", "/one\r\n");
    titles.AppendFiles("/two", {"b"});
    // The script's path is now taken by a folder: it cannot be replaced.
    std::remove((dir / "first.ebo").c_str());
    WriteFile(dir / "first.ebo/inside", "");
    EXPECT_FALSE(commands.SaveScript1Click());
    EXPECT_EQ(dialogs.errors, Entries{CannotCreate(dir / "first.ebo", EISDIR)});
    EXPECT_EQ(commands.ScriptFile(), dir / "first.ebo");
    EXPECT_EQ(titles.Entries(), (Entries{"/one", "/two/b"}));
}

// --- Close Script -------------------------------------------------------------

TEST_F(ScriptsTest, CloseWithoutScriptAsksWithTwoBlanksAndClearsEvenWhenSaveAsIsCancelled) {
    // No script is open, so the question is "Save " + "" + " Script?", which has two spaces.
    titles.Assign({"/a", "/b"});
    dialogs.confirmAnswers.push_back(true);
    dialogs.saveAnswers.push_back(std::nullopt);
    commands.CloseScript1Click();
    EXPECT_EQ(dialogs.questions, Entries{"Save  Script?"});
    EXPECT_EQ(dialogs.saveShown.size(), 1u);
    EXPECT_TRUE(titles.Empty());
    EXPECT_EQ(commands.ScriptFile(), "");
    // The caption is reset to the base once, even though nothing was saved.
    EXPECT_EQ(captions, Entries{kBase});
}

TEST_F(ScriptsTest, CloseAnswersNoOrYes) {
    // Each pass reopens tour.ebo with "/one\r\n" through OpenExisting, so No leaves that text and
    // Yes adds the appended entry.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        const std::string path = dir / "tour.ebo";
        OpenExisting(path, "/one\r\n");
        titles.AppendFiles("/two", {"b"});
        dialogs.confirmAnswers.push_back(yes);
        commands.CloseScript1Click();
        EXPECT_EQ(dialogs.questions.back(), "Save " + path + " Script?");
        EXPECT_EQ(ReadFile(path), yes ? "/one\r\n/two/b\r\n" : "/one\r\n");
        EXPECT_TRUE(titles.Empty());
        EXPECT_EQ(commands.ScriptFile(), "");
        EXPECT_EQ(captions, Entries{kBase});
    }
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(ScriptsTest, CloseWhoseSaveFailsKeepsListAndScript) {
    OpenExisting(dir / "dir.ebo", "/one\r\n");
    // The script's path becomes a folder, so the Yes answer's save fails; Close then leaves
    // everything as it was.
    std::remove((dir / "dir.ebo").c_str());
    WriteFile(dir / "dir.ebo/inside", "");
    dialogs.confirmAnswers.push_back(true);
    commands.CloseScript1Click();
    EXPECT_EQ(dialogs.errors, Entries{CannotCreate(dir / "dir.ebo", EISDIR)});
    EXPECT_EQ(titles.Entries(), Entries{"/one"});
    EXPECT_EQ(commands.ScriptFile(), dir / "dir.ebo");
    EXPECT_TRUE(captions.empty());
}

TEST_F(ScriptsTest, CloseWithoutScriptWhoseSaveAsFailsKeepsTheList) {
    titles.Assign({"/a"});
    // With no script, Yes leads to Save As; a path that cannot be created stops the close and
    // keeps the list.
    const std::string bad = Unwritable();
    dialogs.confirmAnswers.push_back(true);
    dialogs.saveAnswers.push_back(bad);
    commands.CloseScript1Click();
    EXPECT_EQ(dialogs.errors, Entries{CannotCreate(bad, ENOTDIR)});
    EXPECT_EQ(titles.Entries(), Entries{"/a"});
    EXPECT_EQ(commands.ScriptFile(), "");
}

// --- Closing the window -------------------------------------------------------

TEST_F(ScriptsTest, FormCloseAlwaysAsksAndClosesUnlessTheSaveFails) {
    // Empty list, no script, No: closes at once.
    dialogs.confirmAnswers.push_back(false);
    // The question is asked even with an empty list and no script; No closes at once.
    EXPECT_TRUE(commands.FormClose());
    EXPECT_EQ(dialogs.questions, Entries{"Save  Script?"});

    // Yes without a script, Save As cancelled: closes.
    dialogs.confirmAnswers.push_back(true);
    dialogs.saveAnswers.push_back(std::nullopt);
    EXPECT_TRUE(commands.FormClose());

    // Yes, Save As to a path that cannot be created: stays open.
    titles.Assign({"/a"});
    const std::string bad = Unwritable();
    dialogs.confirmAnswers.push_back(true);
    dialogs.saveAnswers.push_back(bad);
    // FormClose returns false when the save fails, which keeps the window open.
    EXPECT_FALSE(commands.FormClose());
    EXPECT_EQ(dialogs.errors, Entries{CannotCreate(bad, ENOTDIR)});
    EXPECT_EQ(titles.Entries(), Entries{"/a"});

    // Yes, Save As succeeds: closes with the file written.
    const std::string good = dir / "saved.ebo";
    dialogs.confirmAnswers.push_back(true);
    dialogs.saveAnswers.push_back(good);
    EXPECT_TRUE(commands.FormClose());
    EXPECT_EQ(ReadFile(good), "/a\r\n");
    // Four calls to FormClose, one question each.
    EXPECT_EQ(dialogs.questions.size(), 4u);
}

TEST_F(ScriptsTest, FormCloseWithOpenScriptSavesToIt) {
    const std::string path = dir / "tour.ebo";
    // The script opens empty, so after Yes the file holds only the appended entry.
    OpenExisting(path, "");
    titles.AppendFiles("/b", {"c"});
    dialogs.confirmAnswers.push_back(true);
    EXPECT_TRUE(commands.FormClose());
    EXPECT_EQ(dialogs.questions, Entries{"Save " + path + " Script?"});
    EXPECT_EQ(ReadFile(path), "/b/c\r\n");

    // The script's path becomes a folder, so the second FormClose cannot save and stays open.
    std::remove(path.c_str());
    WriteFile(path + "/inside", "");
    dialogs.confirmAnswers.push_back(true);
    EXPECT_FALSE(commands.FormClose());
    EXPECT_EQ(dialogs.errors, Entries{CannotCreate(path, EISDIR)});
}

// --- The sample book -------------------------------------------------------------

// The sample opens as a new list: a save asks for a name and leaves the
// sample as it is.
TEST_F(ScriptsTest, SampleOpensAsANewListThatASaveNamesAnew) {
    const std::string sample = dir / "share/tour.ebo";
    WriteFile(sample, "/s/welcome.htm\r\n/s/notes.txt\r\n");
    OpenExisting(dir / "first.ebo", "/one\r\n");
    // The sample fills the list but leaves no script open, and the caption returns to the base.
    EXPECT_TRUE(commands.OpenSample(sample));
    EXPECT_EQ(titles.Entries(), (Entries{"/s/welcome.htm", "/s/notes.txt"}));
    EXPECT_EQ(commands.ScriptFile(), "");
    EXPECT_EQ(captions, Entries{kBase});

    const std::string copy = dir / "mine.ebo";
    dialogs.saveAnswers.push_back(copy);
    // With no script open, Save asks for a name, so the sample file itself is never rewritten.
    EXPECT_TRUE(commands.SaveScript1Click());
    EXPECT_EQ(dialogs.saveShown.size(), 1u);
    EXPECT_EQ(ReadFile(copy), "/s/welcome.htm\r\n/s/notes.txt\r\n");
    EXPECT_EQ(ReadFile(sample), "/s/welcome.htm\r\n/s/notes.txt\r\n");

    // A sample that is not there is reported; the list stays.
    EXPECT_FALSE(commands.OpenSample(dir / "gone.ebo"));
    EXPECT_EQ(dialogs.errors, Entries{"Cannot open file " + dir / "gone.ebo"});
    EXPECT_EQ(commands.ScriptFile(), copy);
    EXPECT_EQ(titles.Entries(), (Entries{"/s/welcome.htm", "/s/notes.txt"}));
}

// The first start without a script opens the sample once; the settings file
// remembers the offer.
TEST_F(ScriptsTest, FirstStartOffersTheSampleOnceUnlessAScriptIsNamed) {
    const std::string sample = dir / "share/tour.ebo";
    WriteFile(sample, "/s/welcome.htm\r\n");
    WriteFile(dir / "mine.ebo", "/m/a.htm\r\n");
    const struct {
        const char* name;
        Entries arguments;
        std::string sample;
        bool offered;
    } cases[] = {
        {"no arguments", {}, sample, true},
        {"an argument that is no script", {dir / "notes.txt"}, sample, true},
        {"a script", {dir / "mine.ebo"}, sample, false},
        {"no sample", {}, dir / "gone.ebo", false},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        titles.Clear();
        // A separate settings file for each case (start1.ini to start4.ini), so a note left by an
        // earlier case cannot block a later one.
        const settings::TdqFormIni ini(dir / ("start" + std::to_string(++number) + ".ini"));
        const bool offered = commands.OfferSample(c.arguments, c.sample, ini);
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(titles.Entries(), c.offered ? Entries{"/s/welcome.htm"} : Entries{});
        Entries notes;
        ini.LoadStrings(app::kSampleSection, notes);
        // The note is written only when the sample was actually offered.
        EXPECT_EQ(notes, c.offered ? Entries{"Offered=1"} : Entries{});
        // The next start finds the note and offers nothing.
        titles.Clear();
        // A second start with the same settings file never offers the sample.
        EXPECT_FALSE(commands.OfferSample(c.arguments, c.sample, ini));
        EXPECT_TRUE(titles.Empty());
    }
    EXPECT_TRUE(dialogs.errors.empty());
}

// --- The command line -----------------------------------------------------------

TEST_F(ScriptsTest, FormShowOpensOnlyAFirstArgumentEndingInEbo) {
    // The ending is checked without regard to case, and only the first argument is looked at:
    // "tour.ebo.txt" and "d.ebo/tour" contain .ebo but do not end in it.
    WriteFile(dir / "TOUR.EBO", "/x/a.htm\r\n/x/b.gif\r\n");
    WriteFile(dir / "tour.txt", "/x/a.htm\r\n");
    WriteFile(dir / "tour.ebo.txt", "/x/a.htm\r\n");
    WriteFile(dir / "d.ebo/tour", "/x/a.htm\r\n");
    const struct {
        Entries arguments;
        bool opens;
    } cases[] = {
        {{dir / "TOUR.EBO"}, true},
        {{dir / "TOUR.EBO", dir / "tour.txt"}, true},
        {{}, false},
        {{dir / "tour.txt"}, false},
        {{dir / "tour.txt", dir / "TOUR.EBO"}, false},
        {{dir / "tour.ebo.txt"}, false},
        {{dir / "d.ebo/tour"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        titles.Clear();
        captions.clear();
        shownFolders.clear();
        // A new ScriptCommands for each case so that no script stays open from an earlier case;
        // the fixture's callbacks are copied so that captions and shown folders are still
        // recorded.
        ScriptCommands fresh(titles, dialogs, appPath, kBase);
        fresh.onCaptionChanged = commands.onCaptionChanged;
        fresh.onShowFolder = commands.onShowFolder;
        fresh.FormShow(c.arguments);
        if (c.opens) {
            EXPECT_EQ(titles.Entries(), (Entries{"/x/a.htm", "/x/b.gif"}));
            EXPECT_EQ(fresh.ScriptFile(), c.arguments[0]);
            // Opening a script from the command line shows the program folder once.
            EXPECT_EQ(shownFolders, Entries{appPath});
            EXPECT_EQ(captions, Entries{kBase + " - TOUR.EBO"});
        } else {
            EXPECT_TRUE(titles.Empty());
            EXPECT_EQ(fresh.ScriptFile(), "");
            EXPECT_TRUE(shownFolders.empty());
            EXPECT_TRUE(captions.empty());
            EXPECT_EQ(fresh.Caption(), kBase);
        }
    }
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(ScriptsTest, FormShowKeepsARelativeArgumentAsGiven) {
    WriteFile(dir / "rel.ebo", "/a\r\n");
    // Builds "./<last part of dir>/rel.ebo"; for example, a dir of /tmp/abc gives "./abc/rel.ebo",
    // and the parent is /tmp.
    const std::string relative = "./" + dir.path().substr(dir.path().rfind('/') + 1) + "/rel.ebo";
    const std::string parent = dir.path().substr(0, dir.path().rfind('/'));
    const std::string before = std::filesystem::current_path();
    // The relative path resolves only from the parent folder; the working folder is put back
    // before the checks so that later tests are not affected.
    std::filesystem::current_path(parent);
    commands.FormShow({relative});
    std::filesystem::current_path(before);
    // The script file is kept exactly as it was given, not made absolute.
    EXPECT_EQ(commands.ScriptFile(), relative);
    EXPECT_EQ(titles.Entries(), Entries{"/a"});
}

TEST_F(ScriptsTest, FormShowWithUnreadableScriptReportsAndOpensEmpty) {
    const std::string missing = dir / "gone.ebo";
    // A missing script is reported once; the list stays empty, and no folder or caption change is
    // announced.
    commands.FormShow({missing});
    EXPECT_EQ(dialogs.errors, Entries{"Cannot open file " + missing});
    EXPECT_TRUE(titles.Empty());
    EXPECT_EQ(commands.ScriptFile(), "");
    EXPECT_TRUE(shownFolders.empty());
    EXPECT_TRUE(captions.empty());

    // A folder given as the script cannot be read either.
    WriteFile(dir / "sub.ebo/inside", "");
    // A folder whose name ends in .ebo passes the ending check but fails to read, and is reported
    // the same way.
    commands.FormShow({dir / "sub.ebo"});
    EXPECT_EQ(dialogs.errors.back(), "Cannot open file " + dir / "sub.ebo");
    EXPECT_TRUE(titles.Empty());
}

} // namespace
