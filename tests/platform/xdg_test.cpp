/*
 * Checks the XDG base-folder lookups in a controlled environment. The fixture sets HOME to a fixed
 * absolute folder and unsets each XDG variable, and single tests override one variable at a time
 * with ScopedEnv. The expected results show three rules. A variable counts only when it is
 * absolute. The config, state, data and cache folders fall back below the home folder, while the
 * runtime folder has no fallback. An unusable HOME gives way to the password database entry.
 */
#include "platform/xdg.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <string>
#include <unistd.h>

using namespace platform;
using testsupport::ScopedEnv;

namespace {

// The home folder of this process's user in the password database.
std::string PasswordHome() {
    // Anything but an absolute pw_dir yields an empty string, which is what HomeFolder is expected
    // to return when no home can be found.
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/'
               ? std::string(entry->pw_dir)
               : std::string();
}

// The members set HOME and unset the XDG variables before each test body runs, so results do not
// depend on the environment the tests were started in.
class XdgTest : public ::testing::Test {
  protected:
    ScopedEnv home{"HOME", "/home/ann"};
    ScopedEnv config{"XDG_CONFIG_HOME", nullptr};
    ScopedEnv state{"XDG_STATE_HOME", nullptr};
    ScopedEnv data{"XDG_DATA_HOME", nullptr};
    ScopedEnv cache{"XDG_CACHE_HOME", nullptr};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", nullptr};
};

TEST_F(XdgTest, BaseFoldersFallBackBelowTheHomeFolder) {
    EXPECT_EQ(HomeFolder(), "/home/ann");
    EXPECT_EQ(HomeFolder(".fonts"), "/home/ann/.fonts");
    EXPECT_EQ(ConfigHome("quirebind"), "/home/ann/.config/quirebind");
    EXPECT_EQ(StateHome("quirebind"), "/home/ann/.local/state/quirebind");
    EXPECT_EQ(DataHome("fonts"), "/home/ann/.local/share/fonts");
    EXPECT_EQ(CacheHome(), "/home/ann/.cache");
    // The runtime folder has no fallback.
    EXPECT_EQ(RuntimeHome("folivue"), "");
}

// Trailing slashes of the variable are dropped: '/srv/cfg//' joins with a single slash, and '/'
// gives '/name' rather than '//name'. Called without a name, the lookup gives the folder itself
// without a trailing slash.
TEST_F(XdgTest, OnlyAbsoluteVariablesCount) {
    const struct {
        const char* value; // nullptr: unset
        const char* expected;
    } cases[] = {
        {"/srv/cfg", "/srv/cfg/quirebind"},
        {"/srv/cfg//", "/srv/cfg/quirebind"},
        {"/", "/quirebind"},
        {nullptr, "/home/ann/.config/quirebind"},
        {"", "/home/ann/.config/quirebind"},
        {"relative/cfg", "/home/ann/.config/quirebind"},
        {"~/cfg", "/home/ann/.config/quirebind"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        ScopedEnv set("XDG_CONFIG_HOME", c.value);
        EXPECT_EQ(ConfigHome("quirebind"), c.expected);
    }
    ScopedEnv set("XDG_CONFIG_HOME", "/srv/cfg/");
    EXPECT_EQ(ConfigHome(), "/srv/cfg");
    ScopedEnv runtimeSet("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(RuntimeHome("folivue"), "/run/user/1000/folivue");
    // The newer ScopedEnv takes effect over the earlier one. A relative runtime variable is
    // ignored, and with no fallback the result is empty.
    ScopedEnv relativeRuntime("XDG_RUNTIME_DIR", "run");
    EXPECT_EQ(RuntimeHome("folivue"), "");
}

// The expected home is whatever this machine's password entry holds, so the test passes whether or
// not one exists. A home of '/' is joined without doubling the slash.
TEST_F(XdgTest, WithoutAUsableHomeVariableThePasswordDatabaseSays) {
    const std::string fromDatabase = PasswordHome();
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/home"}) {
        SCOPED_TRACE(value != nullptr ? value : "(unset)");
        ScopedEnv set("HOME", value);
        EXPECT_EQ(HomeFolder(), fromDatabase);
        if (fromDatabase.empty()) {
            // No home at all: no folder below it either.
            EXPECT_EQ(StateHome("quirebind"), "");
        } else {
            EXPECT_EQ(StateHome("quirebind"),
                      (fromDatabase == "/" ? "" : fromDatabase) + "/.local/state/quirebind");
        }
        // A variable of its own still counts without a home.
        ScopedEnv state("XDG_STATE_HOME", "/var/state");
        EXPECT_EQ(StateHome("quirebind"), "/var/state/quirebind");
    }
}

} // namespace
