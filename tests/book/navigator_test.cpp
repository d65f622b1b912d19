// Moving through a book: the sequence, links, and back and forward.

#include "book/navigator.h"
#include "book/testbook.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

using book::Book;
using book::LinkTarget;
using book::Navigator;
using booktest::MakeEbook;
using booktest::Page;
using testsupport::TempDir;

namespace {

// Builds a book whose reading sequence is one, two and three, plus extra/side.htm outside the
// sequence and a sound file, then opens it with a Navigator over it.
class NavigatorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = dir / "b";
        MakeEbook(dir / "nav.exe", folder,
                  {{"one.htm", Page("One", "<a href=\"extra/side.htm\">side</a>")},
                   {"two.htm", Page("Two", "")},
                   {"three.htm", Page("Three", "")},
                   {"extra/side.htm", Page("Side", "<a href=\"../two.htm#x\">two</a>")},
                   {"bell.wav", "RIFF"}},
                  {"one.htm", "two.htm", "three.htm"});
        book = Book::Open(dir / "nav.exe");
        nav = std::make_unique<Navigator>(*book);
    }

    // The file name of the page shown.
    std::string At() const { return nav->Current().path.substr(folder.size() + 1); }

    TempDir dir;
    std::string folder;
    // book is declared before nav, so nav, which is built over *book, is destroyed first.
    std::unique_ptr<Book> book;
    std::unique_ptr<Navigator> nav;
};

// Home and GoToPage report false when nothing changes: Home on the page already shown, GoToPage
// with an index past the last page (3 against positions 0 to 2), which leaves the current page in
// place.
TEST_F(NavigatorTest, NextAndPreviousWalkTheSequence) {
    EXPECT_EQ(At(), "one.htm");
    EXPECT_FALSE(nav->CanPrevious());
    EXPECT_FALSE(nav->Previous());
    EXPECT_TRUE(nav->Next());
    EXPECT_TRUE(nav->Next());
    EXPECT_EQ(At(), "three.htm");
    EXPECT_FALSE(nav->CanNext());
    EXPECT_FALSE(nav->Next());
    EXPECT_TRUE(nav->Previous());
    EXPECT_EQ(At(), "two.htm");
    EXPECT_TRUE(nav->Home());
    EXPECT_EQ(At(), "one.htm");
    EXPECT_FALSE(nav->Home()); // already there: no new history entry
    EXPECT_TRUE(nav->GoToPage(2));
    EXPECT_FALSE(nav->GoToPage(3));
    EXPECT_EQ(At(), "three.htm");
}

// The visits here are one, two, three, one; each Back steps one visit earlier, not one page
// earlier in the sequence.
TEST_F(NavigatorTest, BackAndForwardRetraceTheVisits) {
    EXPECT_FALSE(nav->CanBack());
    nav->Next(); // two
    nav->Next(); // three
    nav->Home(); // one
    EXPECT_TRUE(nav->Back());
    EXPECT_EQ(At(), "three.htm");
    EXPECT_TRUE(nav->Back());
    EXPECT_TRUE(nav->Back());
    EXPECT_EQ(At(), "one.htm");
    EXPECT_FALSE(nav->Back());
    EXPECT_TRUE(nav->Forward());
    EXPECT_EQ(At(), "two.htm");
    // A new visit drops the pages ahead.
    nav->GoToPage(0);
    // Visiting a page after stepping back clears the forward entries; Back then returns to two,
    // the page the new visit was made from.
    EXPECT_FALSE(nav->CanForward());
    EXPECT_TRUE(nav->Back());
    EXPECT_EQ(At(), "two.htm");
}

TEST_F(NavigatorTest, LinksLeaveTheSequenceAndComeBack) {
    LinkTarget side = nav->Follow("extra/side.htm");
    EXPECT_EQ(side.kind, LinkTarget::page);
    EXPECT_EQ(At(), "extra/side.htm");
    EXPECT_EQ(nav->Current().position, 0u); // still reading from page one
    // From a page outside the sequence, Next goes on after the page the
    // reader came from, Previous back to it.
    EXPECT_TRUE(nav->CanPrevious());
    // Next from side uses the remembered position 0 and so goes to position 1, two.htm.
    EXPECT_TRUE(nav->Next());
    EXPECT_EQ(At(), "two.htm");
    nav->Back();
    EXPECT_TRUE(nav->Previous());
    EXPECT_EQ(At(), "one.htm");
    nav->Back();

    // A link back into the sequence, to an anchor, takes that page's place.
    EXPECT_EQ(nav->Follow("../two.htm#x").kind, LinkTarget::page);
    EXPECT_EQ(At(), "two.htm");
    EXPECT_EQ(nav->Current().fragment, "x");
    // Landing on a sequence page sets position to that page's index, here 1.
    EXPECT_EQ(nav->Current().position, 1u);
    EXPECT_TRUE(nav->Back());
    EXPECT_EQ(At(), "extra/side.htm");
}

// A page not in the book still becomes a history entry, and Load marks it missing, so Back and
// Forward pass through it like any other visit.
TEST_F(NavigatorTest, MissingPagesAreVisitedSoundsAndAddressesAreNot) {
    EXPECT_EQ(nav->Follow("nothing/here.htm").kind, LinkTarget::missing);
    EXPECT_EQ(At(), "nothing/here.htm");
    EXPECT_TRUE(book->Load(nav->Current().path).missing);
    EXPECT_TRUE(nav->Back());
    EXPECT_EQ(At(), "one.htm");
    EXPECT_TRUE(nav->CanForward());

    for (const char* href : {"bell.wav", "https://example.com/", "mailto:a@b.c", "data:x"}) {
        nav->Follow(href);
        EXPECT_EQ(At(), "one.htm") << href;
    }
    // BELL.WAV still resolves to bell.wav, so link names match the book's files without regard to
    // case.
    EXPECT_EQ(nav->Follow("BELL.WAV").kind, LinkTarget::sound);
}

// The sequence names gone.htm, which the book lacks, so the navigator has no current page and
// every move reports false.
TEST(NavigatorEmptyBook, NoPagesNoMoves) {
    TempDir dir;
    MakeEbook(dir / "e.exe", dir / "b", {}, {"gone.htm"});
    auto book = Book::Open(dir / "e.exe");
    Navigator nav(*book);
    EXPECT_EQ(nav.Current().path, "");
    EXPECT_FALSE(nav.Next());
    EXPECT_FALSE(nav.Home());
    EXPECT_FALSE(nav.CanPrevious());
}

} // namespace
