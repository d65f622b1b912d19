// The undo and redo steps of the title list, run over every operation that
// changes it, and the title list's state, moves and page titles they rely on.
#include "app/undohistory.h"

#include "app/titlelist.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using app::TitleList;
using app::TitleListState;
using app::UndoHistory;
using Entries = std::vector<std::string>;

// The same application folder and marker paths as the title list tests, so inserted markers
// compare equal to these.
const std::string kApp = "/opt/qb/";
const std::string kBegin = kApp + "bookbegin.htm";
const std::string kEnd = kApp + "bookend.htm";

// Assign clears the selection and the focus, so both are set only after it; the default itemIndex
// of -1 leaves no focus.
TitleList ListOf(const Entries& entries, const std::vector<int>& selected = {},
                 int itemIndex = -1) {
    TitleList list(kApp);
    list.Assign(entries);
    for (int i : selected) {
        list.SetSelected(i, true);
    }
    list.SetItemIndex(itemIndex);
    return list;
}

// One edit of the window, as its command runs it on the list.
struct EditCase {
    const char* name;
    Entries before;
    std::vector<int> selected;
    int itemIndex;
    std::function<void(TitleList&)> edit;
    Entries after;
};

// Every change of the title list is one step: undo gives back the entries,
// the selection and the focus entry as they were; redo the state after.
TEST(UndoHistory, EveryEditIsOneStepThatUndoAndRedoWalk) {
    // One case for each command that changes the list, each with a selection and focus to restore,
    // including one that empties it.
    const EditCase cases[] = {
        {"files added",
         {"/a"},
         {0},
         0,
         [](TitleList& l) {
             l.AppendFiles("/f", {"x.htm", "y.gif"});
         },
         {"/a", "/f/x.htm", "/f/y.gif"}},
        {"selected titles deleted",
         {"/a", "/b", "/c", "/d"},
         {1, 3},
         3,
         [](TitleList& l) { l.RemoveSelected(); },
         {"/a", "/c"}},
        {"title moved down",
         {"/a", "/b", "/c"},
         {},
         0,
         [](TitleList& l) { l.MoveAndSelect(l.ItemIndex(), 2); },
         {"/b", "/c", "/a"}},
        {"title moved up by drop",
         {"/a", "/b", "/c"},
         {2},
         2,
         [](TitleList& l) { l.MoveEntry(l.ItemIndex(), 0); },
         {"/c", "/a", "/b"}},
        {"begin marker",
         {"/a", "/b"},
         {},
         1,
         [](TitleList& l) { l.InsertBookBegin(l.ItemIndex()); },
         {"/a", kBegin, "/b"}},
        {"end marker",
         {"/a", "/b"},
         {},
         -1,
         [](TitleList& l) { l.InsertBookEnd(l.ItemIndex()); },
         {"/a", "/b", kEnd}},
        {"everything deleted",
         {"/a", "/b"},
         {0, 1},
         1,
         [](TitleList& l) { l.RemoveSelected(); },
         {}},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        TitleList list = ListOf(c.before, c.selected, c.itemIndex);
        // The snapshot is taken before Edit so undo can be checked against it as a whole: entries,
        // selection and focus compared with ==.
        const TitleListState before = list.State();
        UndoHistory history;
        // Edit runs the callable between snapshots of the same list it is given, and returns true
        // only when it recorded a step.
        ASSERT_TRUE(history.Edit(list, [&] { c.edit(list); }));
        EXPECT_EQ(list.Entries(), c.after);
        const TitleListState after = list.State();

        ASSERT_TRUE(history.CanUndo());
        EXPECT_FALSE(history.CanRedo());
        // Undo brings back the whole state at once: in "selected titles deleted", the four
        // entries, flags at 1 and 3 and focus 3.
        ASSERT_TRUE(history.Undo(list));
        EXPECT_EQ(list.State(), before);
        EXPECT_FALSE(history.CanUndo());
        // With no step left, Undo returns false and leaves the list untouched.
        EXPECT_FALSE(history.Undo(list));
        EXPECT_EQ(list.State(), before);

        ASSERT_TRUE(history.Redo(list));
        EXPECT_EQ(list.State(), after);
        // Redoing the only step empties the redo side and makes it undoable again.
        EXPECT_FALSE(history.Redo(list));
        EXPECT_TRUE(history.CanUndo());
    }
}

// An edit that leaves the entries as they were is no step, and keeps the
// redo steps; a real edit after an undo drops them.
TEST(UndoHistory, OnlyChangesAreStepsAndANewChangeDropsTheRedoSteps) {
    // Focus on "/a", nothing selected, and the begin marker already present at index 1.
    TitleList list = ListOf({"/a", kBegin, "/b"}, {}, 0);
    UndoHistory history;
    // Each of these leaves the entries as they were; the last changes the selection alone, and
    // that is not counted as a step even though the selection is part of the state.
    const std::function<void(TitleList&)> noChanges[] = {
        [](TitleList& l) { l.InsertBookBegin(0); },   // already present
        [](TitleList& l) { l.MoveEntry(0, 0); },      // onto itself
        [](TitleList& l) { l.MoveAndSelect(-1, 1); }, // no focus entry
        [](TitleList& l) { l.RemoveSelected(); },     // nothing selected
        [](TitleList& l) { l.AppendFiles("/f", {}); },
        [](TitleList& l) { l.SetSelected(2, true); }, // selection alone
    };
    for (const auto& edit : noChanges) {
        EXPECT_FALSE(history.Edit(list, [&] { edit(list); }));
    }
    EXPECT_FALSE(history.CanUndo());

    ASSERT_TRUE(history.Edit(list, [&] { list.AppendFiles("/f", {"1"}); }));
    ASSERT_TRUE(history.Edit(list, [&] { list.AppendFiles("/f", {"2"}); }));
    ASSERT_TRUE(history.Undo(list));
    EXPECT_EQ(history.RedoSteps(), 1u);
    // The marker is already present, so this is no step, and the one redo step survives.
    EXPECT_FALSE(history.Edit(list, [&] { list.InsertBookBegin(1); }));
    EXPECT_EQ(history.RedoSteps(), 1u);
    // A real edit drops the redo step, so "/f/2" is gone for good and "/f/3" follows "/f/1".
    ASSERT_TRUE(history.Edit(list, [&] { list.AppendFiles("/f", {"3"}); }));
    EXPECT_FALSE(history.CanRedo());
    EXPECT_EQ(list.Entries(), (Entries{"/a", kBegin, "/b", "/f/1", "/f/3"}));

    // Undo walks back step by step to the first list.
    ASSERT_TRUE(history.Undo(list));
    EXPECT_EQ(list.Entries(), (Entries{"/a", kBegin, "/b", "/f/1"}));
    ASSERT_TRUE(history.Undo(list));
    EXPECT_EQ(list.Entries(), (Entries{"/a", kBegin, "/b"}));
    EXPECT_FALSE(history.Undo(list));
}

TEST(UndoHistory, KeepsTheNewestStepsUpToItsDepthAndClearForgetsAll) {
    TitleList list = ListOf({});
    // A depth of 3 keeps only the newest three steps: of five appends, only those adding "3", "4"
    // and "5" can be undone.
    UndoHistory history(3);
    for (const char* name : {"1", "2", "3", "4", "5"}) {
        // Edit's result is not checked; every append here changes the entries.
        history.Edit(list, [&] { list.AppendFiles("/f", {name}); });
    }
    EXPECT_EQ(history.UndoSteps(), 3u);
    // Undo returns false once no step is left, which ends the loop.
    while (history.Undo(list)) {
    }
    // The steps adding "1" and "2" were dropped, so undoing everything stops at two entries, not
    // an empty list.
    EXPECT_EQ(list.Entries(), (Entries{"/f/1", "/f/2"}));
    EXPECT_EQ(history.RedoSteps(), 3u);

    // Clear drops the undo and redo steps alike but leaves the list as it stands.
    history.Clear();
    EXPECT_FALSE(history.CanUndo());
    EXPECT_FALSE(history.CanRedo());
    EXPECT_FALSE(history.Redo(list));
    EXPECT_EQ(list.Entries(), (Entries{"/f/1", "/f/2"}));
}

// --- What the steps rely on ---------------------------------------------------

TEST(TitleList, MoveAndSelectLeavesTheMovedEntrySelectedWithTheFocus) {
    // When the entry moves, it ends selected and focused at its new index, and the other flags
    // move with their entries: in "up to the top", "/a" keeps its flag at index 1. When nothing
    // moves, the list, flags and focus all stay, and the call returns false.
    const struct {
        const char* name;
        int from;
        int to;
        bool moved;
        Entries after;
        std::vector<bool> flags;
        int itemIndex;
    } cases[] = {
        {"down one", 1, 2, true, {"/a", "/c", "/b", "/d"}, {true, false, true, false}, 2},
        {"up to the top", 3, 0, true, {"/d", "/a", "/b", "/c"}, {true, true, false, false}, 0},
        {"onto itself", 1, 1, false, {"/a", "/b", "/c", "/d"}, {true, false, false, false}, 1},
        {"past the end", 3, 4, false, {"/a", "/b", "/c", "/d"}, {true, false, false, false}, 3},
        {"no focus entry", -1, 2, false, {"/a", "/b", "/c", "/d"}, {true, false, false, false}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // "/a" selected, the focus on the entry that moves.
        TitleList list = ListOf({"/a", "/b", "/c", "/d"}, {0}, c.from);
        EXPECT_EQ(list.MoveAndSelect(c.from, c.to), c.moved);
        EXPECT_EQ(list.Entries(), c.after);
        std::vector<bool> flags;
        for (int i = 0; i < list.Count(); ++i) {
            flags.push_back(list.Selected(i));
        }
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(list.ItemIndex(), c.itemIndex);
    }
}

// The gap is counted in the list before the move: moving up it is the target (before it), moving
// down it is the target plus one (after it). No move gives -1, and on four entries target 4 lies
// outside the list.
TEST(TitleList, InsertionGapIsWhereTheDroppedTitleLands) {
    const struct {
        int from;
        int target;
        int gap;
    } cases[] = {
        {3, 1, 1},   // up: before the target
        {0, 2, 3},   // down: after the target
        {0, 3, 4},   // down onto the last: below it
        {2, 2, -1},  // onto itself
        {1, -1, -1}, // no target
        {-1, 2, -1}, // no focus entry
        {1, 4, -1},  // below the list
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " onto " << c.target);
        EXPECT_EQ(app::InsertionGap(c.from, c.target, 4), c.gap);
        TitleList list = ListOf({"/a", "/b", "/c", "/d"}, {}, c.from);
        const Entries before = list.Entries();
        list.MoveEntry(c.from, c.target);
        if (c.gap >= 0) {
            // The moved entry stands at the gap, counted in the list before.
            const int landed = c.gap > c.from ? c.gap - 1 : c.gap;
            EXPECT_EQ(list.Entry(landed), before[c.from]);
        } else {
            EXPECT_EQ(list.Entries(), before);
        }
    }
}

TEST(TitleList, PageTitlesComeFromTheHtmlHeadOfTheFile) {
    testsupport::TempDir dir;
    const std::string latin = std::string("<title>Caf\xe9 &amp; more</title>");
    const std::string farTitle = std::string(20000, ' ') + "<title>too far</title>";
    testsupport::WriteFile(dir / "a.htm", "<html><head><title> The  Garden </title></head>");
    testsupport::WriteFile(dir / "b.html", latin);
    testsupport::WriteFile(dir / "c.htm", "<p>no title</p>");
    testsupport::WriteFile(dir / "d.txt", "<title>text</title>");
    testsupport::WriteFile(dir / "e.htm", farTitle);
    const struct {
        std::string path;
        std::string title;
    } cases[] = {
        {dir / "a.htm", "The Garden"},
        {dir / "b.html", "Caf\xc3\xa9 & more"},
        {dir / "c.htm", ""},
        {dir / "d.txt", ""},
        {dir / "e.htm", ""},
        {dir / "gone.htm", ""},
        {dir.path(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(app::PageTitleOf(c.path), c.title);
    }
    // The file-name part, two spaces, an em dash (UTF-8 e2 80 94), two spaces and the title; with
    // an empty title only the file name is shown, and markers show "Begin" or "End" whatever title
    // is passed.
    EXPECT_EQ(app::EntryWithTitle(dir / "a.htm", "The Garden"), "a.htm  \xe2\x80\x94  The Garden");
    EXPECT_EQ(app::EntryWithTitle("/x/pic.gif", ""), "pic.gif");
    EXPECT_EQ(app::EntryWithTitle(kBegin, "Welcome"), "Begin");
    EXPECT_EQ(app::EntryWithTitle(kEnd, ""), "End");
}

} // namespace
