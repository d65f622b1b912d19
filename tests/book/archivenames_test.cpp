// The names a book's files take in its archive: from the book's folder, one
// level out under _outside/, the marker pages and the reading list by their
// file names, anything else under _outside/ by its file name, numbered when
// taken; and the links that reach files one level out.

#include "book/archivenames.h"

#include "archive/backup.h"
#include "archive/format.h"
#include "archive/stream.h"
#include "book/book.h"
#include "platform/linelist.h"
#include "platform/paths.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using book::ArchiveNames;
using book::ArchivePath;
using book::BookFolder;
using book::FullPathNames;
using book::OutsideLinkName;
using Names = std::vector<std::string>;
using testsupport::WriteFile;

// Each case gives the paths of a book's files and the folder that BookFolder must find for them;
// the answer always ends with a separator, and no paths at all give "". Folders are matched part
// by part, not as text: "/home/ann/book/a.htm" and "/home/ann/bookx/b.htm" share the text
// "/home/ann/book" but only the folder "/home/ann/", so that is the answer. Marker pages named
// bookbegin.htm or bookend.htm, in any case, take no part unless they are all there is. When only
// the root is shared, the first file's folder is taken.
TEST(BookFolder, IsTheDeepestFolderThatHoldsTheTitlesBesideTheMarkers) {
    struct Case {
        const char* name;
        Names paths;
        std::string folder;
    } cases[] = {
        {"one file", {"/home/ann/book/a.htm"}, "/home/ann/book/"},
        {"nested folders",
         {"/home/ann/book/sub/deep/a.htm", "/home/ann/book/b.htm", "/home/ann/book/sub/c.gif"},
         "/home/ann/book/"},
        {"a name that starts like a folder's",
         {"/home/ann/book/a.htm", "/home/ann/bookx/b.htm"},
         "/home/ann/"},
        {"markers beside the program are left out",
         {"/opt/qb/bookbegin.htm", "/home/ann/book/a.htm", "/home/ann/book/pics/b.gif",
          "/opt/qb/BOOKEND.HTM"},
         "/home/ann/book/"},
        {"only markers", {"/opt/qb/bookbegin.htm", "/opt/qb/bookend.htm"}, "/opt/qb/"},
        {"no common folder but the root: the first file's folder",
         {"/home/ann/book/a.htm", "/media/stick/b.htm"},
         "/home/ann/book/"},
        {"nothing", {}, ""},
    };
    // SCOPED_TRACE puts the case's name on any failure inside the loop, so a failing row can be
    // told apart from the others.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BookFolder(c.paths), c.folder);
    }
}

TEST(ArchiveNames, NameEachFileFromTheBooksFolderAndNothingElseOfItsPath) {
    const std::string book = "/home/ann/site/book/";
    struct Case {
        const char* name;
        // The second field of an ArchivePath, set to true only on "Tour.rea", marks the reading
        // list, which is named by its file name wherever it lies.
        std::vector<ArchivePath> paths;
        Names names;
    } cases[] = {
        {"files of the folder and below keep their case",
         {{book + "Intro.htm"}, {book + "pics/Logo.GIF"}, {book + "sub/deep/x.txt"}},
         {"Intro.htm", "pics/Logo.GIF", "sub/deep/x.txt"}},
        {"one path in two cases is one name",
         {{book + "notes.txt"}, {book + "NOTES.TXT"}, {book + "a.htm"}},
         {"notes.txt", "notes.txt", "a.htm"}},
        {"one level out keeps its place under _outside",
         {{book + "a.htm"}, {"/home/ann/site/css/site.css"}, {"/home/ann/site/top.htm"}},
         {"a.htm", "_outside/css/site.css", "_outside/top.htm"}},
        {"markers and the reading list elsewhere by their file names",
         {{"/opt/qb/bookbegin.htm"},
          {book + "a.htm"},
          {"/home/ann/site/out/Tour.rea", true},
          {"/home/ann/site/bookend.htm"}},
         {"bookbegin.htm", "a.htm", "Tour.rea", "bookend.htm"}},
        {"a marker of the book's own folder is a file of the folder",
         {{book + "sub/bookbegin.htm"}},
         {"sub/bookbegin.htm"}},
        {"anything else by its file name",
         {{"/usr/share/fonts/Serif.ttf"}, {"/tmp/x/photo.jpeg"}},
         {"_outside/Serif.ttf", "_outside/photo.jpeg"}},
        {"taken names are numbered, files of the folder never",
         {{"/tmp/a/style.css"},
          {"/tmp/b/STYLE.css"},
          {"/home/ann/site/style.css"},
          {book + "_outside/2/style.css"},
          {"/opt/qb/bookbegin.htm"},
          {book + "bookbegin.htm"},
          {"/tmp/c/style.css"}},
         {"_outside/3/style.css", "_outside/4/STYLE.css", "_outside/style.css",
          "_outside/2/style.css", "_outside/2/bookbegin.htm", "bookbegin.htm",
          "_outside/5/style.css"}},
        {"specifications are named as paths",
         {{book + "pics/*.gif"}, {"/tmp/x/*.htm"}},
         {"pics/*.gif", "_outside/*.htm"}},
        {"a path that names no file has no name", {{book + "sub/"}}, {""}},
    };
    // The book's folder is given with its closing separator, as BookFolder returns it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArchiveNames(c.paths, book), c.names);
    }
}

// With "/" as the book's folder, only files directly in the root are inside. "/home/ann/b.htm" has
// no folder one level out to keep, so it is named by its file name under _outside. A marker keeps
// its bare file name.
TEST(ArchiveNames, BelowTheRootOnlyTheRootsOwnFilesAreInside) {
    EXPECT_EQ(ArchiveNames({{"/a.htm"}, {"/home/ann/b.htm"}, {"/home/ann/bookend.htm"}}, "/"),
              (Names{"a.htm", "_outside/b.htm", "bookend.htm"}));
    // A book directly below the root has no folder one level out.
    EXPECT_EQ(ArchiveNames({{"/book/a.htm"}, {"/etc/b.css"}}, "/book/"),
              (Names{"a.htm", "_outside/b.css"}));
}

// Each absolute path gives its tails from the longest down to the bare file name, each followed by
// the same tail under "_outside/". A doubled separator starts no tail and stays inside the longer
// ones. A path with a drive keeps its backslashes.
TEST(FullPathNames, AreTheTailsOfThePathLongestFirstEachAlsoUnderOutside) {
    EXPECT_EQ(FullPathNames("/home/ann//pics/a.gif"),
              (Names{"home/ann//pics/a.gif", "_outside/home/ann//pics/a.gif", "ann//pics/a.gif",
                     "_outside/ann//pics/a.gif", "pics/a.gif", "_outside/pics/a.gif", "a.gif",
                     "_outside/a.gif"}));
    EXPECT_EQ(FullPathNames("c:\\book\\a.htm"),
              (Names{"book\\a.htm", "_outside/book\\a.htm", "a.htm", "_outside/a.htm"}));
    // Relative paths, the empty path, the root alone and a bare drive have no tails.
    for (const char* relative : {"a.htm", "pics/a.gif", "", "/", "c:"}) {
        EXPECT_EQ(FullPathNames(relative), Names{}) << relative;
    }
    // The tails of at most 64 parts, and nothing of a path longer than the
    // system takes.
    std::string deep;
    // The path has 70 "/p" parts plus "a.gif": 71 parts in all. Only the last 64 parts give tails,
    // two names each, which makes 128. The longest tail is 63 "p/" parts (126 characters) plus
    // "a.gif" (5), so 131 characters.
    for (int i = 0; i < 70; ++i) {
        deep += "/p";
    }
    const Names tails = FullPathNames(deep + "/a.gif");
    ASSERT_EQ(tails.size(), 128u);
    EXPECT_EQ(tails.front().size(), 63 * 2 + 5u);
    EXPECT_EQ(tails.back(), "_outside/a.gif");
    // A separator followed by 4096 characters makes a path of 4097 characters.
    EXPECT_EQ(FullPathNames("/" + std::string(4096, 'x')), Names{});
}

// "from" is a name already in the archive and the link is resolved against it; only a link that
// ends exactly one level above the book's folder gets a name, always under lower-case "_outside/"
// with forward slashes. For example, "sub/a.htm" plus "../../css/site.css" climbs from sub to the
// book's folder and then one level out, so the name is "_outside/css/site.css". A page already
// under _outside (in any case) may link further within that level, but not above it.
TEST(OutsideLinkName, ReachesFilesOneLevelOutOfTheBooksFolder) {
    struct Case {
        const char* from;
        const char* link;
        std::optional<std::string> name;
    } cases[] = {
        {"intro.htm", "../css/site.css", "_outside/css/site.css"},
        {"sub/deep/a.htm", "../../../top.htm", "_outside/top.htm"},
        {"intro.htm", "..\\css\\site.css", "_outside/css/site.css"},
        {"sub/a.htm", "../../css/site.css", "_outside/css/site.css"},
        {"_outside/css/site.css", "../img/bg.png", "_outside/img/bg.png"},
        {"_OUTSIDE/site.css", "img/bg.png", "_outside/img/bg.png"},
        // Two levels out, or still in the book: nothing.
        {"intro.htm", "../../x.htm", std::nullopt},
        {"_outside/site.css", "../x.htm", std::nullopt},
        {"sub/a.htm", "../b.htm", std::nullopt},
        {"intro.htm", "b.htm", std::nullopt},
        // Absolute links and books named by full paths.
        {"intro.htm", "/x.htm", std::nullopt},
        {"intro.htm", "c:\\x.htm", std::nullopt},
        {"/home/ann/book/a.htm", "../x.htm", std::nullopt},
    };
    // The trace shows both the page and the link, since several rows share a page.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.link);
        EXPECT_EQ(OutsideLinkName(c.from, c.link), c.name);
    }
}

// A book whose pages lie in a folder of a site, with a style sheet and a
// page one level out of it and a sheet further away, named as a book that
// carries those files is named: links reach what they reached when names
// were full paths, except files more than one level out.
TEST(ArchiveNames, LinksReachTheFilesTheyReachedUnderFullPaths) {
    // The book's folder is site/book/. css, img and top.htm lie one level out in site/, and
    // far.css lies two levels out in elsewhere/.
    testsupport::TempDir dir;
    const std::string site = dir / "site/";
    const std::string book = site + "book/";
    const std::vector<std::pair<std::string, std::string>> files = {
        {book + "Intro.htm", "<title>Intro</title>"},
        {book + "sub/Second.htm", "<title>Second</title>"},
        {site + "css/site.css", "body { background: url(../img/bg.png) }"},
        {site + "img/bg.png", "PNG-bytes"},
        {site + "top.htm", "<title>Top</title>"},
        {dir / "elsewhere/far.css", "p { color: red }"},
    };
    std::vector<book::ArchivePath> paths;
    for (const auto& [path, bytes] : files) {
        WriteFile(path, bytes);
        paths.push_back({path});
    }
    // far.css is too far out to keep its folder, so it is named by its file name under _outside.
    const Names names = ArchiveNames(paths, book);
    EXPECT_EQ(names, (Names{"Intro.htm", "sub/Second.htm", "_outside/css/site.css",
                            "_outside/img/bg.png", "_outside/top.htm", "_outside/far.css"}));

    // Packed twice: under these names, and under full paths.
    auto pack = [&](const std::string& target, const Names& entryNames) {
        // The reading list holds the first two names, the two pages. Each file is stored under its
        // name lower-cased, after the list, which is stored as "tour.rea".
        const std::string readingList = dir / "list.rea";
        platform::WriteLineList(readingList, {entryNames[0], entryNames[1]});
        std::vector<archive::ExpandedFile> named = {{"tour.rea", readingList}};
        for (size_t i = 0; i < files.size(); ++i) {
            named.push_back({platform::LowerAscii(entryNames[i]), files[i].first});
        }
        // The archive is written after these 8 bytes, and the closing Int32 of 8 tells where it
        // starts.
        WriteFile(target, "TEMPLATE");
        archive::FileOutputStream out;
        ASSERT_TRUE(out.Open(target) && out.SeekToEnd());
        archive::TBackupFile writer;
        ASSERT_TRUE(writer.BackupFilesToStream(named, &out));
        std::string offset;
        archive::PutInt32(offset, 8);
        ASSERT_TRUE(out.Write(offset.data(), offset.size()) && out.Close());
    };
    // The second book keeps each file under the full path it was written at, in the same order as
    // names.
    Names fullPaths;
    for (const auto& file : files) {
        fullPaths.push_back(file.first);
    }
    pack(dir / "named.exe", names);
    pack(dir / "full.exe", fullPaths);
    // Both books are opened from the archives packed above, so the same link can be followed in
    // each.
    const auto named = book::Book::Open(dir / "named.exe");
    const auto full = book::Book::Open(dir / "full.exe");

    // Indexes in "from" refer to both the files list and names: 0 is Intro.htm, 1 Second.htm, 2
    // site.css and 4 top.htm.
    const struct {
        size_t from; // the file the link is written in
        std::string href;
        std::string reaches; // the name it reaches under the book's names, "" for none
    } links[] = {
        {0, "sub/Second.htm", "sub/Second.htm"},
        {1, "../Intro.htm", "Intro.htm"},
        {0, "../css/site.css", "_outside/css/site.css"},
        {1, "../../css/site.css#x", "_outside/css/site.css"},
        {0, "..\\top.htm", "_outside/top.htm"},
        {2, "../img/bg.png", "_outside/img/bg.png"},
        {4, "img/bg.png", "_outside/img/bg.png"},
        {0, "../../elsewhere/far.css", ""},
        {4, "book/Intro.htm", ""},
        {0, "../gone.htm", ""},
        // The full paths the files had: in the book's folder, one level out
        // and further away.
        {0, book + "sub/Second.htm", "sub/Second.htm"},
        {1, "file://" + site + "css/site.css", "_outside/css/site.css"},
        {0, dir / "elsewhere/far.css", "_outside/far.css"},
        {0, dir / "elsewhere/gone.css", ""},
    };
    // A link expected to reach nothing is checked only in the named book. Under full paths
    // "../../elsewhere/far.css" could still reach far.css, but two levels out is past what
    // OutsideLinkName reaches. "book/Intro.htm" from _outside/top.htm would need a
    // "_outside/book/" name that no file has.
    for (const auto& link : links) {
        SCOPED_TRACE(link.href + " from " + names[link.from]);
        const book::LinkTarget target = named->Resolve(names[link.from], link.href);
        const book::LinkTarget before = full->Resolve(fullPaths[link.from], link.href);
        if (link.reaches.empty()) {
            EXPECT_EQ(target.kind, book::LinkTarget::missing);
            continue;
        }
        EXPECT_EQ(target.kind, book::LinkTarget::page);
        EXPECT_EQ(target.path, link.reaches);
        EXPECT_EQ(before.kind, target.kind);
        // Both books must load the same bytes, and those bytes must not be empty, so the link
        // reaches the file's contents and not just a name.
        EXPECT_EQ(named->Load(target.path).bytes, full->Load(before.path).bytes);
        EXPECT_FALSE(named->Load(target.path).bytes.empty());
    }
}

} // namespace
