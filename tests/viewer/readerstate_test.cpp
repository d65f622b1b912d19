// Where the reader stopped: kept per book, read back, and brought onto the
// screen.

#include "book/testbook.h"
#include "viewer/readerstate.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

using book::Book;
using booktest::MakeEbook;
using booktest::Page;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using viewer::FitOnScreen;
using viewer::ReaderState;
using viewer::Rect;

namespace {

TEST(ReaderState, KeptPerBookAndReadBack) {
    TempDir dir;
    MakeEbook(dir / "a.exe", dir / "a", {{"p.htm", Page("A", "one")}}, {"p.htm"});
    MakeEbook(dir / "b.exe", dir / "b", {{"p.htm", Page("B", "two")}}, {"p.htm"});
    std::filesystem::copy_file(dir / "a.exe", dir / "copy.exe");
    std::string keyA = viewer::BookKey(*Book::Open(dir / "a.exe"));
    EXPECT_EQ(keyA.size(), 16u);
    EXPECT_NE(keyA, viewer::BookKey(*Book::Open(dir / "b.exe")));
    EXPECT_EQ(keyA, viewer::BookKey(*Book::Open(dir / "copy.exe")));

    std::string folder = dir / "state/quirebind";
    EXPECT_EQ(viewer::LoadReaderState(folder, keyA), ReaderState{});
    ReaderState state{3, Rect{10, 20, 800, 600}, 150, {"1.0.12.4", 0.375}};
    ASSERT_TRUE(viewer::SaveReaderState(folder, keyA, state));
    EXPECT_EQ(viewer::LoadReaderState(folder, keyA), state);
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    // A file folder where the state folder should be: nothing is kept.
    WriteFile(dir / "blocked", "");
    EXPECT_FALSE(viewer::SaveReaderState(dir / "blocked/quirebind", keyA, state));
}

TEST(ReaderState, TheStateFolderIsTheUsersXdgStateFolder) {
    TempDir dir;
    testsupport::ScopedEnv home("HOME", (dir / "ann").c_str());
    const struct {
        const char* state; // XDG_STATE_HOME; nullptr: unset
        std::string expected;
    } cases[] = {
        {nullptr, dir / "ann/.local/state/quirebind"},
        {"relative", dir / "ann/.local/state/quirebind"},
        {"/var/lib/states/", "/var/lib/states/quirebind"},
    };
    for (const auto& c : cases) {
        testsupport::ScopedEnv state("XDG_STATE_HOME", c.state);
        EXPECT_EQ(viewer::StateFolder(), c.expected) << (c.state ? c.state : "(unset)");
    }
    // The folders on the way are made private too.
    testsupport::ScopedEnv state("XDG_STATE_HOME", nullptr);
    ASSERT_TRUE(viewer::MakeStateFolder(viewer::StateFolder()));
    for (const std::string folder : {"ann/.local", "ann/.local/state/quirebind"}) {
        EXPECT_EQ(std::filesystem::status(dir / folder).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all)
            << folder;
    }
    EXPECT_FALSE(viewer::MakeStateFolder(""));
}

TEST(ReaderState, NonsenseInTheFileGivesTheDefaults) {
    TempDir dir;
    WriteFile(dir / "k.state", "page=0\nzoom=5000\nx=1\ny=2\nwidth=-5\nheight=9\njunk\n"
                               "page=abc\n");
    EXPECT_EQ(viewer::LoadReaderState(dir.path(), "k"), ReaderState{});
    WriteFile(dir / "k.state", "page=99999999999999999999\nx=2147483647\ny=-2147483648\n"
                               "width=2147483647\nheight=2147483647\nzoom=80\n");
    ReaderState huge = viewer::LoadReaderState(dir.path(), "k");
    EXPECT_FALSE(huge.page);
    EXPECT_EQ(huge.zoom, 80);
    ASSERT_TRUE(huge.window);
    EXPECT_EQ(huge.window->w, 1000000);
}

// The place on the page: a path of child indexes and a part of the page.
TEST(ReaderState, OnlyAWellFormedPlaceIsRead) {
    TempDir dir;
    const struct {
        const char* lines;
        viewer::Place expected;
    } cases[] = {
        {"anchor=0.3.17\nfraction=250000\n", {"0.3.17", 0.25}},
        {"anchor=1..2\nfraction=1000001\n", {"", 0}},
        {"anchor=.1\nfraction=-1\n", {"", 0}},
        {"anchor=1.2.\n", {"", 0}},
        {"anchor=1.x\n", {"", 0}},
        {"anchor=1234567\n", {"", 0}},
        {"anchor=../../etc\n", {"", 0}},
    };
    for (const auto& c : cases) {
        WriteFile(dir / "k.state", c.lines);
        EXPECT_EQ(viewer::LoadReaderState(dir.path(), "k").place, c.expected) << c.lines;
    }
    std::string longAnchor = "1";
    while (longAnchor.size() <= viewer::kMaxAnchor) {
        longAnchor += ".1";
    }
    EXPECT_FALSE(viewer::IsAnchor(longAnchor));
    // A place that cannot be kept is not written.
    ReaderState odd{0, std::nullopt, 100, {"x", 7.5}};
    ASSERT_TRUE(viewer::SaveReaderState(dir.path(), "odd", odd));
    EXPECT_EQ(viewer::LoadReaderState(dir.path(), "odd").place, (viewer::Place{"", 1}));
}

// Back and Forward find the place each page of the history was left at; a
// new visit forgets the places of the pages ahead.
TEST(PlaceHistory, KeepsThePlacesOfTheEntriesBehind) {
    viewer::PlaceHistory places;
    EXPECT_FALSE(places.At(0));
    places.Leave(0, {"1.2", 0.5});
    places.Leave(1, {"3", 0.1});
    places.Leave(2, {"4", 0.9});
    EXPECT_EQ(places.At(1), (viewer::Place{"3", 0.1}));
    places.Visited(2);
    EXPECT_FALSE(places.At(2));
    EXPECT_EQ(places.At(0), (viewer::Place{"1.2", 0.5}));
    places.Leave(0, {"7", 0});
    EXPECT_EQ(places.At(0), (viewer::Place{"7", 0}));
    EXPECT_FALSE(places.At(9));
}

// A state file is a few lines: one larger than 64 KiB is damaged and
// ignored without being read whole.
TEST(ReaderState, ALargeFileIsIgnored) {
    TempDir dir;
    const std::string lines = "page=2\nzoom=125\n";
    const struct {
        size_t size;
        bool read;
    } cases[] = {{64 * 1024, true}, {64 * 1024 + 1, false}, {8 << 20, false}};
    for (const auto& c : cases) {
        WriteFile(dir / "k.state", lines + std::string(c.size - lines.size(), '#'));
        ReaderState state = viewer::LoadReaderState(dir.path(), "k");
        EXPECT_EQ(state.page.has_value(), c.read) << c.size;
        EXPECT_EQ(state.zoom, c.read ? 125 : 100) << c.size;
    }
}

// The state is never read or written through a link: a link in the file's
// place is replaced by the file, and what it pointed to stays as it was.
TEST(ReaderState, LinksAreNotFollowed) {
    TempDir dir;
    std::string folder = dir / "state";
    WriteFile(dir / "target.txt", "page=3\n");
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(dir / "target.txt", folder + "/k.state");
    EXPECT_EQ(viewer::LoadReaderState(folder, "k"), ReaderState{});

    ReaderState state{1, std::nullopt, 110, {}};
    ASSERT_TRUE(viewer::SaveReaderState(folder, "k", state));
    EXPECT_EQ(ReadFile(dir / "target.txt"), "page=3\n");
    EXPECT_FALSE(std::filesystem::is_symlink(folder + "/k.state"));
    EXPECT_EQ(viewer::LoadReaderState(folder, "k"), state);
    // Nothing but the state file is left in the folder.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

TEST(FitOnScreen, TheWindowLiesFullyOnTheWorkArea) {
    const Rect area{0, 30, 1280, 990};
    const Rect preferred{0, 0, 900, 700};
    struct Case {
        std::optional<Rect> wanted;
        Rect fit;
    } cases[] = {
        {std::nullopt, {190, 175, 900, 700}},              // centred
        {Rect{100, 100, 800, 600}, {100, 100, 800, 600}},  // kept
        {Rect{1000, 900, 800, 600}, {480, 420, 800, 600}}, // pushed back on
        {Rect{-500, -500, 800, 600}, {0, 30, 800, 600}},
        {Rect{0, 0, 100, 50}, {0, 30, 420, 320}},                       // at least the minimum
        {Rect{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {0, 30, 1280, 990}}, // at most the area
        {Rect{INT_MIN, INT_MIN, 1, INT_MAX}, {0, 30, 420, 990}},
        {Rect{5, 5, 0, 0}, {190, 175, 900, 700}}, // no size: preferred
    };
    for (const auto& c : cases) {
        Rect fit = FitOnScreen(c.wanted, area, preferred, 420, 320);
        EXPECT_EQ(fit, c.fit) << (c.wanted ? c.wanted->x : -1);
    }
    // A screen smaller than the minimum: the window is the screen's size.
    EXPECT_EQ(FitOnScreen(std::nullopt, {0, 0, 300, 200}, preferred, 420, 320),
              (Rect{0, 0, 300, 200}));
}

TEST(Zoom, StepsStayWithinTheirRange) {
    EXPECT_EQ(viewer::ZoomIn(100), 110);
    EXPECT_EQ(viewer::ZoomOut(100), 90);
    EXPECT_EQ(viewer::ZoomIn(300), 300);
    EXPECT_EQ(viewer::ZoomOut(50), 50);
    EXPECT_EQ(viewer::ZoomIn(95), 100);
}

} // namespace
