// The book logic of the viewer on ebooks made by the project's writer:
// reading order and markers, links, pages of every kind, finding, and
// books that are missing or damaged.

#include "book/book.h"
#include "book/html.h"
#include "book/testbook.h"
#include "platform/text.h"

#include "archive/reader.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

using book::Book;
using book::LinkTarget;
using book::PageKind;
using booktest::BookFile;
using booktest::MakeEbook;
using booktest::Page;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Each page path is cut after the folder plus one separator, so this holds only for books whose
// pages are named by full paths under that folder.
std::vector<std::string> PagePaths(const Book& book, const std::string& folder) {
    std::vector<std::string> paths;
    for (const auto& page : book.Pages()) {
        paths.push_back(page.path.substr(folder.size() + 1));
    }
    return paths;
}

// A small book: pages in a folder with a subfolder of pictures, a text page,
// a sound and a page reached only by a link.
class BookTest : public ::testing::Test {
  protected:
    // The last list is the reading list. Appendix.htm, Bell.wav, data.bin and readme.nfo are
    // archived but left out of it, so they are entries of the book without being pages.
    void SetUp() override {
        folder = dir / "book";
        ebook = dir / "Tour.exe";
        MakeEbook(ebook, folder,
                  {{"Intro.htm", Page("A Tour &amp; more",
                                      "<p>Welcome. <a href=\"sub/Second.htm#part\">on</a></p>"
                                      "<img src=\"pics/Logo.GIF\">")},
                   {"sub/Second.htm",
                    Page("Second", "<p>The <b>sec</b>ond page.</p><p>Ten&nbsp;km away</p>")},
                   {"notes.txt", "plain words\r\nsecond line\r\n"},
                   {"pics/Logo.GIF", "GIF89a-picture-bytes"},
                   {"sound/Bell.wav", "RIFF....WAVEfmt "},
                   {"Appendix.htm", Page("Appendix", "<p>Only reached by a link.</p>")},
                   {"data.bin", std::string("\x01\x00\x02\x00", 4)},
                   {"readme.nfo", "text of an unknown kind"}},
                  {"Intro.htm", "sub/Second.htm", "notes.txt", "pics/Logo.GIF"});
    }

    // Opened with the default arguments, the book is indexed at open, as the on-demand test's
    // comparison relies on.
    std::unique_ptr<Book> Open() { return Book::Open(ebook); }

    // dir is declared first so it exists before SetUp builds folder and ebook inside it.
    TempDir dir;
    std::string folder;
    std::string ebook;
};

// Indexed on demand, a book reads as one indexed at open: the same pages,
// title and entries, found by full, relative, other-separator and missing
// names, and its page count once the index is complete.
TEST_F(BookTest, IndexedOnDemandItReadsAsIndexedAtOpen) {
    // An on-demand book has no page count yet, but it can still give the title and single pages.
    // PageAt with the whole book's page count is one past the last page, so it has no value.
    auto whole = Open();
    auto lazy = Book::Open(ebook, {}, archive::Layout::ebook, book::Indexing::onDemand);
    EXPECT_FALSE(lazy->KnownPageCount());
    EXPECT_EQ(lazy->Title(), whole->Title());
    ASSERT_TRUE(lazy->PageAt(1));
    EXPECT_EQ(lazy->PageAt(1)->path, whole->Pages()[1].path);
    EXPECT_FALSE(lazy->PageAt(whole->Pages().size()));
    // A missing entry maps to "(none)", so both books must also agree on which names find nothing.
    auto nameOf = [](const book::SourceEntry* entry) {
        return entry == nullptr ? std::string("(none)") : std::string(entry->name);
    };
    // The backslash form checks that Find accepts either separator.
    std::string windowsStyle = folder + "/sub/Second.htm";
    std::replace(windowsStyle.begin(), windowsStyle.end(), '/', '\\');
    for (const std::string& name :
         {folder + "/Appendix.htm", std::string("sub/Second.htm"), windowsStyle,
          folder + "/gone.htm", std::string("pics/logo.gif")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(nameOf(lazy->Find(name)), nameOf(whole->Find(name)));
    }
    // Only after CompleteIndex must the count, the page order and the page indexes match the book
    // indexed at open.
    lazy->CompleteIndex();
    EXPECT_EQ(lazy->KnownPageCount(), std::optional<size_t>(whole->Pages().size()));
    EXPECT_EQ(PagePaths(*lazy, folder), PagePaths(*whole, folder));
    EXPECT_EQ(lazy->PageIndexOf(folder + "/notes.txt"), whole->PageIndexOf(folder + "/notes.txt"));
}

// Pages follow the reading list in order and keep the list's case. PageIndexOf matches names
// without case, so "/SUB/second.htm" gives 1.
TEST_F(BookTest, ReadingListGivesThePagesInOrderWithTheirCase) {
    auto book = Open();
    EXPECT_EQ(PagePaths(*book, folder), (std::vector<std::string>{"Intro.htm", "sub/Second.htm",
                                                                  "notes.txt", "pics/Logo.GIF"}));
    EXPECT_EQ(book->ReadingList().front(), folder + "/Intro.htm");
    // The title comes from the first page's title with its entity decoded.
    EXPECT_EQ(book->Title(), "A Tour & more");
    EXPECT_EQ(book->FileName(), "Tour.exe");
    EXPECT_EQ(book->PageIndexOf(folder + "/SUB/second.htm"), 1u);
    EXPECT_FALSE(book->PageIndexOf(folder + "/Appendix.htm"));
    // Entries outside the sequence still belong to the book.
    EXPECT_NE(book->Find(folder + "/appendix.htm"), nullptr);
}

// Kinds as the cases show them: .txt is text; a picture is found by a lower-cased name of
// "Logo.GIF"; .nfo with plain words reads as text; data.bin, whose bytes hold zeros, reads as
// other.
TEST_F(BookTest, PagesOfEveryKindAreReadFromTheArchive) {
    auto book = Open();
    struct Case {
        std::string path;
        PageKind kind;
        std::string bytes;
    } cases[] = {
        {"notes.txt", PageKind::text, "plain words\r\nsecond line\r\n"},
        {"pics/logo.gif", PageKind::picture, "GIF89a-picture-bytes"},
        {"sound/Bell.wav", PageKind::sound, "RIFF....WAVEfmt "},
        {"readme.nfo", PageKind::text, "text of an unknown kind"},
        {"data.bin", PageKind::other, std::string("\x01\x00\x02\x00", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        book::PageContent page = book->Load(folder + "/" + c.path);
        EXPECT_FALSE(page.missing);
        EXPECT_EQ(page.error, "");
        EXPECT_EQ(page.kind, c.kind);
        EXPECT_EQ(page.bytes, c.bytes);
    }
    // A name that is not in the archive gives a content marked missing, with no bytes, rather than
    // an error.
    book::PageContent missing = book->Load(folder + "/gone.htm");
    EXPECT_TRUE(missing.missing);
    EXPECT_EQ(missing.bytes, "");
}

// Worked through "./../sub/../Appendix.htm#end" from sub/Second.htm: "." stays in sub, ".." goes
// up to the folder, "sub" goes back down, ".." goes up again, leaving Appendix.htm with fragment
// "end". "%2F" is decoded to a separator before the join, a query is dropped, and a link to a
// missing page still gets its path and fragment.
TEST_F(BookTest, LinksResolveRelativeToTheirPage) {
    auto book = Open();
    std::string from = folder + "/sub/Second.htm";
    struct Case {
        std::string href;
        LinkTarget::Kind kind;
        std::string path; // relative to folder; for external: the url
        std::string fragment;
    } cases[] = {
        {"../Intro.htm", LinkTarget::page, "Intro.htm", ""},
        {"../pics/LOGO.gif", LinkTarget::page, "pics/LOGO.gif", ""},
        {"./../sub/../Appendix.htm#end", LinkTarget::page, "Appendix.htm", "end"},
        {"#part", LinkTarget::page, "sub/Second.htm", "part"},
        {"..%2FAppendix.htm", LinkTarget::page, "Appendix.htm", ""},
        {"../Intro.htm?x=1", LinkTarget::page, "Intro.htm", ""},
        {"../sound/bell.WAV", LinkTarget::sound, "sound/bell.WAV", ""},
        {"Missing.htm#a", LinkTarget::missing, "sub/Missing.htm", "a"},
        {"http://example.com/a.htm", LinkTarget::external, "http://example.com/a.htm", ""},
        {"HTTPS://example.com", LinkTarget::external, "HTTPS://example.com", ""},
        {"mailto:ann@example.com", LinkTarget::external, "mailto:ann@example.com", ""},
        {"MailTo:ann@example.com", LinkTarget::external, "MailTo:ann@example.com", ""},
        // Schemes the desktop is not handed do nothing, as unsupported links.
        {"ftp://example.com/a.htm", LinkTarget::none, "", ""},
        {"news:comp.lang", LinkTarget::none, "", ""},
        {"javascript:alert(1)", LinkTarget::none, "", ""},
        {"  ", LinkTarget::none, "", ""},
    };
    // For kind none, neither the path nor the fragment is checked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.href);
        LinkTarget target = book->Resolve(from, c.href);
        EXPECT_EQ(target.kind, c.kind);
        if (c.kind == LinkTarget::external) {
            EXPECT_EQ(target.url, c.path);
        } else if (c.kind != LinkTarget::none) {
            EXPECT_EQ(target.path, folder + "/" + c.path);
            EXPECT_EQ(target.fragment, c.fragment);
        }
    }
    // Absolute paths and file: addresses of the author's disk.
    EXPECT_EQ(book->Resolve(from, folder + "/Appendix.htm").kind, LinkTarget::page);
    EXPECT_EQ(book->Resolve(from, "file://" + folder + "/Appendix.htm").kind, LinkTarget::page);
    EXPECT_EQ(book->Resolve(from, "file://localhost" + folder + "/Intro.htm").path,
              folder + "/Intro.htm");
}

// The joined path takes the page's separator, so "/" in a link becomes "\" under a backslash page.
// A link that starts with a separator keeps the page's drive, and a link with its own drive
// replaces it. ".." stops at the root of an absolute path but is kept on a relative one: "p.htm"
// plus "../x.htm" gives "../x.htm". Doubled separators are collapsed.
TEST(JoinLinkPath, FollowsTheSeparatorsAndRootOfThePage) {
    struct Case {
        const char* from;
        const char* link;
        const char* joined;
    } cases[] = {
        {"c:\\book\\sub\\p.htm", "../pics/a.gif", "c:\\book\\pics\\a.gif"},
        {"c:\\book\\p.htm", "\\other\\x.htm", "c:\\other\\x.htm"},
        {"c:\\book\\p.htm", "d:/x/y.htm", "d:\\x\\y.htm"},
        {"C:\\Book\\p.htm", "My Pics\\A.gif", "C:\\Book\\My Pics\\A.gif"},
        {"/b/p.htm", "./a/./b/../c.htm", "/b/a/c.htm"},
        {"/b/p.htm", "../../../x.htm", "/x.htm"},
        {"/b/p.htm", "a//b.htm", "/b/a/b.htm"},
        {"p.htm", "../x.htm", "../x.htm"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(book::JoinLinkPath(c.from, c.link), c.joined) << c.from << " + " << c.link;
    }
    // An escape cut short at the end ("%2") or not made of hex digits ("%zz") is kept as it
    // stands, while "%41" becomes 'A'.
    EXPECT_EQ(platform::PercentDecode("a%20b%2"), "a b%2");
    EXPECT_EQ(platform::PercentDecode("%zz%41"), "%zzA");
}

// Bounds are inclusive indexes into the lines. Markers are found by their whole file name in any
// case and with either separator, so "mybookbegin.htm" and "bookbegin.html" do not count. Without
// a begin marker the book starts at 0, and without an end marker it runs to the last line. When
// the end marker comes before the begin marker, the bounds cover every line, 0 to 2.
TEST(SequenceBounds, MarkersBoundTheBook) {
    struct Case {
        std::vector<std::string> lines;
        size_t first;
        size_t last;
    } cases[] = {
        {{"/a.htm", "/b.htm", "/c.htm"}, 0, 2},
        {{"/x.htm", "/app/bookbegin.htm", "/a.htm", "/app/bookend.htm", "/y.htm"}, 1, 3},
        {{"/x.htm", "C:\\Quirebind\\BookBegin.htm", "/a.htm"}, 1, 2},
        {{"/a.htm", "/app/bookend.htm", "/y.htm"}, 0, 1},
        {{"/app/bookend.htm", "/app/bookbegin.htm", "/a.htm"}, 0, 2},
        {{"/app/mybookbegin.htm", "/a.htm", "/bookbegin.html"}, 0, 2},
    };
    for (const auto& c : cases) {
        book::SequenceBounds bounds = book::FindSequenceBounds(c.lines);
        EXPECT_EQ(bounds.first, c.first) << c.lines[0];
        EXPECT_EQ(bounds.last, c.last) << c.lines[0];
    }
}

// The marker pages themselves are pages of the book. Files listed before or after the markers are
// no pages, but they can still be loaded from the archive.
TEST(BookMarkers, PagesRunFromTheBeginToTheEndMarker) {
    TempDir dir;
    std::string folder = dir / "b";
    MakeEbook(
        dir / "m.exe", folder,
        {{"app/bookbegin.htm", Page("Opening", "")},
         {"app/bookend.htm", Page("Closing", "")},
         {"before.htm", Page("Before", "")},
         {"a.htm", Page("A", "")},
         {"pic.jpg", "jpeg"},
         {"after.htm", Page("After", "")}},
        {"before.htm", "app/bookbegin.htm", "a.htm", "pic.jpg", "app/bookend.htm", "after.htm"});
    auto book = Book::Open(dir / "m.exe");
    EXPECT_EQ(PagePaths(*book, folder), (std::vector<std::string>{"app/bookbegin.htm", "a.htm",
                                                                  "pic.jpg", "app/bookend.htm"}));
    // The book is named by its first page after the begin marker's page.
    EXPECT_EQ(book->Title(), "A");
    EXPECT_FALSE(book->Load(folder + "/before.htm").missing);
    EXPECT_FALSE(book->Load(folder + "/after.htm").missing);
}

// Pages run from a.txt to the end marker. gone.htm lies between the markers but was never
// archived, so only a.txt is left.
TEST(BookMarkers, MarkerFilesThatWereNotArchivedStillBoundTheBook) {
    TempDir dir;
    std::string folder = dir / "b";
    // The marker files did not lie beside the composer: only their lines
    // are in the reading list. A listed file that is gone is no page either.
    MakeEbook(
        dir / "m.exe", folder, {{"x.htm", "x"}, {"a.txt", "a"}, {"y.htm", "y"}},
        {"x.htm", "/nowhere/bookbegin.htm", "a.txt", "gone.htm", "/nowhere/bookend.htm", "y.htm"});
    auto book = Book::Open(dir / "m.exe");
    EXPECT_EQ(PagePaths(*book, folder), std::vector<std::string>{"a.txt"});
    // No title on the first page: the ebook's file name.
    EXPECT_EQ(book->Title(), "m.exe");

    // A picture after the begin marker has no title either.
    MakeEbook(dir / "p.exe", folder, {{"bookbegin.htm", Page("Welcome", "")}, {"p.gif", "GIF89a"}},
              {"bookbegin.htm", "p.gif"});
    // A picture has no title, so the name falls back to the ebook's file name, as for the text
    // page above.
    EXPECT_EQ(Book::Open(dir / "p.exe")->Title(), "p.exe");
}

// An HTML page gives its title; other pages give their file name without the folder, in the
// reading list's case.
TEST_F(BookTest, ContentsShowTitlesElseFileNames) {
    auto book = Open();
    std::vector<std::string> titles;
    for (size_t i = 0; i < book->Pages().size(); ++i) {
        titles.push_back(book->PageTitle(i));
    }
    EXPECT_EQ(titles,
              (std::vector<std::string>{"A Tour & more", "Second", "notes.txt", "Logo.GIF"}));
}

// The search ignores case and the page's tags, starts at the given page itself (so "second" from 2
// gives 2), goes on past the last page back to 0, and looks only at pages of the sequence that
// hold text. An empty search finds nothing.
TEST_F(BookTest, FindLooksThroughThePagesTextAndWrapsRound) {
    auto book = Open();
    EXPECT_EQ(book->FindPage("SECOND PAGE", 0), 1u); // across <b>sec</b>ond
    EXPECT_EQ(book->FindPage("second", 2), 2u);      // "second line" of the text page
    EXPECT_EQ(book->FindPage("welcome", 2), 0u);     // wraps round
    EXPECT_EQ(book->FindPage("tour & more", 1), 0u); // the title, entity decoded
    EXPECT_EQ(book->FindPage("ten km", 0), 1u);      // a blank finds &nbsp;
    EXPECT_FALSE(book->FindPage("GIF89a", 0));       // pictures are not searched
    EXPECT_FALSE(book->FindPage("only reached", 0)); // pages outside the sequence neither
    EXPECT_FALSE(book->FindPage("", 0));
}

// Whitespace inside a title is collapsed and trimmed; "<titlex>" is not a title tag but "<title
// lang=en>" is; decimal and hex character references are decoded; and a title never closed runs to
// the end. In the text, <br> and <p> give a blank, an inline tag gives nothing ("thr<i>ee"), and
// scripts, styles and comments are dropped. An unknown entity and a bare '&' stay as they are, and
// &#8364; becomes its three UTF-8 bytes.
TEST(Html, TitleAndText) {
    EXPECT_EQ(book::HtmlTitle("<HTML><TITLE>\n  Big\tBook </TITLE>"), "Big Book");
    EXPECT_EQ(book::HtmlTitle("<titlex>no</titlex><title lang=en>Yes &#65;&#x42;</title>"),
              "Yes AB");
    EXPECT_EQ(book::HtmlTitle("<body>no title</body>"), "");
    EXPECT_EQ(book::HtmlTitle("<title>cut short"), "cut short");
    EXPECT_EQ(book::HtmlText("<p>One<br>two</p><script>var x = '<p>';</script>"
                             "<!-- hidden --><style>p{}</style>thr<i>ee</i> &lt;4&gt;"),
              "One two three <4>");
    EXPECT_EQ(book::DecodeEntities("&amp;&unknown;&#8364;&"), "&&unknown;\xE2\x82\xAC&");
}

// 40000 bytes of text followed by 20000 random bytes, packed at clFastest, must come back byte for
// byte in one Load.
TEST(BookPages, LargePagesAreReadWholeAcrossTheirChunks) {
    TempDir dir;
    std::string big = testsupport::TextBytes(40000) + testsupport::RandomBytes(20000);
    MakeEbook(dir / "big.exe", dir / "b", {{"big.txt", big}}, {"big.txt"}, "T", archive::clFastest);
    auto book = Book::Open(dir / "big.exe");
    EXPECT_EQ(book->Load(dir / "b/big.txt").bytes, big);
}

// Damaged books: every fault gives DamagedBookError with a clear message.
class DamagedBookTest : public ::testing::Test {
  protected:
    // The archive's entries come in this order: the reading list at 0, a.htm at 1 and b.htm at 2.
    // b.htm's 3000 repeated bytes are compressed and not stored as they are.
    void SetUp() override {
        MakeEbook(dir / "good.exe", dir / "b",
                  {{"a.htm", Page("A", "first")}, {"b.htm", Page("B", std::string(3000, 'b'))}},
                  {"a.htm", "b.htm"});
        good = ReadFile(dir / "good.exe");
        archive::ArchiveReader reader(dir / "good.exe");
        for (const auto& entry : reader.entries()) {
            entries.push_back(entry);
        }
    }

    // Writes bytes as damaged.exe and opens it.
    std::string OpenFailure(const std::string& bytes,
                            book::Indexing indexing = book::Indexing::atOpen) {
        // Only DamagedBookError is caught and turned into its message; "opened" marks a book that
        // opened, and any other exception reaches the test.
        WriteFile(dir / "damaged.exe", bytes);
        try {
            Book::Open(dir / "damaged.exe", {}, archive::Layout::ebook, indexing);
        } catch (const book::DamagedBookError& e) {
            return e.what();
        }
        return "opened";
    }

    // The 4 bytes at offset are overwritten with value in the encoding PutInt32 writes.
    static void SetInt32(std::string& bytes, int64_t offset, int32_t value) {
        std::string field;
        archive::PutInt32(field, value);
        bytes.replace(static_cast<size_t>(offset), 4, field);
    }

    TempDir dir;
    std::string good;
    std::vector<archive::Entry> entries;
};

// offset is where the archive starts, read from the last 4 bytes of the file, which the first two
// cases overwrite. list is the reading list's entry, whose fields point at the bytes the other
// cases damage.
TEST_F(DamagedBookTest, EachKindOfDamageIsReported) {
    int64_t size = static_cast<int64_t>(good.size());
    int32_t offset = booktest::ArchiveOffsetOf(good);
    const archive::Entry& list = entries[0];
    struct Case {
        const char* name;
        std::function<std::string()> damage;
        const char* says;
    } cases[] = {
        {"offset beyond the file",
         [&] {
             std::string b = good;
             SetInt32(b, size - 4, static_cast<int32_t>(size + 100));
             return b;
         },
         "lies outside the file"},
        {"negative offset",
         [&] {
             std::string b = good;
             SetInt32(b, size - 4, -5);
             return b;
         },
         "lies outside the file"},
        {"too short for an offset", [&] { return std::string("ab"); }, "too short"},
        {"archive cut short",
         [&] {
             // The file keeps only 3 bytes of the reading list's data and then has the original
             // offset appended, so the archive is found but its data ends early.
             std::string b = good.substr(0, static_cast<size_t>(list.records[0].dataOffset + 3));
             archive::PutInt32(b, offset);
             return b;
         },
         "runs past the end"},
        {"name length beyond the archive",
         [&] {
             std::string b = good;
             SetInt32(b, list.entryOffset, 1 << 30);
             return b;
         },
         "name length"},
        {"negative title length",
         [&] {
             std::string b = good;
             // The archive's first field is the title length, so -1 there is reported as negative.
             SetInt32(b, offset, -1);
             return b;
         },
         "is negative"},
        {"chunk record length out of range",
         [&] {
             std::string b = good;
             SetInt32(b, list.records[0].recordOffset(), 20000);
             return b;
         },
         "out of range"},
        {"no entries",
         [&] {
             // The closing offset of 1 puts the archive right after "T". It holds a zero title
             // length and reaches the end mark with no entry in between.
             std::string b = "T";
             archive::PutInt32(b, 0);
             archive::PutInt32(b, 0);
             archive::PutInt32(b, 0);
             archive::PutInt32(b, 0); // end mark
             archive::PutInt32(b, 1);
             return b;
         },
         "no reading list"},
        {"reading list damaged",
         [&] {
             std::string b = good;
             // Two bytes of the reading list's data are flipped, so the list can be found but not
             // decoded.
             b[static_cast<size_t>(list.records[0].dataOffset + 2)] ^= 0x55;
             b[static_cast<size_t>(list.records[0].dataOffset + 3)] ^= 0x55;
             return b;
         },
         "reading list cannot be read"},
    };
    // Every message must name the ebook's file and the kind of damage.
    for (const auto& c : cases) {
        // Damage in the header or the reading list is refused at open
        // however the rest is indexed.
        for (book::Indexing indexing : {book::Indexing::atOpen, book::Indexing::onDemand}) {
            SCOPED_TRACE(std::string(c.name) +
                         (indexing == book::Indexing::atOpen ? ", at open" : ", on demand"));
            std::string message = OpenFailure(c.damage(), indexing);
            EXPECT_NE(message.find("The ebook damaged.exe is damaged"), std::string::npos)
                << message;
            EXPECT_NE(message.find(c.says), std::string::npos) << message;
        }
    }
}

// Indexed on demand, a book damaged behind its first page shows that page;
// completing the index refuses the book as opening it whole does, and
// nothing behind the damage is reached.
TEST_F(DamagedBookTest, OnDemandTheDamageShowsWhenTheIndexIsCompleted) {
    // Only b.htm's first chunk record is damaged, so opening the book whole fails while its first
    // page stays readable.
    std::string bytes = good;
    SetInt32(bytes, entries[2].records[0].recordOffset(), 20000);
    std::string atOpen = OpenFailure(bytes);
    ASSERT_NE(atOpen.find("out of range"), std::string::npos) << atOpen;

    auto book =
        Book::Open(dir / "damaged.exe", {}, archive::Layout::ebook, book::Indexing::onDemand);
    std::optional<book::PageRef> first = book->PageAt(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(book->Load(first->path).bytes, Page("A", "first"));
    EXPECT_EQ(book->Title(), "A");
    EXPECT_FALSE(book->KnownPageCount());
    // Calling CompleteIndex a second time must fail again with the same message as opening the
    // book whole, and must not succeed on a half-built index.
    for (int call = 0; call < 2; ++call) {
        try {
            book->CompleteIndex();
            ADD_FAILURE() << "the damage went unnoticed";
        } catch (const book::DamagedBookError& e) {
            EXPECT_EQ(e.what(), atOpen);
        }
    }
    // Nothing behind the damage joins the book: one page stays, and b.htm cannot be found either
    // by its archive name or by a bare name.
    EXPECT_EQ(book->Pages().size(), 1u);
    EXPECT_EQ(book->Find(entries[2].name), nullptr);
    EXPECT_EQ(book->Find("b.htm"), nullptr);
}

// Eight bytes in the middle of b.htm's compressed data are flipped. The book still opens at open
// indexing, so indexing does not check the data. Loading the page gives an error naming the byte
// offset of its chunk record instead of marking it missing. Its title falls back to its file name,
// and FindPage from page 1 goes past it to 0.
TEST_F(DamagedBookTest, ADamagedPageLeavesTheRestOfTheBookReadable) {
    std::string bytes = good;
    const archive::Entry& b = entries[2];
    ASSERT_FALSE(b.records[0].stored());
    int64_t middle = b.records[0].dataOffset + b.records[0].dataSize() / 2;
    for (int i = 0; i < 8; ++i) {
        bytes[static_cast<size_t>(middle + i)] ^= 0x5A;
    }
    WriteFile(dir / "damaged.exe", bytes);
    auto book = Book::Open(dir / "damaged.exe");
    ASSERT_EQ(book->Pages().size(), 2u);
    book::PageContent page = book->Load(book->Pages()[1].path);
    EXPECT_FALSE(page.missing);
    EXPECT_NE(page.error.find("at byte " + std::to_string(b.records[0].recordOffset())),
              std::string::npos)
        << page.error;
    EXPECT_EQ(book->Load(book->Pages()[0].path).bytes, Page("A", "first"));
    EXPECT_EQ(book->PageTitle(1), "b.htm");
    EXPECT_EQ(book->FindPage("first", 1), 0u); // the damaged page is passed over
}

TEST(BookWithoutArchive, TheViewerAloneIsNoBook) {
    TempDir dir;
    // This test program is an executable with nothing appended, as the
    // viewer template is.
    std::string self = ReadFile("/proc/self/exe");
    // /proc/self/exe is read as the running test program, so this test needs Linux.
    WriteFile(dir / "Folivue4.bin", self);
    EXPECT_THROW(Book::Open(dir / "Folivue4.bin"), book::NoBookError);
    try {
        Book::Open(dir / "Folivue4.bin");
    } catch (const book::NoBookError& e) {
        EXPECT_NE(std::string(e.what()).find("No book is attached"), std::string::npos);
    }
    // The viewer built beside the tests is checked only when QB_BIN_DIR is set and the file exists
    // there.
    if (const char* bin = std::getenv("QB_BIN_DIR")) {
        std::string viewerBin = std::string(bin) + "/Folivue4.bin";
        if (std::filesystem::exists(viewerBin)) {
            EXPECT_THROW(Book::Open(viewerBin), book::NoBookError);
        }
    }

    // Something appended that is not an archive: a damaged book.
    WriteFile(dir / "junk.exe", self + "appended junk");
    EXPECT_THROW(Book::Open(dir / "junk.exe"), book::DamagedBookError);
    // A file that is not a program at all, and no archive either.
    WriteFile(dir / "notes.txt", "just some words in a file");
    EXPECT_THROW(Book::Open(dir / "notes.txt"), book::DamagedBookError);
    // A file that does not exist fails with platform::Error, not with either book error.
    EXPECT_THROW(Book::Open(dir / "absent.exe"), platform::Error);

    // The same executable with a book behind it opens.
    MakeEbook(dir / "real.exe", dir / "b", {{"a.htm", Page("Real", "")}}, {"a.htm"}, self);
    // The last argument of MakeEbook is the program the archive is appended to.
    EXPECT_EQ(Book::Open(dir / "real.exe")->Title(), "Real");

    // A damaged section header offset in the program part: the archive,
    // found by its offset as the checker finds it, still opens.
    std::string damaged = ReadFile(dir / "real.exe");
    // The 8 bytes at 0x28 form e_shoff, as the existing comment says. The archive is still found
    // through the offset at the file's end, so archive::Verify yields no value for the file and
    // the book still opens.
    for (int i = 0; i < 8; ++i) {
        damaged[0x28 + i] = '\x7f'; // e_shoff of a 64-bit ELF header
    }
    WriteFile(dir / "damaged.exe", damaged);
    EXPECT_FALSE(archive::Verify(archive::ArchiveReader(dir / "damaged.exe")).has_value());
    EXPECT_EQ(Book::Open(dir / "damaged.exe")->Title(), "Real");
}

} // namespace

// The kind is judged from the first bytes: "RIFF", four size bytes and "WAVE"; "MThd"; "ID3" or an
// MP3 frame sync of 0xFF 0xFB. A RIFF of another form, "WAV" cut short, a playlist, HTML, a JPEG
// that also starts with 0xFF, a lone 0xFF and no bytes all give nothing. IsPlayableSound must
// agree with whether a kind was found.
TEST(SoundCheck, OnlyBytesThatBeginLikeASoundGoToThePlayer) {
    using namespace std::string_literals;
    using book::MediaKind;
    struct Case {
        std::string bytes;
        std::optional<MediaKind> kind; // nothing: not playable
    } cases[] = {
        {"RIFF\x24\x08\x00\x00WAVEfmt "s, MediaKind::wav},
        {"MThd\x00\x00\x00\x06"s, MediaKind::midi},
        {"ID3\x04\x00"s, MediaKind::mp3},
        {"\xFF\xFB\x90\x64"s, MediaKind::mp3},
        {"RIFF\x24\x08\x00\x00AVI "s, std::nullopt},
        {"RIFF\x24\x08\x00\x00WAV"s, std::nullopt},
        {"#EXTM3U\nhttp://example.org/a.mp3\n"s, std::nullopt},
        {"<html>"s, std::nullopt},
        {"\xFF\xD8\xFF\xE0"s, std::nullopt}, // a JPEG picture
        {"\xFF"s, std::nullopt},
        {""s, std::nullopt},
    };
    for (const auto& c : cases) {
        // PrintToString shows the bytes in a readable form in the trace, including ones that do
        // not print.
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(book::SoundKindOf(c.bytes), c.kind);
        EXPECT_EQ(book::IsPlayableSound(c.bytes), c.kind.has_value());
    }
}

// Lines in the reading list keep the relative form they were written in, so the first two become
// the pages, and "missing.htm", which was never written, is dropped.
TEST(BookRelativeLines, LinesOfAHandEditedScriptFindTheirEntries) {
    // A script edited by hand may hold paths relative to the folder where the
    // book was made: the reading list keeps them as they stand, while the
    // writer archives the files under their full paths.
    TempDir dir;
    const std::string folder = dir / "book";
    WriteFile(folder + "/Intro.htm", Page("Intro", "<p>first</p>"));
    WriteFile(folder + "/sub/Two.htm", Page("Two", "<p>second</p>"));
    const std::vector<std::string> lines = {"Intro.htm", "./sub/TWO.htm", "missing.htm"};
    const std::string readingList = dir / "Tour.rea";
    const std::string ebook = dir / "Tour.exe";

    // The working folder is changed to the book's folder so the relative lines in specs name the
    // files written there, and changed back before the result of the backup is checked.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    platform::WriteLineList(readingList, lines);
    std::vector<std::string> specs{readingList};
    specs.insert(specs.end(), lines.begin(), lines.end());
    WriteFile(ebook, "TEMPLATE");
    archive::FileOutputStream out;
    ASSERT_TRUE(out.Open(ebook) && out.SeekToEnd());
    archive::TBackupFile writer;
    const bool written = writer.BackupToStream(specs, &out);
    std::string offset;
    archive::PutInt32(offset, 8);
    ASSERT_TRUE(out.Write(offset.data(), offset.size()) && out.Close());
    std::filesystem::current_path(previous);
    // The check comes after the working folder is restored, so a failed backup does not leave the
    // test program in the book's folder.
    ASSERT_TRUE(written);

    auto book = Book::Open(ebook);
    ASSERT_EQ(book->Pages().size(), 2u);
    EXPECT_EQ(book->Pages()[0].path, "Intro.htm");
    EXPECT_EQ(book->Pages()[1].path, "./sub/TWO.htm");
    EXPECT_EQ(book->Title(), "Intro");
    EXPECT_FALSE(book->Load("./sub/TWO.htm").missing);
    // A relative line is matched as it stands: a path that reaches the same file another way is
    // not found.
    EXPECT_TRUE(book->Load("../book/Intro.htm").missing);
    // Find matches a whole name only, so the end of "Intro.htm" finds nothing.
    EXPECT_EQ(book->Find("ntro.htm"), nullptr); // a whole name, not part of one
}
