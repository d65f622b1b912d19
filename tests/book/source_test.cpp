// A book opened from a title list of files on disk against the same book
// opened from the archive that the writer packs of that title list: pages,
// titles, links, finding and what every page loads must be the same, and
// files that change after the list was read fail as damaged entries do.

#include "book/book.h"
#include "book/testbook.h"

#include "platform/fileio.h"
#include "platform/linelist.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <map>

using book::Book;
using book::LinkTarget;
using book::PageContent;
using booktest::Page;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

class TitleListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = dir / "book";
        auto write = [this](const std::string& path, const std::string& bytes) {
            WriteFile(folder + "/" + path, bytes);
        };
        write("Intro.htm", Page("A Tour &amp; more",
                                "<p>Welcome to the tour. <a href=\"sub/Second.htm#part\">on</a> "
                                "<a href=\"gone.htm\">gone</a> <a href=\"notes.txt\">notes</a> "
                                "<a href=\"sound/Bell.wav\">bell</a></p>"));
        write("sub/Second.htm", Page("Second", "<p>The second page of the tour.</p>"));
        write("notes.txt", "plain words about the tour\r\n");
        write("pics/Logo.GIF", "GIF89a-picture-bytes");
        write("sound/Bell.wav", "RIFF....WAVEfmt ");
        write("chapter1.htm", Page("", "<p>first chapter</p>"));
        write("chapter2.htm", Page("Two", "<p>second chapter</p>"));
        write("data.bin", std::string("\x01\x00\x02\x00", 4));
        write("readme.nfo", "text of an unknown kind");
        write("big.txt", testsupport::TextBytes(book::kMaxPageBytes + 1));
        write("empty.htm", "");
        write("old.htm", Page("Old", "dated before 1980"));
        testsupport::SetModificationTime(folder + "/old.htm", 1975, 6, 1);
        for (const char* line : {"Intro.htm", "sub/Second.htm", "gone.htm", "notes.txt",
                                 "NOTES.TXT", "pics/Logo.GIF", "sound/Bell.wav", "chapter*.htm",
                                 "data.bin", "readme.nfo", "big.txt", "empty.htm", "old.htm"}) {
            lines.push_back(folder + "/" + line);
        }
        // The archive of the same list, packed as the composer packs it.
        const std::string readingList = dir / "book.rea";
        platform::WriteLineList(readingList, lines);
        std::vector<std::string> specs{readingList};
        specs.insert(specs.end(), lines.begin(), lines.end());
        booktest::WriteEbook(dir / "book.qba", specs, "", archive::clMax, false);
    }

    std::unique_ptr<Book> OpenArchive() {
        return Book::Open(dir / "book.qba", "Tour", archive::Layout::archive);
    }
    std::unique_ptr<Book> OpenList() { return Book::OpenTitleList(lines, "Tour"); }

    TempDir dir;
    std::string folder;
    std::vector<std::string> lines;
};

size_t OpenDescriptors() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator()));
}

void ExpectSameContent(const PageContent& list, const PageContent& packed) {
    EXPECT_EQ(list.kind, packed.kind);
    EXPECT_EQ(list.bytes, packed.bytes);
    EXPECT_EQ(list.missing, packed.missing);
    EXPECT_EQ(list.error, packed.error);
    EXPECT_EQ(list.tooLarge, packed.tooLarge);
}

TEST_F(TitleListTest, GivesTheBookThatItsArchiveHolds) {
    auto packed = OpenArchive();
    auto list = OpenList();

    EXPECT_EQ(list->ReadingList(), packed->ReadingList());
    EXPECT_EQ(list->Title(), "A Tour & more");
    EXPECT_EQ(list->Title(), packed->Title());
    ASSERT_EQ(list->Pages().size(), packed->Pages().size());
    // The wildcard line and the missing and old files have no page; the line
    // written twice in other case has two.
    EXPECT_EQ(list->Pages().size(), 10u);
    for (size_t i = 0; i < packed->Pages().size(); ++i) {
        SCOPED_TRACE(packed->Pages()[i].path);
        EXPECT_EQ(list->Pages()[i].path, packed->Pages()[i].path);
        EXPECT_EQ(list->Pages()[i].entry->name, packed->Pages()[i].entry->name);
        EXPECT_EQ(list->PageTitle(i), packed->PageTitle(i));
        EXPECT_EQ(list->PageText(i), packed->PageText(i));
    }
    for (const char* query : {"TOUR", "second", "chapter", "unknown kind", "nowhere"}) {
        SCOPED_TRACE(query);
        for (size_t start : {0u, 3u}) {
            EXPECT_EQ(list->FindPage(query, start), packed->FindPage(query, start));
        }
    }

    const std::string from = folder + "/Intro.htm";
    for (const char* href : {"sub/Second.htm#part", "gone.htm", "notes.txt", "sound/Bell.wav",
                             "http://example.org/", "ftp://example.org/", "#top", ""}) {
        SCOPED_TRACE(href);
        LinkTarget a = list->Resolve(from, href);
        LinkTarget b = packed->Resolve(from, href);
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_EQ(a.path, b.path);
        EXPECT_EQ(a.fragment, b.fragment);
        EXPECT_EQ(a.url, b.url);
    }

    std::vector<std::string> asked = lines;
    asked.push_back(folder + "/chapter1.htm");
    asked.push_back(folder + "/sub/second.htm#not-a-fragment");
    for (const std::string& path : asked) {
        SCOPED_TRACE(path);
        ExpectSameContent(list->Load(path), packed->Load(path));
    }
    EXPECT_TRUE(list->Load(folder + "/gone.htm").missing);
    EXPECT_TRUE(list->Load(folder + "/old.htm").missing);
    EXPECT_EQ(list->Load(folder + "/big.txt").tooLarge, book::kMaxPageBytes);
    EXPECT_EQ(list->Archive(), nullptr);
    EXPECT_NE(packed->Archive(), nullptr);
}

// A file is read when its page is asked for, so what happened to it since
// the list was read shows then, as a damaged entry of an archive does.
TEST_F(TitleListTest, FilesThatChangedAfterTheListWasReadLoadAsTheyAreNow) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> change;
        bool error;
        int64_t tooLarge;
        const char* bytes;
    };
    const Case cases[] = {
        {"removed", [](const std::string& path) { std::filesystem::remove(path); }, true, 0, ""},
        {"made a folder",
         [](const std::string& path) {
             std::filesystem::remove(path);
             std::filesystem::create_directory(path);
         },
         true, 0, ""},
        {"grown past the page limit",
         [](const std::string& path) {
             WriteFile(path, testsupport::TextBytes(book::kMaxPageBytes + 1));
         },
         false, book::kMaxPageBytes, ""},
        {"rewritten", [](const std::string& path) { WriteFile(path, "new words"); }, false, 0,
         "new words"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(folder + "/notes.txt", "plain words about the tour\r\n");
        auto list = OpenList();
        c.change(folder + "/notes.txt");
        PageContent content = list->Load(folder + "/notes.txt");
        EXPECT_FALSE(content.missing);
        EXPECT_EQ(!content.error.empty(), c.error) << content.error;
        if (c.error) {
            EXPECT_NE(content.error.find(folder + "/notes.txt"), std::string::npos);
        }
        EXPECT_EQ(content.tooLarge, c.tooLarge);
        EXPECT_EQ(content.bytes, c.bytes);
        // The page's text and a search pass over it instead of failing.
        EXPECT_EQ(list->PageText(*list->PageIndexOf(folder + "/notes.txt")), c.bytes);
        std::filesystem::remove_all(folder + "/notes.txt");
    }
}

// Files are opened only to be read, once for each read, and each is closed
// again; a file its opener refuses loads as an error and the rest read on.
TEST_F(TitleListTest, EachReadOpensItsFileOnceThroughTheOpener) {
    std::map<std::string, int> opened;
    const std::string refused = folder + "/sub/Second.htm";
    auto open = [&](const std::string& path) {
        ++opened[path];
        return path == refused ? -1 : platform::OpenRegularFile(path);
    };
    const size_t descriptors = OpenDescriptors();
    auto list = Book::OpenTitleList(lines, "Tour", open);
    EXPECT_TRUE(opened.empty()) << "the list is read without opening its files";

    const std::string intro = folder + "/Intro.htm";
    EXPECT_EQ(list->PageTitle(0), "A Tour & more");
    EXPECT_EQ(opened[intro], 1);
    EXPECT_EQ(list->Load(intro).error, "");
    EXPECT_EQ(opened[intro], 2);

    PageContent second = list->Load(refused);
    EXPECT_NE(second.error.find("Cannot open file " + refused), std::string::npos) << second.error;
    EXPECT_EQ(list->PageTitle(1), "Second.htm"); // the file name, as for a damaged page
    EXPECT_EQ(list->FindPage("second page", 0), std::nullopt);
    EXPECT_EQ(list->FindPage("plain words", 0), list->PageIndexOf(folder + "/notes.txt"));
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_F(TitleListTest, AnEmptyListIsABookWithoutPages) {
    auto list = Book::OpenTitleList({}, "Empty");
    EXPECT_TRUE(list->ReadingList().empty());
    EXPECT_TRUE(list->Pages().empty());
    EXPECT_EQ(list->Title(), "Empty");
    EXPECT_FALSE(list->FindPage("x", 0));
    // The reading list has no name by which a link could reach it.
    EXPECT_TRUE(list->Load("").missing);
}

} // namespace

// The list is held whole: lines that come to more than the reading list's
// limit are refused as a list too large, never as a damaged ebook, while a
// list of exactly the limit opens.
TEST(TitleListLimit, AListBeyondTheReadingListLimitIsRefusedAsTooLarge) {
    // 1 KiB a line with its CR LF: the limit is a whole number of lines.
    const std::string line(1022, 'a');
    std::vector<std::string> lines(book::kMaxReadingListBytes / 1024, "/nowhere/" + line.substr(9));
    auto atLimit = Book::OpenTitleList(lines, "full.ebo");
    EXPECT_EQ(atLimit->ReadingList().size(), lines.size());

    lines.back() += "b";
    try {
        Book::OpenTitleList(lines, "full.ebo");
        FAIL() << "a list one byte beyond the limit opened";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.Kind(), platform::ErrorKind::limit);
        EXPECT_STREQ(e.what(),
                     "The title list of full.ebo is too large: its lines come to more than 4 MiB");
    }
}
