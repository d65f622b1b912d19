// Books made to stall or exhaust the viewer: pages and pictures that
// inflate to far more than any real one, reading lists of millions of
// lines, and entries of a million chunk records. Each is refused before it
// is inflated, and the rest of the book stays readable.

#include "book/book.h"
#include "book/html.h"
#include "book/pagecompose.h"
#include "book/testbook.h"

#include "archive/format.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <zlib.h>

using book::Book;
using book::ComposePage;
using book::DamagedBookError;
using book::Location;
using booktest::MakeEbook;
using booktest::Page;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// An ebook made byte by byte, for archives that the writer would take long
// to make: entries whose chunk records repeat one record many times.
class RawBook {
  public:
    // An entry of count records, each holding data (compressed: a zlib
    // stream; else stored, cut into full chunks); count 0 gives an entry
    // without a chunk stream.
    void Add(const std::string& name, const std::string& data, bool compressed, int count) {
        archive::PutInt32(body_, static_cast<int32_t>(name.size()));
        body_ += name;
        archive::PutInt32(body_, -1);
        if (count == 0) {
            return;
        }
        body_.append(archive::kChunkMarker, 4);
        std::string record;
        for (size_t at = 0; at < data.size(); at += archive::kChunkSize) {
            std::string part = compressed ? data : data.substr(at, archive::kChunkSize);
            int32_t size = static_cast<int32_t>(part.size());
            archive::PutInt32(record, compressed ? size : -size);
            record += part;
            if (compressed) {
                break;
            }
        }
        for (int i = 0; i < count; ++i) {
            body_ += record;
        }
        archive::PutInt32(body_, 0);
        ++files_;
    }
    void Write(const std::string& path) const {
        std::string out = "TEMPLATE";
        int32_t offset = static_cast<int32_t>(out.size());
        archive::PutInt32(out, 5);
        out += "Ebook";
        archive::PutInt32(out, 0);
        archive::PutInt32(out, files_);
        out += body_;
        archive::PutInt32(out, 0);
        archive::PutInt32(out, offset);
        WriteFile(path, out);
    }

  private:
    std::string body_;
    int32_t files_ = 0;
};

// One zlib stream of a full chunk of zeros: a few dozen bytes.
std::string ZeroChunk() {
    std::string zeros(archive::kChunkSize, '\0');
    uLongf size = compressBound(zeros.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(zeros.data()), zeros.size(), 9);
    out.resize(size);
    return out;
}

Location At(const std::string& path) {
    return Location{path, "", std::nullopt};
}

TEST(HostileBook, PagesAndPicturesBeyondTheirLimitAreRefusedUninflated) {
    TempDir dir;
    const int perMiB = (1 << 20) / archive::kChunkSize;
    struct Case {
        const char* name;
        int chunks;
        int64_t refusedAt; // 0: read
    } cases[] = {
        {"/b/page64.htm", 64 * perMiB, book::kMaxPageBytes},
        {"/b/page512.htm", 512 * perMiB, book::kMaxPageBytes},
        {"/b/limit.txt", 4 * perMiB, 0},
        {"/b/over.txt", 4 * perMiB + 1, book::kMaxPageBytes},
        {"/b/huge.gif", 512 * perMiB, book::kMaxMediaBytes},
        {"/b/big.wav", 64 * perMiB, 0},
    };
    std::string list = "/b/first.htm\r\n";
    for (const auto& c : cases) {
        list += std::string(c.name) + "\r\n";
    }
    RawBook raw;
    raw.Add("/b/t.rea", list, false, 1);
    raw.Add("/b/first.htm", Page("First", "fine"), false, 1);
    std::string zeros = ZeroChunk();
    for (const auto& c : cases) {
        raw.Add(c.name, zeros, true, c.chunks);
    }
    raw.Write(dir / "bomb.exe");

    auto book = Book::Open(dir / "bomb.exe");
    ASSERT_EQ(book->Pages().size(), std::size(cases) + 1);
    for (const auto& c : cases) {
        book::PageContent content = book->Load(c.name);
        EXPECT_EQ(content.tooLarge, c.refusedAt) << c.name;
        EXPECT_EQ(content.bytes.size(),
                  c.refusedAt > 0 ? 0u : static_cast<size_t>(c.chunks) * archive::kChunkSize)
            << c.name;
    }
    std::string shown = ComposePage(*book, At("/b/page512.htm")).html;
    EXPECT_NE(shown.find("This page is too large to be shown"), std::string::npos) << shown;
    EXPECT_NE(shown.find("more than 4 MiB"), std::string::npos) << shown;

    // Finding passes over what is refused and still finds the rest.
    EXPECT_EQ(book->FindPage("fine", 1), std::optional<size_t>(0));
}

TEST(HostileBook, AMillionChunkRecordsOpenAndTheFirstPageSaysSo) {
    TempDir dir;
    RawBook raw;
    raw.Add("/b/t.rea", "/b/a.htm\r\n", false, 1);
    raw.Add("/b/a.htm", "x", false, 1000000);
    raw.Write(dir / "m.exe");
    auto book = Book::Open(dir / "m.exe");
    ASSERT_EQ(book->Pages().size(), 1u);
    EXPECT_EQ(book->Title(), "m.exe");
    book::ComposedPage first = ComposePage(*book, At("/b/a.htm"));
    EXPECT_NE(first.html.find("too large"), std::string::npos) << first.html;
}

TEST(HostileBook, ReadingListsBeyondTheirLimitAreRefused) {
    TempDir dir;
    for (int64_t megabytes : {8, 64}) {
        std::string list = dir / ("list" + std::to_string(megabytes) + ".rea");
        WriteFile(list, std::string(static_cast<size_t>(megabytes << 20), '\n'));
        std::string target = dir / ("r" + std::to_string(megabytes) + ".exe");
        booktest::WriteEbook(target, {list}, "TEMPLATE", archive::clFastest);
        try {
            Book::Open(target);
            ADD_FAILURE() << megabytes << " MiB of reading list were read";
        } catch (const DamagedBookError& e) {
            EXPECT_NE(std::string(e.what()).find("reading list is larger than 4 MiB"),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST(HostileBook, LinesThatMatchNoEntryCostLittle) {
    // 100,000 reading-list lines and entries, none of the lines an entry:
    // each line is looked up by its file name, not against every entry.
    TempDir dir;
    std::string list;
    for (int i = 0; i < 100000; ++i) {
        list += "/elsewhere/line" + std::to_string(i) + ".htm\r\n";
    }
    RawBook raw;
    raw.Add("/b/t.rea", list, false, 1);
    for (int i = 0; i < 100000; ++i) {
        raw.Add("/b/e/file" + std::to_string(i) + ".htm", "", false, 0);
    }
    raw.Write(dir / "w.exe");
    auto book = Book::Open(dir / "w.exe");
    EXPECT_EQ(book->ReadingList().size(), 100000u);
    EXPECT_TRUE(book->Pages().empty());
    // A relative line still finds its entry by the end of the name.
    EXPECT_NE(book->Find("e/file99999.htm"), nullptr);
    EXPECT_EQ(book->Find("x/file99999.htm"), nullptr);
}

TEST(HostileBook, PagesNestedTooDeeplyAreRefused) {
    auto nested = [](int levels) {
        std::string page = "<html><body>";
        for (int i = 0; i < levels; ++i) {
            page += "<div>";
        }
        page += "deep";
        for (int i = 0; i < levels; ++i) {
            page += "</div>";
        }
        return page + "</body></html>";
    };
    EXPECT_EQ(book::HtmlDepth("<p>tag<p>soup"), 4u);   // html, body, p, text
    EXPECT_EQ(book::HtmlDepth(nested(20000)), 20003u); // html, body, divs, text

    TempDir dir;
    MakeEbook(dir / "n.exe", dir / "b", {{"ok.htm", nested(900)}, {"deep.htm", nested(20000)}},
              {"ok.htm", "deep.htm"});
    auto book = Book::Open(dir / "n.exe");
    book::ComposedPage ok = ComposePage(*book, At(dir / "b/ok.htm"));
    EXPECT_EQ(ok.kind, book::ComposedPage::htmlPage);
    book::ComposedPage deep = ComposePage(*book, At(dir / "b/deep.htm"));
    EXPECT_EQ(deep.kind, book::ComposedPage::messagePage);
    EXPECT_NE(deep.html.find("20003 levels deep"), std::string::npos) << deep.html;
}

TEST(HostileBook, PagesTooCostlyToParseOrStyleGetTheirErrorPage) {
    auto repeat = [](int count, const std::string& part) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += part;
        }
        return text;
    };
    std::string attributes;
    for (int i = 0; i < 100000; ++i) {
        attributes += " a" + std::to_string(i) + "=1";
    }
    std::string paragraphs = repeat(1000, "<p>x</p>");
    struct Case {
        const char* name;
        std::string html;
        const char* says; // nullptr: shown
    } cases[] = {
        {"attributes.htm", "<div" + attributes + ">x</div>", "gives one element 100000 attributes"},
        {"rules.htm", "<style>" + repeat(6000, "p { color: red }\n") + "</style>" + paragraphs,
         "style rules to match"},
        {"linked.htm", "<link rel=stylesheet href='css/many.css'>" + paragraphs,
         "style rules to match"},
        // A sheet that imports itself is read once, as browsers read it.
        {"loop.htm", "<link rel=stylesheet href='css/loop.css'>" + paragraphs, nullptr},
        {"spans.htm",
         "<table><tr><td colspan=3>a</td></tr><tr><td>1<td>2<td>3</tr>"
         "<tr><td colspan=2147483647 rowspan=2147483647>x</table>",
         nullptr},
        {"styled.htm", "<link rel=stylesheet href='css/few.css'>" + paragraphs, nullptr},
        // An import resolves from its sheet: css/heavy.css, not heavy.css.
        {"nested.htm", "<link rel=stylesheet href='css/nested.css'>" + paragraphs,
         "style rules to match"},
        {"beside.htm", "<link rel=stylesheet href='css/beside.css'>" + paragraphs, nullptr},
        // A rule whose parts are each tried on every ancestor, over a deep
        // tree; and a long page whose sheet asks where elements stand among
        // their few siblings.
        {"chain.htm", "<link rel=stylesheet href='css/chain.css'>" + repeat(900, "<div>") + "<p>x",
         "style rules to match"},
        {"long.htm",
         "<link rel=stylesheet href='css/theme.css'>" +
             repeat(5000, "<p><a>x</a> <code>y</code> <em>z</em> <b>w</b></p>"),
         nullptr},
        // Each cell is checked against every row above it.
        {"rows.htm", "<table>" + repeat(100000, "<tr><td>y") + "</table>",
         "has a table of 100000 rows"},
        {"wide.htm", "<table><tr><td colspan=1000>x" + repeat(20000, "<tr><td>y") + "</table>",
         "has a table of 20001 rows"},
        {"data.htm", "<table>" + repeat(8000, "<tr><td>1<td>2<td>3<td>4<td>5") + "</table>",
         nullptr},
    };
    std::vector<booktest::BookFile> files = {
        {"css/many.css", repeat(30000, "p { color: red }\n")},
        {"css/loop.css", "@import url(../css/loop.css); p { color: red }"},
        {"css/few.css", repeat(200, "p { color: red }\n")},
        {"css/nested.css", "@import url(heavy.css);"},
        {"css/heavy.css", repeat(30000, "p { color: red }\n")},
        {"css/beside.css", "@import url(../css/few.css); @import url(css/heavy.css);"},
        {"css/chain.css", "span div div p { color: red }"},
        {"css/theme.css",
         repeat(40, "td > :first-child, dd > :last-child, li:first-child > :first-child, "
                    "dl > dt span ~ em, div.body div p { margin: 0 }\n")},
    };
    std::vector<std::string> lines;
    for (const Case& c : cases) {
        files.push_back({c.name, c.html});
        lines.push_back(c.name);
    }
    TempDir dir;
    MakeEbook(dir / "h.exe", dir / "b", files, lines);
    auto book = Book::Open(dir / "h.exe");
    for (const Case& c : cases) {
        book::ComposedPage page = ComposePage(*book, At(dir / ("b/" + std::string(c.name))));
        if (c.says == nullptr) {
            EXPECT_EQ(page.kind, book::ComposedPage::htmlPage) << c.name << ": " << page.html;
            continue;
        }
        EXPECT_EQ(page.kind, book::ComposedPage::messagePage) << c.name;
        EXPECT_NE(page.html.find("This page cannot be shown"), std::string::npos) << c.name;
        EXPECT_NE(page.html.find(c.says), std::string::npos)
            << c.name << ": " << page.html.substr(0, 400);
        EXPECT_NE(page.html.find(c.name), std::string::npos) << c.name;
    }
}

} // namespace
