// The lock that keeps two runs from writing one file at once.

#include "platform/filelock.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

using platform::FileLock;
using testsupport::TempDir;

namespace {

TEST(FileLock, OneHolderAtATimeAndNoLockFileLeft) {
    TempDir dir;
    std::string target = dir / "book.exe";
    {
        FileLock first(target);
        EXPECT_EQ(first.state(), FileLock::State::locked);
        EXPECT_EQ(first.LockPath(), dir / ".book.exe.lock");
        EXPECT_TRUE(testsupport::Exists(first.LockPath()));
        FileLock second(target);
        EXPECT_EQ(second.state(), FileLock::State::busy);
        // Another target is not held.
        EXPECT_EQ(FileLock(dir / "other.exe").state(), FileLock::State::locked);

        FileLock moved(std::move(first));
        EXPECT_EQ(FileLock(target).state(), FileLock::State::busy);
    }
    EXPECT_EQ(testsupport::FolderNames(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(FileLock(target).state(), FileLock::State::locked);

    // A folder that does not exist has no room for a lock file.
    EXPECT_EQ(FileLock(dir / "missing/book.exe").state(), FileLock::State::unavailable);
}

} // namespace
