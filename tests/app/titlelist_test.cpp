/*
 * Exercises TitleList, an ordered list of entry strings that keeps a selected flag for each entry
 * and a focus index (ItemIndex, -1 for none), through marker insertion, moves, removal, appending
 * and Assign, together with EntryLook, which picks an entry's shown text, weight and colour. Every
 * list is built by ListOf over the fixed application folder kApp; Assign leaves each entry
 * unselected with no focus, so every test starts from the same state. Flags reads the selection
 * back as one vector, so a whole outcome is checked in a single expectation. The marker cases run
 * as a parameterized suite named after each case.
 */
#include "app/titlelist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using app::EntryLook;
using app::Rgb;
using app::TitleList;
using Entries = std::vector<std::string>;

// kApp ends in a slash, so the marker paths are plain concatenations, and these exact strings are
// what the list inserts.
const std::string kApp = "/opt/qb/";
const std::string kBegin = kApp + "bookbegin.htm";
const std::string kEnd = kApp + "bookend.htm";

TitleList ListOf(const Entries& entries) {
    TitleList list(kApp);
    list.Assign(entries);
    return list;
}

// Reads Selected for each index from 0 to Count() - 1, in list order.
std::vector<bool> Flags(const TitleList& list) {
    std::vector<bool> flags;
    for (int i = 0; i < list.Count(); ++i) {
        flags.push_back(list.Selected(i));
    }
    return flags;
}

// --- Markers --------------------------------------------------------------

enum class Marker { kBegin, kEnd };

struct MarkerCase {
    const char* name;
    Entries before;
    Marker marker;
    // The focus index handed to the insert call, where -1 means no focus.
    int itemIndex;
    Entries after;
};

class MarkerTest : public testing::TestWithParam<MarkerCase> {};

// As the cases show, a marker goes before the entry at itemIndex, or first for begin and last for
// end when the index is -1 or outside the list. Nothing is inserted when that marker is already
// present, compared ignoring case but only at kApp: "/OPT/Qb/BOOKBEGIN.htm" counts, while
// "/old/bookbegin.htm" does not.
TEST_P(MarkerTest, PlacesMarkerOnlyWhenNotPresent) {
    const MarkerCase& c = GetParam();
    TitleList list = ListOf(c.before);
    if (c.marker == Marker::kBegin) {
        list.InsertBookBegin(c.itemIndex);
    } else {
        list.InsertBookEnd(c.itemIndex);
    }
    EXPECT_EQ(list.Entries(), c.after);
    // Every flag is false afterwards, the inserted marker's included.
    EXPECT_EQ(Flags(list), std::vector<bool>(c.after.size(), false));
}

// The lambda turns each case's name into the test name, which gtest requires to be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    TitleList, MarkerTest,
    testing::Values(
        MarkerCase{"BeginOnEmptyList", {}, Marker::kBegin, -1, {kBegin}},
        MarkerCase{"EndOnEmptyList", {}, Marker::kEnd, -1, {kEnd}},
        MarkerCase{"BeginWithoutItemIndexGoesFirst",
                   {"/a", "/b"},
                   Marker::kBegin,
                   -1,
                   {kBegin, "/a", "/b"}},
        MarkerCase{
            "EndWithoutItemIndexGoesLast", {"/a", "/b"}, Marker::kEnd, -1, {"/a", "/b", kEnd}},
        MarkerCase{"BeginBeforeFocusEntry",
                   {"/a", "/b", "/c"},
                   Marker::kBegin,
                   2,
                   {"/a", "/b", kBegin, "/c"}},
        MarkerCase{
            "EndBeforeFocusEntry", {"/a", "/b", "/c"}, Marker::kEnd, 1, {"/a", kEnd, "/b", "/c"}},
        MarkerCase{
            "EndWithFocusOnLoneBeginGoesBeforeIt", {kBegin}, Marker::kEnd, 0, {kEnd, kBegin}},
        MarkerCase{"SecondBeginInOtherCaseChangesNothing",
                   {"/a", "/OPT/Qb/BOOKBEGIN.htm"},
                   Marker::kBegin,
                   0,
                   {"/a", "/OPT/Qb/BOOKBEGIN.htm"}},
        MarkerCase{"SecondEndInOtherCaseChangesNothing",
                   {"/Opt/QB/BookEnd.HTM", "/a"},
                   Marker::kEnd,
                   -1,
                   {"/Opt/QB/BookEnd.HTM", "/a"}},
        MarkerCase{"CapitalBookBeginPassesPresenceTest",
                   {"/opt/qb/BookBegin.htm"},
                   Marker::kBegin,
                   -1,
                   {"/opt/qb/BookBegin.htm"}},
        MarkerCase{"BeginFromOtherFolderIsNotPresent",
                   {"/old/bookbegin.htm", "/a"},
                   Marker::kBegin,
                   -1,
                   {kBegin, "/old/bookbegin.htm", "/a"}},
        MarkerCase{"EndFromOtherFolderIsNotPresent",
                   {"/a", "C:\\old\\bookend.htm"},
                   Marker::kEnd,
                   -1,
                   {"/a", "C:\\old\\bookend.htm", kEnd}},
        MarkerCase{"BeginDoesNotBlockEnd", {kBegin}, Marker::kEnd, -1, {kBegin, kEnd}},
        MarkerCase{"EndDoesNotBlockBegin", {kEnd}, Marker::kBegin, -1, {kBegin, kEnd}},
        MarkerCase{"ItemIndexOutsideListCountsAsNone", {"/a"}, Marker::kEnd, 5, {"/a", kEnd}}),
    [](const testing::TestParamInfo<MarkerCase>& info) { return std::string(info.param.name); });

// Inserting at 1 shifts the flags of "/b" and "/c" with their entries: flags true at 0 and 2
// become true at 0 and 3, and the new marker is false.
TEST(TitleList, InsertedMarkerIsUnselectedAndOthersKeepTheirFlags) {
    TitleList list = ListOf({"/a", "/b", "/c"});
    list.SetSelected(0, true);
    list.SetSelected(2, true);
    list.InsertBookBegin(1);
    EXPECT_EQ(list.Entries(), (Entries{"/a", kBegin, "/b", "/c"}));
    EXPECT_EQ(Flags(list), (std::vector<bool>{true, false, false, true}));
}

// --- Presentation -----------------------------------------------------------

struct LookCase {
    const char* entry;
    bool selected;
    const char* text; // nullptr: the whole entry
    bool bold;
    Rgb colour;
};

// A file name of bookbegin.htm or bookend.htm, in any case, after either separator or standing
// alone and in any folder, shows as "Begin" or "End" in bold green or red; unlike the insertion
// check, the folder does not matter here. Every other entry shows whole, not bold, coloured by the
// extension of its last path part: pictures fuchsia, sounds navy, anything else black, so
// "/pics.gif/README" and "archive.gif.txt" are black. Selection turns any entry white and keeps
// its text and weight.
TEST(EntryLook, FollowsTheFileNamePartAndTheExtension) {
    const LookCase cases[] = {
        {"/opt/qb/bookbegin.htm", false, "Begin", true, app::kGreen},
        {"/opt/qb/bookend.htm", false, "End", true, app::kRed},
        {"/elsewhere/bookbegin.htm", false, "Begin", true, app::kGreen},
        {"C:\\tools\\bookend.htm", false, "End", true, app::kRed},
        {"bookbegin.htm", false, "Begin", true, app::kGreen},
        // The marker rule of the book: any case, either separator.
        {"/opt/qb/BookBegin.htm", false, "Begin", true, app::kGreen},
        {"C:\\Tools\\BOOKEND.HTM", false, "End", true, app::kRed},
        {"/opt/qb/bookend.html", false, nullptr, false, app::kBlack},
        {"/opt/qb/mybookbegin.htm", false, nullptr, false, app::kBlack},
        {"/book/TITLE.GIF", false, nullptr, false, app::kFuchsia},
        {"/book/photo.jpg", false, nullptr, false, app::kFuchsia},
        {"/book/map.Bmp", false, nullptr, false, app::kFuchsia},
        // Every kind of picture and sound that the book knows.
        {"/book/photo.jpeg", false, nullptr, false, app::kFuchsia},
        {"/book/icon.PNG", false, nullptr, false, app::kFuchsia},
        {"/book/tune.midi", false, nullptr, false, app::kNavy},
        {"/book/page.html", false, nullptr, false, app::kBlack},
        {"/book/page.htm", false, nullptr, false, app::kBlack},
        {"/book/song.mp3", false, nullptr, false, app::kNavy},
        {"/book/bell.WAV", false, nullptr, false, app::kNavy},
        {"/book/tune.mid", false, nullptr, false, app::kNavy},
        {"/book/README", false, nullptr, false, app::kBlack},
        {"/pics.gif/README", false, nullptr, false, app::kBlack},
        {"/book/archive.gif.txt", false, nullptr, false, app::kBlack},
        {"", false, nullptr, false, app::kBlack},
        {"/opt/qb/bookbegin.htm", true, "Begin", true, app::kWhite},
        {"/opt/qb/bookend.htm", true, "End", true, app::kWhite},
        {"/book/TITLE.GIF", true, nullptr, false, app::kWhite},
        {"/book/song.mp3", true, nullptr, false, app::kWhite},
        {"/book/page.html", true, nullptr, false, app::kWhite},
    };
    for (const LookCase& c : cases) {
        // The same entry appears both selected and unselected, so the trace names both.
        SCOPED_TRACE(std::string(c.entry) + (c.selected ? " (selected)" : ""));
        const app::EntryLookResult look = EntryLook(c.entry, c.selected);
        // A null text means the whole entry string is expected.
        EXPECT_EQ(look.text, c.text ? c.text : c.entry);
        EXPECT_EQ(look.bold, c.bold);
        EXPECT_EQ(look.colour, c.colour);
    }
}

// --- Moving -------------------------------------------------------------------

struct MoveCase {
    const char* name;
    int from;
    int to;
    Entries after;
};

// The entry at from ends at index to: for "down", removing "/a" leaves b c d, and inserting at 2
// gives b c a d. A from of -1, a to of -1 or past the last index, or a from equal to to leaves the
// list as it was.
TEST(TitleList, MoveEntryPutsTheEntryAtTheTarget) {
    const MoveCase cases[] = {
        {"up", 3, 1, {"/a", "/d", "/b", "/c"}},
        {"down", 0, 2, {"/b", "/c", "/a", "/d"}},
        {"down to last", 1, 3, {"/a", "/c", "/d", "/b"}},
        {"up to first", 2, 0, {"/c", "/a", "/b", "/d"}},
        {"onto itself", 1, 1, {"/a", "/b", "/c", "/d"}},
        {"no target", 1, -1, {"/a", "/b", "/c", "/d"}},
        {"below the last entry", 1, 4, {"/a", "/b", "/c", "/d"}},
        {"no item index", -1, 2, {"/a", "/b", "/c", "/d"}},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        TitleList list = ListOf({"/a", "/b", "/c", "/d"});
        list.MoveEntry(c.from, c.to);
        EXPECT_EQ(list.Entries(), c.after);
    }
}

// Only the entry at from moves, although three are selected, and it loses its selection: "/b"
// lands at 4 unselected, "/a" and "/c" keep their flags, and the focus follows "/b" to 4.
TEST(TitleList, MoveEntryMovesOnlyTheFocusEntryAndUnselectsIt) {
    TitleList list = ListOf({"/a", "/b", "/c", "/d", "/e"});
    for (int i : {0, 1, 2}) {
        list.SetSelected(i, true);
    }
    list.SetItemIndex(1);
    list.MoveEntry(list.ItemIndex(), 4);
    EXPECT_EQ(list.Entries(), (Entries{"/a", "/c", "/d", "/e", "/b"}));
    EXPECT_EQ(Flags(list), (std::vector<bool>{true, true, false, false, false}));
    EXPECT_EQ(list.ItemIndex(), 4);
}

// --- Removing -----------------------------------------------------------------

TEST(TitleList, RemoveSelectedDeletesEverySelectedEntryInOrder) {
    const struct {
        std::vector<int> selected;
        Entries after;
    } cases[] = {
        {{0, 2, 4}, {"/b", "/d"}},
        {{1, 3}, {"/a", "/c", "/e"}},
        {{0, 1}, {"/c", "/d", "/e"}},
        {{4}, {"/a", "/b", "/c", "/d"}},
        {{}, {"/a", "/b", "/c", "/d", "/e"}},
        {{0, 1, 2, 3, 4}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.selected));
        TitleList list = ListOf({"/a", "/b", "/c", "/d", "/e"});
        for (int i : c.selected) {
            list.SetSelected(i, true);
        }
        list.RemoveSelected();
        EXPECT_EQ(list.Entries(), c.after);
        EXPECT_FALSE(list.AnySelected());
    }
}

// The focus follows its entry: the front marker moves "/b" from 1 to 2. Removing the focused "/b"
// passes the focus to "/c", now at the same index 2; removing "/c", the last entry of [begin, /a,
// /c], passes it back to "/a". Clear resets it to -1.
TEST(TitleList, FocusFollowsItsEntryAndPassesOnWhenDeleted) {
    TitleList list = ListOf({"/a", "/b", "/c"});
    list.SetItemIndex(1);
    list.InsertBookBegin(-1);
    EXPECT_EQ(list.Entry(list.ItemIndex()), "/b");
    list.SetSelected(2, true);
    list.RemoveSelected();
    EXPECT_EQ(list.Entry(list.ItemIndex()), "/c");
    list.SetSelected(2, true);
    list.RemoveSelected();
    EXPECT_EQ(list.Entry(list.ItemIndex()), "/a");
    list.Clear();
    EXPECT_EQ(list.ItemIndex(), -1);
}

// --- Appending ----------------------------------------------------------------

TEST(TitleList, AppendFilesJoinsFolderAndNamesWithoutLookupOrNormalising) {
    // Each name is joined to the folder with one slash: nothing is looked up, duplicates are kept,
    // and a trailing slash is not collapsed, giving "/data//c.txt" and "//root.txt". New entries
    // are unselected, and the old entry keeps its flag.
    TitleList list = ListOf({"/x/old.txt"});
    list.SetSelected(0, true);
    list.AppendFiles("/data/Book", {"b.htm", "A.GIF"});
    list.AppendFiles("/data/Book", {"b.htm"});
    list.AppendFiles("/data/", {"c.txt"});
    list.AppendFiles("/", {"root.txt"});
    EXPECT_EQ(list.Entries(), (Entries{"/x/old.txt", "/data/Book/b.htm", "/data/Book/A.GIF",
                                       "/data/Book/b.htm", "/data//c.txt", "//root.txt"}));
    EXPECT_EQ(Flags(list), (std::vector<bool>{true, false, false, false, false, false}));
}

// Assign replaces every entry (an empty string is kept as an entry) and clears both the selection
// and the focus; SetItemIndex(3) on three entries is out of range and leaves the focus at -1.
TEST(TitleList, AssignReplacesEntriesUnselectedWithoutFocus) {
    TitleList list = ListOf({"/a", "/b"});
    list.SetSelected(1, true);
    list.SetItemIndex(1);
    list.Assign({"", "/c", "/d"});
    EXPECT_EQ(list.Entries(), (Entries{"", "/c", "/d"}));
    EXPECT_EQ(Flags(list), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(list.ItemIndex(), -1);
    list.SetItemIndex(3);
    EXPECT_EQ(list.ItemIndex(), -1);
}

} // namespace
