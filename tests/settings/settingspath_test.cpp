/*
 * Checks where the settings file is placed: beside the program when its folder can be written,
 * else under the user's configuration folder. The fixture pins HOME and unsets XDG_CONFIG_HOME so
 * that the user path is predictable, and each test builds real folders in a scratch directory.
 */
#include "settings/inifile.h"
#include "settings/settingspath.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Each test gets a fresh scratch folder, and its environment changes are undone when the fixture
// is destroyed.
class SettingsPathTest : public ::testing::Test {
  protected:
    TempDir dir;
    ScopedEnv home{"HOME", "/home/ann"};
    ScopedEnv config{"XDG_CONFIG_HOME", nullptr};
};

TEST_F(SettingsPathTest, BesideAProgramInAWritableFolder) {
    const struct {
        const char* program;
        const char* settings;
    } cases[] = {{"quirebind", "quirebind.ini"},
                 {"app.bin", "app.ini"},
                 {"v1.2/prog", "v1.2/prog.ini"},
                 {"a.b.c", "a.b.ini"}};
    // The folder must exist so that it counts as writable for the "v1.2/prog" case.
    std::filesystem::create_directory(dir / "v1.2");
    for (const auto& c : cases) {
        EXPECT_EQ(settings::SettingsPathFor(dir / c.program), dir / c.settings) << c.program;
    }
}

TEST_F(SettingsPathTest, UserFileWhenTheProgramsFolderCannotBeWritten) {
    // Root may write into any folder whatever its permission bits; a folder
    // that is a regular file cannot be written by anyone.
    WriteFile(dir / "file", "");
    EXPECT_EQ(settings::SettingsPathFor(dir / "file/quirebind"),
              "/home/ann/.config/quirebind/quirebind.ini");
}

TEST_F(SettingsPathTest, UserFileWhenTheFolderIsReadOnlyForOrdinaryUsers) {
    // Root ignores permission bits, so the folder would still be writable and the test would pass
    // for the wrong reason.
    if (geteuid() == 0) {
        GTEST_SKIP() << "permission bits do not stop root";
    }
    std::string bin = dir / "bin";
    std::filesystem::create_directory(bin);
    // Mode 0555 leaves read and search but clears write for everyone.
    ASSERT_EQ(chmod(bin.c_str(), 0555), 0);
    EXPECT_EQ(settings::SettingsPathFor(bin + "/quirebind"),
              "/home/ann/.config/quirebind/quirebind.ini");
    chmod(bin.c_str(), 0755);
}

TEST_F(SettingsPathTest, UserFileFollowsXdgConfigHome) {
    const struct {
        const char* value; // nullptr: unset
        const char* expected;
    } cases[] = {{"/srv/cfg", "/srv/cfg/quirebind/quirebind.ini"},
                 {"/srv/cfg/", "/srv/cfg/quirebind/quirebind.ini"},
                 {nullptr, "/home/ann/.config/quirebind/quirebind.ini"},
                 {"", "/home/ann/.config/quirebind/quirebind.ini"},
                 {"relative/cfg", "/home/ann/.config/quirebind/quirebind.ini"}};
    for (const auto& c : cases) {
        // Declared inside the loop, so each case starts from the fixture's unset value again.
        ScopedEnv set("XDG_CONFIG_HOME", c.value);
        EXPECT_EQ(settings::UserSettingsPath(), c.expected) << (c.value ? c.value : "(unset)");
    }
}

TEST_F(SettingsPathTest, FirstWriteCreatesTheUserFolder) {
    ScopedEnv set("XDG_CONFIG_HOME", (dir / "cfg").c_str());
    std::string path = settings::UserSettingsPath();
    EXPECT_EQ(path, dir / "cfg/quirebind/quirebind.ini");
    // Asking for the path creates nothing; only the first write below creates the missing folders.
    EXPECT_FALSE(std::filesystem::exists(dir / "cfg"));
    settings::WriteString(path, "BookerF", "State", "1");
    // The write adds a section header and uses CRLF line ends.
    EXPECT_EQ(ReadFile(path), "[BookerF]\r\nState=1\r\n");
}

TEST_F(SettingsPathTest, RunningProgramUsesItsOwnPath) {
    // The test programs lie in a writable build folder.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(settings::SettingsPath(), self + ".ini");
}

} // namespace
