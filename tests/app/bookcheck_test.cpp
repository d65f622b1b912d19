// What the pages of a title list use, found on disk, and what is missing.
#include "app/bookcheck.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;
using Names = std::vector<std::string>;

// A small book folder: pictures, sheets, fonts and sounds that pages may
// use, every one of them on disk.
class UsedFilesTest : public testing::Test {
  protected:
    // book ends in '/', so the paths below are formed by plain concatenation with it.
    UsedFilesTest() : book(dir / "site/book/") {
        for (const char* file : {"pics/a.png", "pics/b.JPEG", "pics/c.gif", "pics/my pic.png",
                                 "css/fonts/f.ttf", "sounds/s.mp3", "listed.png", "other.htm"}) {
            WriteFile(book + file, "bytes of " + std::string(file));
        }
        // The sheets give an import chain, chain.css to deeper/d.css, whose url() references
        // resolve from d.css's own folder, and a pair of sheets that import each other.
        WriteFile(book + "css/a.css", "p { color: red }");
        WriteFile(book + "css/chain.css", "@import url(deeper/d.css);");
        WriteFile(book + "css/deeper/d.css",
                  "p { background: url(../../pics/a.png) }\n"
                  "@font-face { font-family: x; src: url(\"../fonts/f.ttf\") }");
        WriteFile(book + "css/loop1.css", "@import 'loop2.css'; p { color: red }");
        WriteFile(book + "css/loop2.css", "@import 'loop1.css'; p { color: blue }");
        // An SVG picture that draws a.png, named from the SVG's own folder.
        WriteFile(book + "pics/d.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" "
                                       "height=\"9\"><image href=\"a.png\" width=\"9\" "
                                       "height=\"9\"/></svg>");
        // Files outside the book folder, one level up and further away, which Relative shows with
        // a "~/" prefix.
        WriteFile(dir / "site/shared/logo.png", "a logo one level out");
        WriteFile(dir / "elsewhere/x.png", "a picture far away");
    }

    // The used files as paths from the book's folder (or the scratch
    // folder's, for those outside it).
    Names Relative(const Names& paths) const {
        Names relative;
        for (const std::string& path : paths) {
            // book is tested before the scratch folder because it lies inside it.
            if (path.starts_with(book)) {
                relative.push_back(path.substr(book.size()));
            } else if (path.starts_with(dir.path() + "/")) {
                relative.push_back("~/" + path.substr(dir.path().size() + 1));
            } else {
                relative.push_back(path);
            }
        }
        return relative;
    }

    TempDir dir;
    std::string book;
};

TEST_F(UsedFilesTest, EveryFormOfReferenceFindsItsFileFromTheFileThatWritesIt) {
    struct Case {
        const char* name;
        std::string markup;
        // The expected paths, relative to the book folder, exactly as FindUsedFiles returns them,
        // so order and the absence of repeats both count.
        Names used; // in the order found
    } cases[] = {
        {"linked sheet", "<link rel=\"stylesheet\" href=\"css/a.css\">", {"css/a.css"}},
        {"import in a style element", "<style>@import \"css/a.css\";</style>", {"css/a.css"}},
        {"url() of a style attribute",
         "<p style=\"background: url('pics/a.png')\">x</p>",
         {"pics/a.png"}},
        {"img and background attribute",
         "<img src=\"pics/b.JPEG\"><table background=\"pics/c.gif\"><tr><td>x</td></tr></table>",
         {"pics/b.JPEG", "pics/c.gif"}},
        {"import chain, each url from its own sheet, and a font",
         "<link rel=\"stylesheet\" href=\"css/chain.css\">",
         {"css/chain.css", "css/deeper/d.css", "pics/a.png", "css/fonts/f.ttf"}},
        {"SVG picture and the picture it draws",
         "<img src=\"pics/d.svg\">",
         {"pics/d.svg", "pics/a.png"}},
        {"links: a sound and a picture, not a page, a web address or an anchor",
         "<a href=\"sounds/s.mp3\">s</a><a href=\"pics/a.png\">a</a><a href=\"other.htm\">o</a>"
         "<a href=\"http://example.com/y.png\">w</a><a href=\"#top\">t</a>"
         "<img src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\">",
         {"sounds/s.mp3", "pics/a.png"}},
        {"escapes, query and fragment",
         "<img src=\"pics/my%20pic.png?v=2#x\">",
         {"pics/my pic.png"}},
        {"one level out and a full path",
         "<img src=\"../shared/logo.png\"><img src=\"" + dir / "elsewhere/x.png" + "\">",
         {"~/site/shared/logo.png", "~/elsewhere/x.png"}},
        {"a title's own file and a repeat",
         "<img src=\"listed.png\"><img src=\"pics/A.png\">"
         "<img src=\"pics/a.png\"><img src=\"./pics/a.png\">",
         {"pics/a.png"}},
        {"a name in another case, as the viewer finds it",
         "<img src=\"PICS/B.jpeg\">",
         {"pics/b.JPEG"}},
        {"sheets that import each other",
         "<link rel=\"stylesheet\" href=\"css/loop1.css\">",
         {"css/loop1.css", "css/loop2.css"}},
    };
    // One page file is rewritten for each case. listed.png is passed as a second title, so a case
    // that references it checks that a title's own file is not reported as used.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(book + "page.htm", "<html><body>" + c.markup + "</body></html>");
        const app::UsedFiles used = app::FindUsedFiles({book + "page.htm", book + "listed.png"});
        EXPECT_EQ(Relative(used.paths), c.used);
        // Every file the cases reference exists, matching case aside, so no case expects a
        // warning.
        EXPECT_EQ(used.warnings, Names{});
    }
}

// A file used but missing is told once, with the first file that uses it
// and how many others do; a sheet is listed as a title and read as one.
TEST_F(UsedFilesTest, AMissingFileIsToldOnceWithTheFilesThatUseIt) {
    // gone.png is used twice by one.htm, once by two.htm and once by a sheet given as a title. It
    // is expected once, as "one.htm and 2 other files", so the repeat within one.htm counts as one
    // use.
    WriteFile(book + "one.htm", "<img src=\"pics/gone.png\"><img src=\"pics/gone.png\">"
                                "<link rel=\"stylesheet\" href=\"css/lost.css\">");
    WriteFile(book + "two.htm", "<p style=\"background: url(pics/gone.png)\">two</p>");
    WriteFile(book + "css/own.css", "div { background: url(../pics/gone.png) }");
    const app::UsedFiles used =
        app::FindUsedFiles({book + "one.htm", book + "two.htm", book + "css/own.css"});
    // None of the referenced files exist, so no used paths are expected.
    EXPECT_EQ(used.paths, Names{});
    // In the order the scan finds them: a page's sheets before its body.
    EXPECT_EQ(used.warnings,
              (Names{"missing: " + book + "css/lost.css, used by " + book + "one.htm",
                     "missing: " + book + "pics/gone.png, used by " + book +
                         "one.htm and 2 other files"}));

    // The whole check: the titles' warnings first, then the missing files.
    const app::BookCheck check =
        app::CheckBook({book + "one.htm", book + "none.htm", book + "two.htm"});
    // none.htm does not exist, so only two pages are counted. The three warnings are its "not
    // found" line followed by the two missing files.
    EXPECT_EQ(check.pages, 2u);
    ASSERT_EQ(check.warnings.size(), 3u);
    EXPECT_EQ(check.warnings[0], "not found: " + book + "none.htm");
    EXPECT_EQ(check.warnings[1].substr(0, 9), "missing: ");
}

TEST(BookSummary, CountsInWords) {
    // Each case gives the pages, used files and warnings counts, and checks the singular words for
    // 1 and "no" for 0.
    const std::pair<std::vector<size_t>, const char*> cases[] = {
        {{12, 9, 2}, "12 pages, 9 files they use, 2 warnings"},
        {{1, 1, 1}, "1 page, 1 file they use, 1 warning"},
        {{3, 0, 0}, "3 pages, no files they use, no warnings"},
    };
    for (const auto& [counts, summary] : cases) {
        EXPECT_EQ(app::BookSummary(counts[0], counts[1], counts[2]), summary);
    }
}

} // namespace
