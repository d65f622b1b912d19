// What the page view is given for every kind of place in a book.

#include "book/pagecompose.h"
#include "book/testbook.h"

#include "platform/paths.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

using book::Book;
using book::ComposedPage;
using book::ComposePage;
using book::Location;
using booktest::MakeEbook;
using booktest::Page;
using testsupport::TempDir;

namespace {

// Written with an explicit length of 16 because the literal holds zero bytes that would otherwise
// end it: 4 for RIFF, 1 for 0x24, 3 zeros, 4 for WAVE and 4 for fmt and its blank.
const std::string kWav("RIFF\x24\0\0\0WAVEfmt ", 16);

class ComposeTest : public ::testing::Test {
  protected:
    // Every file is in the sequence; fake.mp3 holds playlist text under a sound's name and
    // data.bin holds zero bytes under an unknown extension.
    void SetUp() override {
        folder = dir / "b";
        MakeEbook(dir / "c.exe", folder,
                  {{"one.htm", Page("One", "<p>caf\xc3\xa9</p>")},
                   {"notes.txt", "a < b & \"c\"\nold caf\xe9"},
                   {"my pic.gif", "GIF89a..."},
                   {"bell.wav", kWav},
                   {"fake.mp3", "#EXTM3U\nhttp://example.invalid/x.mp3\n"},
                   {"data.bin", std::string("\0\1\2", 3)}},
                  {"one.htm", "notes.txt", "my pic.gif", "bell.wav", "fake.mp3", "data.bin"});
        book = Book::Open(dir / "c.exe");
    }

    // These locations carry no fragment and no sequence position to come from.
    ComposedPage At(const std::string& name) {
        return ComposePage(*book, Location{folder + "/" + name, "", std::nullopt});
    }

    TempDir dir;
    std::string folder;
    std::unique_ptr<Book> book;
};

TEST_F(ComposeTest, EveryKindOfPageBecomesOneDocument) {
    ComposedPage html = At("one.htm");
    EXPECT_EQ(html.kind, ComposedPage::htmlPage);
    EXPECT_NE(html.html.find("caf\xc3\xa9"), std::string::npos);

    // Text: escaped inside <pre>, Latin-1 turned into UTF-8.
    ComposedPage text = At("notes.txt");
    EXPECT_EQ(text.kind, ComposedPage::textPage);
    // The lone byte 0xE9 of the text file comes out as the two UTF-8 bytes C3 A9, and <, & and the
    // quotes become entities.
    EXPECT_NE(text.html.find("<pre>a &lt; b &amp; &quot;c&quot;\nold caf\xc3\xa9</pre>"),
              std::string::npos)
        << text.html;

    // A picture page names its picture so that the link resolves back to it.
    ComposedPage picture = At("my pic.gif");
    EXPECT_EQ(picture.kind, ComposedPage::picturePage);
    // Adding 5 skips the five characters of src=" so the substring runs from the first character
    // of the address up to its closing quote.
    size_t src = picture.html.find("src=\"") + 5;
    std::string href = picture.html.substr(src, picture.html.find('"', src) - src);
    EXPECT_EQ(href, "my%20pic.gif");
    // The blank is written as %20 and Resolve must decode it back to the file's own path.
    EXPECT_EQ(book->Resolve(picture.path, href).path, folder + "/my pic.gif");

    ComposedPage sound = At("bell.wav");
    EXPECT_EQ(sound.kind, ComposedPage::soundPage);
    EXPECT_EQ(sound.soundName, "bell.wav");
    EXPECT_EQ(sound.soundBytes, kWav);

    // Bytes that only carry a sound's name are never handed to a player.
    for (const char* name : {"fake.mp3", "data.bin"}) {
        ComposedPage other = At(name);
        EXPECT_EQ(other.kind, ComposedPage::messagePage) << name;
        EXPECT_TRUE(other.soundBytes.empty()) << name;
        EXPECT_NE(other.html.find("cannot be shown"), std::string::npos) << name;
    }
}

TEST_F(ComposeTest, TheViewersOwnPagesSayWhatIsWrong) {
    ComposedPage missing = At("gone<b>.htm");
    EXPECT_EQ(missing.kind, ComposedPage::messagePage);
    EXPECT_NE(missing.html.find("Not in this book"), std::string::npos);
    // The asked-for name is shown with < and > escaped, so markup in a name appears as text.
    EXPECT_NE(missing.html.find("gone&lt;b&gt;.htm"), std::string::npos) << missing.html;

    // The missing target as the link wrote it, relative to the page the
    // reader came from, never the folders of the author's disk.
    struct Case {
        std::string target;
        // from is the sequence position of the page the link was followed from; nullopt means
        // there is none.
        std::optional<size_t> from;
        std::string shown;
    } cases[] = {
        {folder + "/gone.htm", 0, "<b>gone.htm</b>"},
        {folder + "/sub/deeper/gone.htm", 0, "<b>sub/deeper/gone.htm</b>"},
        {dir / "gone.htm", 0, "<b>../gone.htm</b>"},
        {"/elsewhere/gone.htm", 0, "<b>gone.htm</b>"},
        {"C:\\old\\Gone.htm", 0, "<b>Gone.htm</b>"},
        {folder + "/sub/gone.htm", std::nullopt, "<b>gone.htm</b>"},
    };
    // Inside the book the target shows relative to the page at position 0, above it with ../,
    // elsewhere as the bare file name, and with no from only the file name; no case may show the
    // temporary folder's path.
    for (const Case& c : cases) {
        ComposedPage page = ComposePage(*book, Location{c.target, "", c.from});
        EXPECT_NE(page.html.find("Not in this book"), std::string::npos) << c.target;
        EXPECT_NE(page.html.find(c.shown), std::string::npos) << page.html;
        EXPECT_EQ(page.html.find(dir.path()), std::string::npos) << page.html;
    }

    // A default Location, with an empty path, gives the no-pages message even though this book has
    // pages.
    ComposedPage none = ComposePage(*book, Location{});
    EXPECT_NE(none.html.find("This book has no pages"), std::string::npos);
}

// FindSheet resolves each href only from the file named in from, after taking off url(), quotes,
// blanks and any query or fragment.
TEST(FindSheet, ResolvesFromThePageOrSheetThatNamesIt) {
    TempDir dir;
    const std::string folder = dir / "b";
    // Each sheet's bytes are its file name up to the first dot, which the loop below uses to check
    // that the right file was read.
    MakeEbook(dir / "s.exe", folder,
              {{"p.htm", Page("P", "<p>x")},
               {"css/theme.css", "theme"},
               {"css/base/default.css", "default"},
               {"basic.css", "basic"}},
              {"p.htm", "css/theme.css", "css/base/default.css", "basic.css"});
    std::unique_ptr<Book> book = Book::Open(dir / "s.exe");
    const std::string page = folder + "/p.htm";
    const std::string theme = folder + "/css/theme.css";
    const std::string base = folder + "/css/base/default.css";
    struct Case {
        std::string from;
        std::string href;  // as a link or the layout engine gives it
        std::string found; // under folder; empty: none
    } cases[] = {
        {page, "css/theme.css?v=2", "css/theme.css"},
        {page, "url( \"css/theme.css\" )", "css/theme.css"},
        {page, " 'css/theme.css#top' ", "css/theme.css"},
        {theme, "\"base/default.css\"", "css/base/default.css"},
        {base, "../../basic.css?v=3", "basic.css"},
        {base, "url(../theme.css)", "css/theme.css"},
        // Each resolves from its own place only.
        {page, "base/default.css", ""},
        {theme, "css/theme.css", ""},
        {page, "gone.css", ""},
        {page, "\"\"", ""},
        {page, "", ""},
    };
    for (const Case& c : cases) {
        std::optional<book::StyleSheet> sheet = book::FindSheet(*book, c.from, c.href);
        // ASSERT ends this test at the first case whose presence is wrong.
        ASSERT_EQ(sheet.has_value(), !c.found.empty()) << c.from << " -> " << c.href;
        if (sheet) {
            EXPECT_EQ(sheet->path, folder + "/" + c.found) << c.href;
            // For css/base/default.css, FileNamePart gives default.css and the text before its dot
            // is default, the bytes that sheet holds.
            EXPECT_EQ(sheet->bytes, platform::FileNamePart(c.found).substr(
                                        0, platform::FileNamePart(c.found).find('.')))
                << c.href;
        }
    }
}

// Valid UTF-8 passes through; other bytes become their Windows-1252 characters, while 0x81, 0x8D
// and 0x9D become the code point of the same number, written C2 81 and so on; the surrogate case
// shows three bytes read as three characters, 0xED to í, 0xA0 to a no-break space and 0x80 to the
// euro sign.
TEST(ToUtf8, KeepsUtf8AndReadsAnythingElseAsWindows1252) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
        {"caf\xe9", "caf\xc3\xa9"},
        {"\x93quoted\x94 \x96 \x80", "\u201cquoted\u201d \u2013 \u20ac"},
        {"\x81\x8d\x9d\xa0", "\xc2\x81\xc2\x8d\xc2\x9d\xc2\xa0"}, // none in Windows-1252
        {"\xc3", "\xc3\x83"},                                     // a sequence cut short
        {"\xc0\xaf", "\xc3\x80\xc2\xaf"},                         // an overlong form
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac"},         // a surrogate
    };
    for (const auto& c : cases) {
        EXPECT_EQ(book::ToUtf8(c.in), c.out) << c.in;
    }
}

} // namespace
