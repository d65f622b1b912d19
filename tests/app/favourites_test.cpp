/*
 * Checks app::Favourites, the list of "name=folder" entries behind the favourites menu, against
 * dropped folders, chosen entries, removal and a save and reload through the settings file.
 * dirsDragDrop takes a folder path, takes the name from the text after the last separator and
 * appends "name=path" unless that name is refused or already taken. Items exposes the list that
 * LoadStrings fills and the tests assign directly, and ToSave gives what SaveStrings writes. A
 * change reaches a new Favourites only by saving and then loading, in that order. FavouriteLook
 * turns one entry into the text and colour of a drawn row.
 */
#include "app/favourites.h"

#include "settings/dqFormIni.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using app::Favourites;
using Entries = std::vector<std::string>;

// Each case starts from an empty list, so duplicates arise only within one case's drops. The name
// is what follows the last slash or backslash. An empty name (root, trailing separator, empty
// path) or a path with no separator adds nothing. So does a name equal, ignoring case, to one
// already listed. A name holding '=' or a line break, or starting with '[' or ';', is refused
// because it would be read as a section, a comment or two lines.
TEST(Favourites, DroppingTheFolderListAddsNameEqualsPathOnce) {
    const struct {
        const char* name;
        Entries drops;
        Entries items;
    } cases[] = {
        {"plain folder", {"/books/travel"}, {"travel=/books/travel"}},
        {"two folders in order", {"/b/zeta", "/a/alpha"}, {"zeta=/b/zeta", "alpha=/a/alpha"}},
        {"root folder", {"/"}, {}},
        {"trailing separator", {"/books/travel/"}, {}},
        {"no separator", {"travel"}, {}},
        {"empty path", {""}, {}},
        {"same folder twice", {"/books/travel", "/books/travel"}, {"travel=/books/travel"}},
        {"name taken in other case", {"/a/docs", "/b/Docs"}, {"docs=/a/docs"}},
        {"equals in the name", {"/a/x=y"}, {}},
        {"equals in the folder part", {"/a=b/c"}, {"c=/a=b/c"}},
        {"name read as a section", {"/a/[old]"}, {}},
        {"name read as a comment", {"/a/;notes"}, {}},
        {"line break in the name", {"/a/two\nlines"}, {}},
        {"a backslash also separates", {"/m/a\\b"}, {"b=/m/a\\b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Favourites favourites;
        for (const std::string& drop : c.drops) {
            favourites.dirsDragDrop(drop);
        }
        EXPECT_EQ(favourites.Items(), c.items);
    }
}

// Entries put straight into Items, as a load would leave them, count in the case-insensitive name
// test even though their folders differ and use backslashes. "travels" is still added because
// whole names are compared, not prefixes.
TEST(Favourites, LoadedEntriesTakePartInTheNameTest) {
    Favourites favourites;
    favourites.Items() = {"travel=C:\\books\\travel", "music=D:\\snd"};
    EXPECT_FALSE(favourites.dirsDragDrop("/home/me/TRAVEL"));
    EXPECT_FALSE(favourites.dirsDragDrop("/srv/Music"));
    EXPECT_TRUE(favourites.dirsDragDrop("/srv/travels"));
    EXPECT_EQ(favourites.Items(),
              (Entries{"travel=C:\\books\\travel", "music=D:\\snd", "travels=/srv/travels"}));
    // The loaded entries are left untouched: their drawn text is still the part before '='.
    EXPECT_EQ(app::FavouriteLook(favourites.Items()[0], false).text, "travel");
    EXPECT_EQ(app::FavouriteLook(favourites.Items()[1], false).text, "music");
}

// The settings file lives in a fresh temporary folder, so the first load finds no Directories
// entries and leaves the list empty.
TEST(Favourites, SurviveARestartThroughTheSettingsFile) {
    testsupport::TempDir dir;
    const settings::TdqFormIni ini(dir / "quirebind.ini");
    Favourites first;
    ini.LoadStrings("Directories", first.Items());
    EXPECT_TRUE(first.Items().empty());
    first.dirsDragDrop("/books/travel");
    first.dirsDragDrop("/snd/music");
    first.dirsDragDrop("/mix=up/docs");
    ini.SaveStrings("Directories", first.Items());

    Favourites second;
    ini.LoadStrings("Directories", second.Items());
    EXPECT_EQ(second.Items(),
              (Entries{"travel=/books/travel", "music=/snd/music", "docs=/mix=up/docs"}));
    // Index 2 returns "/mix=up/docs", so on reading back only the first '=' splits the name from
    // the folder.
    EXPECT_EQ(second.dirsClick(1), "/snd/music");
    EXPECT_EQ(second.dirsClick(2), "/mix=up/docs");
}

// A removed favourite leaves the list and, once stored, the settings file;
// one added again under the same name stays.
TEST(Favourites, RemovedEntriesLeaveTheSettingsFileToo) {
    testsupport::TempDir dir;
    const settings::TdqFormIni ini(dir / "quirebind.ini");
    Favourites first;
    for (const char* folder : {"/books/travel", "/snd/music", "/pics/cats", "/old/notes"}) {
        first.dirsDragDrop(folder);
    }
    ini.SaveStrings("Directories", first.ToSave());

    Favourites second;
    ini.LoadStrings("Directories", second.Items());
    EXPECT_FALSE(second.Remove(-1));
    EXPECT_FALSE(second.Remove(4));
    EXPECT_TRUE(second.Remove(1));
    EXPECT_TRUE(second.Remove(2)); // notes, now at 2
    EXPECT_EQ(second.Items(), (Entries{"travel=/books/travel", "cats=/pics/cats"}));
    EXPECT_TRUE(second.Remove(0));
    EXPECT_TRUE(second.dirsDragDrop("/new/travel"));
    EXPECT_EQ(second.ToSave(),
              (Entries{"cats=/pics/cats", "travel=/new/travel", "music=", "notes="}));
    ini.SaveStrings("Directories", second.ToSave());

    Favourites third;
    ini.LoadStrings("Directories", third.Items());
    EXPECT_EQ(third.Items(), (Entries{"travel=/new/travel", "cats=/pics/cats"}));
}

TEST(Favourites, ChoosingAnEntryGivesTheTextBehindTheFirstEquals) {
    Favourites favourites;
    favourites.Items() = {"travel=/books/travel", "odd=/a=b", "bare", "empty="};
    const struct {
        int index;
        std::optional<std::string> folder;
    } cases[] = {
        {-1, std::nullopt}, {0, "/books/travel"}, {1, "/a=b"},
        {2, std::nullopt},  {3, std::nullopt},    {4, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(favourites.dirsClick(c.index), c.folder) << "index " << c.index;
    }
}

TEST(Favourites, DrawnNameIsTheTextBeforeTheFirstEqualsWhiteWhenSelected) {
    const struct {
        const char* entry;
        bool selected;
        const char* text;
        app::Rgb colour;
    } cases[] = {
        {"travel=/books/travel", false, "travel", app::kBlack},
        {"travel=/books/travel", true, "travel", app::kWhite},
        {"a=b=c", false, "a", app::kBlack},
        {"=/nameless", false, "", app::kBlack},
        {"bare", false, "bare", app::kBlack},
    };
    for (const auto& c : cases) {
        const app::FavouriteLookResult look = app::FavouriteLook(c.entry, c.selected);
        EXPECT_EQ(look.text, c.text) << c.entry;
        EXPECT_EQ(look.colour, c.colour) << c.entry;
    }
}

} // namespace
