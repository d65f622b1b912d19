/*
 * Checks TdqFormIni, which keeps a window's placement and named string lists in an ini file,
 * together with ReadIniInteger, which parses the placement values. FakeWindow records each setter
 * call, so tests can see which values were applied and in what order. The fixture gives each test
 * a fresh folder, an ini path inside it, and a TdqFormIni bound to that path. The cases fix four
 * rules: loading never creates the file, saving edits only the keys it owns, every other line and
 * line-end style is kept, and refused writes raise platform::Error.
 */
#include "platform/errors.h"
#include "settings/dqFormIni.h"
#include "settings/inifile.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <climits>

using settings::TdqFormIni;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// ---------------------------------------------------------------- numbers

struct NumberCase {
    const char* text;
    int expected; // with the default 777
};

// Accepted forms, from the rows: optional leading blanks, an optional sign and decimal digits;
// '0x' or '0X' hex only at the very start; '$' hex after blanks but without a sign. Hex wraps into
// 32 bits, so 0xFFFFFFFF gives -1 and 0x80000000 gives INT_MIN. A ninth hex digit, decimal
// overflow, trailing text or blanks, or an empty digit run gives the default.
const NumberCase kNumberCases[] = {
    {"0", 0},
    {"12", 12},
    {"00012", 12},
    {"+7", 7},
    {"-8", -8},
    {"   12", 12},
    {"\t12", 12},
    {"0x20", 32},
    {"0X1f", 31},
    {"0x0", 0},
    {"0xFFFFFFFF", -1},
    {"0x80000000", INT_MIN},
    {"0x100000000", 777},
    {"0x", 777},
    {"0x-1", 777},
    {"0xg", 777},
    {" 0x20", 777},
    {"$20", 32},
    {"$ff", 255},
    {"  $7FFFFFFF", INT_MAX},
    {"$", 777},
    {"-$10", 777},
    {"$1g", 777},
    {"2147483647", INT_MAX},
    {"-2147483648", INT_MIN},
    {"2147483648", 777},
    {"-2147483649", 777},
    {"99999999999999999999", 777},
    {"", 777},
    {"abc", 777},
    {"yes", 777},
    {"-", 777},
    {"+", 777},
    {"- 5", 777},
    {"1.5", 777},
    {"12 ", 777},
    {"12abc", 777},
};

// No accepted row produces 777, so a rejected input shows up as a distinct value.
TEST(ReadIniInteger, TakesOnlyWholeNumbers) {
    for (const NumberCase& c : kNumberCases) {
        EXPECT_EQ(settings::ReadIniInteger(c.text, 777), c.expected) << "\"" << c.text << "\"";
    }
}

// ---------------------------------------------------------------- window

// A window that records what is done to it.
class FakeWindow : public settings::PlacementWindow {
  public:
    // The section name for placement; tests change it to check which section is read.
    std::string name = "BookerF";
    bool maximized = false;
    // These values stand for the designed placement: a load that finds nothing must set exactly
    // these back.
    int left = 100, top = 50, width = 640, height = 480; // the designed placement
    // Each setter appends 'Name=value' and SetMaximized appends 'maximized'; the getters leave no
    // trace.
    std::vector<std::string> calls;

    std::string Name() const override { return name; }
    bool IsMaximized() const override { return maximized; }
    void SetMaximized() override {
        maximized = true;
        calls.push_back("maximized");
    }
    int Left() const override { return left; }
    void SetLeft(int value) override { Set("Left", left, value); }
    int Top() const override { return top; }
    void SetTop(int value) override { Set("Top", top, value); }
    int Width() const override { return width; }
    void SetWidth(int value) override { Set("Width", width, value); }
    int Height() const override { return height; }
    void SetHeight(int value) override { Set("Height", height, value); }

  private:
    void Set(const std::string& what, int& field, int value) {
        field = value;
        calls.push_back(what + "=" + std::to_string(value));
    }
};

// Members are initialised in declaration order, so path is built from dir and ini from path. No
// file exists when a test starts.
class FormIniTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::string path = dir / "quirebind.ini";
    TdqFormIni ini{path};
    FakeWindow window;
};

// With no file, loading still calls every setter with the window's current value, leaves the list
// empty and creates nothing. The first save writes the file with CR LF line ends, and an empty
// list adds no section.
TEST_F(FormIniTest, FirstStartKeepsTheDesignAndCreatesTheFileAtTheEnd) {
    std::vector<std::string> favourites;
    ini.LoadPlacement(window);
    ini.LoadStrings("Directories", favourites);
    EXPECT_FALSE(window.maximized);
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"Left=100", "Top=50", "Width=640", "Height=480"}));
    EXPECT_TRUE(favourites.empty());
    EXPECT_FALSE(Exists(path));

    // A negative coordinate is saved as it is, not clipped.
    window.left = -8;
    ini.SavePlacement(window);
    ini.SaveStrings("Directories", favourites);
    EXPECT_EQ(ReadFile(path),
              "[BookerF]\r\nState=0\r\nLeft=-8\r\nTop=50\r\nWidth=640\r\nHeight=480\r\n");

    // The list section is new to the file, so it is placed after the placement section.
    favourites = {"docs=/home/ann/docs", "music=/srv/music"};
    ini.SaveStrings("Directories", favourites);
    EXPECT_EQ(ReadFile(path),
              "[BookerF]\r\nState=0\r\nLeft=-8\r\nTop=50\r\nWidth=640\r\nHeight=480\r\n"
              "[Directories]\r\ndocs=/home/ann/docs\r\nmusic=/srv/music\r\n");
}

// A maximised window writes only State=1. Stored Left, Top, Width and Height are neither written
// nor removed, and a file with bare LF line ends keeps that style.
TEST_F(FormIniTest, MaximisedWindowWritesStateAlone) {
    window.maximized = true;
    ini.SavePlacement(window);
    EXPECT_EQ(ReadFile(path), "[BookerF]\r\nState=1\r\n");

    // Position and size of an earlier run stay untouched.
    WriteFile(path, "[BookerF]\nState=0\nLeft=1\nTop=2\nWidth=3\nHeight=4\n");
    ini.SavePlacement(window);
    EXPECT_EQ(ReadFile(path), "[BookerF]\nState=1\nLeft=1\nTop=2\nWidth=3\nHeight=4\n");
}

// Any whole number other than zero, in any form ReadIniInteger accepts, means maximised. Text it
// rejects, or a missing key, means not maximised. The last row shows that key names match
// regardless of case and that outer quotes are stripped. Left=5 must be applied only when the
// window is not maximised.
TEST_F(FormIniTest, StateReadAsBoolean) {
    const struct {
        const char* line;
        bool maximized;
    } cases[] = {{"State=1", true},   {"State=2", true},  {"State=-1", true},
                 {"State=0x1", true}, {"State=0", false}, {"State=yes", false},
                 {"State=", false},   {"", false},        {"state = \"1\"", true}};
    for (const auto& c : cases) {
        WriteFile(path, std::string("[BookerF]\n") + c.line + "\nLeft=5\n");
        // A fresh window for each row keeps calls and fields from earlier rows out of the
        // comparison.
        FakeWindow w;
        ini.LoadPlacement(w);
        EXPECT_EQ(w.maximized, c.maximized) << c.line;
        EXPECT_EQ(w.left, c.maximized ? 100 : 5) << c.line;
    }
}

// When maximised, the only call is SetMaximized; no stored value is applied and the designed
// geometry stays.
TEST_F(FormIniTest, MaximisedStateIgnoresStoredPlacement) {
    WriteFile(path, "[BookerF]\r\nState=1\r\nLeft=1\r\nTop=2\r\nWidth=3\r\nHeight=4\r\n");
    ini.LoadPlacement(window);
    EXPECT_EQ(window.calls, std::vector<std::string>{"maximized"});
    EXPECT_EQ(window.left, 100);
    EXPECT_EQ(window.height, 480);
}

// Setters run in the order Left, Top, Width, Height, whatever the file order. A value
// ReadIniInteger rejects, or an empty one, falls back to the window's current value. Blanks around
// a value are trimmed before parsing, so ' $100 ' gives 256. The section name and the key names
// match regardless of case.
TEST_F(FormIniTest, PlacementValuesAppliedInOrderWithCurrentDefaults) {
    WriteFile(path, "[bookerf]\nheight=0x20\nLeft=abc\nTop=\nWidth= $100 \n");
    ini.LoadPlacement(window);
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"Left=100", "Top=50", "Width=256", "Height=32"}));
}

// The section is chosen by the window's name, not by its position in the file.
TEST_F(FormIniTest, PlacementSectionIsTheWindowsName) {
    window.name = "OtherF";
    WriteFile(path, "[BookerF]\nLeft=1\n[OtherF]\nLeft=2\n");
    ini.LoadPlacement(window);
    EXPECT_EQ(window.left, 2);
}

// Extreme but whole values survive a save and a load unchanged.
TEST_F(FormIniTest, PlacementRoundTrip) {
    window.left = -1920;
    window.top = 0;
    window.width = 1;
    window.height = 99999;
    ini.SavePlacement(window);
    FakeWindow restored;
    ini.LoadPlacement(restored);
    EXPECT_EQ(restored.calls,
              (std::vector<std::string>{"Left=-1920", "Top=0", "Width=1", "Height=99999"}));
}

// ---------------------------------------------------------------- string lists

TEST_F(FormIniTest, LoadStringsSetsEntriesByName) {
    // Trace: 'docs' is replaced in place by the file's 'Docs' and its value. 'OLD' is removed
    // because its value in the file is empty. 'kept' has no key in the file and stays. 'empty' is
    // not added. The commented line names no key. The quoted value loses its outer quotes but
    // keeps its inner blanks, and new entries are appended in file order.
    WriteFile(path, "[Directories]\r\n"
                    "Docs=/new/docs\r\n"
                    "empty=\r\n"
                    "old=\r\n"
                    "music=/srv/music\r\n"
                    "MUSIC=/elsewhere\r\n"
                    "; gone=/x\r\n"
                    "quoted=\" /with blanks \"\r\n");
    std::vector<std::string> list = {"docs=/old/docs", "OLD=/old", "kept=/kept"};
    // The section name is matched regardless of case.
    ini.LoadStrings("directories", list);
    // MUSIC, listed after music, is set by name too: the entry takes its
    // spelling and the value of the first occurrence.
    EXPECT_EQ(list, (std::vector<std::string>{"Docs=/new/docs", "kept=/kept", "MUSIC=/srv/music",
                                              "quoted= /with blanks "}));
}

// The loaded list skips a key line starting with '[' and one holding a NUL. SaveStrings leaves
// those lines alone and only appends the new entry, using the file's bare LF line end. The length
// 43 keeps the embedded NUL and the bytes after it inside the string.
TEST_F(FormIniTest, EntriesThatCouldNotBeWrittenBackAreLeftInTheFile) {
    const std::string text = std::string("[Directories]\n"
                                         "[x=/bracket\n"
                                         "nul=/a\0b\n"
                                         "good=/g\n",
                                         43);
    WriteFile(path, text);
    std::vector<std::string> list;
    ini.LoadStrings("Directories", list);
    EXPECT_EQ(list, std::vector<std::string>{"good=/g"});
    list.push_back("new=/n");
    EXPECT_NO_THROW(ini.SaveStrings("Directories", list));
    EXPECT_EQ(ReadFile(path), text + "new=/n\n");
}

// Neither a missing file nor a file without the section clears the list.
TEST_F(FormIniTest, LoadStringsLeavesTheListWithoutFileOrSection) {
    std::vector<std::string> list = {"a=1"};
    ini.LoadStrings("Directories", list);
    WriteFile(path, "[Other]\nb=2\n");
    ini.LoadStrings("Directories", list);
    EXPECT_EQ(list, std::vector<std::string>{"a=1"});
}

// Values are cut to 2047 characters, the same limit ReadString applies.
TEST_F(FormIniTest, LoadStringsCutsLongValues) {
    WriteFile(path, "[Directories]\nlong=" + std::string(3000, 'p') + "\n");
    std::vector<std::string> list;
    ini.LoadStrings("Directories", list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], "long=" + std::string(2047, 'p'));
}

// SaveStrings deletes nothing, not even keys absent from the list or keys with empty values. A
// later entry repeating a name already written, without regard to case, is not applied. Entries
// without '=' or with an empty name are passed over without an error, and an existing key keeps
// its spelling.
TEST_F(FormIniTest, SaveStringsOnlyAddsAndReplaces) {
    WriteFile(path, "[Directories]\n"
                    "Docs=/old\n"
                    "blank=\n"
                    "other=/added/by/another/copy\n");
    std::vector<std::string> list = {"docs=/new", "music=/srv/music", "DOCS=/ignored",
                                     "no separator", "=/no/name"};
    ini.SaveStrings("Directories", list);
    EXPECT_EQ(ReadFile(path), "[Directories]\n"
                              "Docs=/new\n"
                              "blank=\n"
                              "other=/added/by/another/copy\n"
                              "music=/srv/music\n");
}

// An empty value is left out of the loaded list. Because saving only adds and replaces, it still
// stays in the file byte for byte.
TEST_F(FormIniTest, EmptyValueKeyStaysInTheFileAcrossARun) {
    const std::string original = "[Directories]\r\nempty=\r\nhome=/home\r\n";
    WriteFile(path, original);
    std::vector<std::string> list;
    ini.LoadStrings("Directories", list);
    EXPECT_EQ(list, std::vector<std::string>{"home=/home"});
    ini.SaveStrings("Directories", list);
    EXPECT_EQ(ReadFile(path), original);
}

// Saving merges with the file as it is at save time, not as it was loaded. The other writer's key
// survives, and this list's key is appended after it.
TEST_F(FormIniTest, KeysOfAnotherCopyWrittenMeanwhileStay) {
    std::vector<std::string> list;
    ini.LoadStrings("Directories", list); // nothing yet
    list.push_back("mine=/mine");
    // Another copy of the program saves its favourites meanwhile.
    TdqFormIni(path).SaveStrings("Directories", {"theirs=/theirs"});
    ini.SaveStrings("Directories", list);
    EXPECT_EQ(ReadFile(path), "[Directories]\r\ntheirs=/theirs\r\nmine=/mine\r\n");
}

// Blanks around a name are trimmed, but a value's leading and trailing blanks survive through
// quoting on save. A value already in single quotes comes back with them, and an '=' inside a
// value is kept.
TEST_F(FormIniTest, StringsRoundTrip) {
    std::vector<std::string> list = {"a=/x", " spaced =  /lead and trail  ", "q='quoted'",
                                     "eq=a=b"};
    ini.SaveStrings("S", list);
    std::vector<std::string> restored;
    ini.LoadStrings("S", restored);
    EXPECT_EQ(restored, (std::vector<std::string>{"a=/x", "spaced=  /lead and trail  ",
                                                  "q='quoted'", "eq=a=b"}));
}

// ---------------------------------------------------------------- refusals

TEST_F(FormIniTest, RefusedWritesRaiseTheError) {
    // A folder that is a regular file refuses even root, who runs the tests.
    WriteFile(dir / "file", "");
    std::string refused = dir / "file/quirebind.ini";
    TdqFormIni blocked(refused);
    try {
        blocked.SavePlacement(window);
        FAIL() << "the write was not refused";
    } catch (const platform::Error& error) {
        // The message names the full path and ends without a full stop.
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + refused);
    }
    EXPECT_THROW(blocked.SaveStrings("Directories", {"a=/a"}), platform::Error);
    // Reading from there gives the defaults.
    std::vector<std::string> list;
    blocked.LoadPlacement(window);
    blocked.LoadStrings("Directories", list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(window.left, 100);
}

// Entries are written one at a time in list order. The entry before the refused key is already in
// the file when the error is raised, and the entry after it never gets there.
TEST_F(FormIniTest, SaveStringsStopsAtTheFirstRefusedWrite) {
    // A key starting with '[' would read as a section line: refused.
    std::vector<std::string> list = {"first=/1", "[odd]=/2", "third=/3"};
    EXPECT_THROW(ini.SaveStrings("Directories", list), platform::Error);
    EXPECT_EQ(ReadFile(path), "[Directories]\r\nfirst=/1\r\n");
}

// ---------------------------------------------------------------- a whole run

TEST_F(FormIniTest, HandEditedFileKeepsEveryLineItDoesNotOwn) {
    // Trace: the placement section is found despite the blanks inside its brackets. Left parses as
    // hex 0x20, which is 32, the later Left=999 is an ignored duplicate, and 'TOP' matches
    // regardless of case. 'Home' and 'home' name one key: the entry is spelled like the later line
    // and takes the unquoted value of the first.
    WriteFile(path, "; Quirebind settings, edited by hand\r\n"
                    "\r\n"
                    "[ BookerF ]\r\n"
                    "  State = 0   \r\n"
                    "Left=\t0x20\r\n"
                    "; the top edge\r\n"
                    "TOP = 40\r\n"
                    "Width=800\r\n"
                    "Height=600\r\n"
                    "Left=999\r\n"
                    "\r\n"
                    "[Directories]\r\n"
                    "Home = \"/home/ann\"\r\n"
                    "home=/ignored\r\n"
                    "   \r\n"
                    "; books below\r\n"
                    "[Unknown]\r\n"
                    "x=y");
    ini.LoadPlacement(window);
    std::vector<std::string> favourites;
    ini.LoadStrings("Directories", favourites);
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"Left=32", "Top=40", "Width=800", "Height=600"}));
    EXPECT_EQ(favourites, std::vector<std::string>{"home=/home/ann"});

    // Only the value of the first Left changes, and the tab before it stays. The new favourite
    // goes after the section's last key line, ahead of the blank line and comment, and the final
    // line without a line end stays that way.
    window.left = 10;
    favourites.push_back("books=/srv/books");
    ini.SavePlacement(window);
    ini.SaveStrings("Directories", favourites);
    EXPECT_EQ(ReadFile(path), "; Quirebind settings, edited by hand\r\n"
                              "\r\n"
                              "[ BookerF ]\r\n"
                              "  State = 0   \r\n"
                              "Left=\t10\r\n"
                              "; the top edge\r\n"
                              "TOP = 40\r\n"
                              "Width=800\r\n"
                              "Height=600\r\n"
                              "Left=999\r\n"
                              "\r\n"
                              "[Directories]\r\n"
                              "Home = \"/home/ann\"\r\n"
                              "home=/ignored\r\n"
                              "books=/srv/books\r\n"
                              "   \r\n"
                              "; books below\r\n"
                              "[Unknown]\r\n"
                              "x=y");
}

} // namespace
