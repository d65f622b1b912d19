// Writes the seed corpora of the fuzz targets, the books made by the
// project's own writer:
//
//   qb_fuzz_seeds OUTDIR
//
// OUTDIR/<target>/ receives a few inputs for each target.

#include "archive/backup.h"
#include "archive/format.h"
#include "archive/stream.h"
#include "book/previewlist.h"
#include "book/testbook.h"
#include "book/testpictures.h"
#include "fuzz/memoryfile.h"
#include "platform/linelist.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, so a seed such as "links/relative" needs no folder made
// beforehand. The stream's state is checked once, after the write, so a file that cannot be opened
// and a write that fails both raise runtime_error, which main reports with exit code 1.
void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// A literal's bytes, zero bytes inside it included.
template <size_t N> std::string Bytes(const char (&text)[N]) {
    // N counts the literal's closing zero, so N - 1 keeps every byte up to it, zeros inside
    // included, where a plain char pointer would stop at the first zero: Bytes("sound\0bell.wav")
    // has N = 15 and gives 14 bytes.
    return std::string(text, N - 1);
}

// Binary mode keeps CR LF pairs and zero bytes exactly as the writer put them.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The archive of the files as the writer makes it, behind template bytes
// (and then followed by the archive offset) or bare.
std::string Archive(const fs::path& work, const std::vector<std::string>& specs, bool ebook,
                    archive::TCompressionLevel level) {
    // Every call writes the same out.bin, so each archive is read into memory before the next call
    // replaces it.
    fs::path target = work / "out.bin";
    // A bare archive gets empty template bytes and false as the last flag; the same specs are used
    // either way.
    booktest::WriteEbook(target.string(), specs, ebook ? "TEMPLATE-BYTES" : "", level, ebook);
    return Read(target);
}

} // namespace

// Exit codes: 2 for a wrong argument count, 1 for any exception, 0 when every seed is written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qb_fuzz_seeds OUTDIR\n");
        return 2;
    }
    try {
        fs::path outDir = argv[1];
        fs::path work = outDir / "work";
        // The work folder holds the source book and the scratch archive; it is removed only after
        // every seed is written, so a failure leaves it in place.
        fs::create_directories(work);
        fs::path book = work / "book";
        // The page links to sub/b.htm at fragment x, which is the id written on that page, and its
        // style sheet uses child and pseudo-class selectors.
        std::string page = "<html><head><title>Seed</title>"
                           "<style>p{color:red} div > p a:first-child{color:blue}</style></head>"
                           "<body><p>A <a href='sub/b.htm#x'>link</a> and <img src='p.gif'>"
                           "</p></body></html>";
        Write(book / "a.htm", page);
        Write(book / "sub/b.htm", "<p id='x'>the other page</p>");
        Write(book / "notes.txt", "plain text\r\nof a book\r\n");
        Write(book / "p.gif",
              Bytes("GIF89a\1\0\1\0\x80\0\0\xff\0\0\0\0\0,\0\0\0\0\1\0\1\0\0\2\2D\1\0;"));
        Write(book / "bell.wav", Bytes("RIFF\x24\0\0\0WAVEfmt "));
        Write(book / "big.txt", std::string(40000, 'x'));
        // These files form the reading list in this order; sub/b.htm is left out of it but added
        // to the specs, so the archive also holds a page reached only through a link.
        std::vector<std::string> lines = {(book / "a.htm").string(), (book / "notes.txt").string(),
                                          (book / "p.gif").string(), (book / "bell.wav").string(),
                                          (book / "big.txt").string()};
        platform::WriteLineList((work / "t.rea").string(), lines);
        // The specs put the reading list file first, then every file it names.
        std::vector<std::string> specs{(work / "t.rea").string()};
        specs.insert(specs.end(), lines.begin(), lines.end());
        specs.push_back((book / "sub/b.htm").string());

        // The same specs come out in three forms: behind template bytes at the highest and at no
        // compression, and bare at the fastest.
        std::string ebook = Archive(work, specs, true, archive::clMax);
        std::string stored = Archive(work, specs, true, archive::clNone);
        std::string bare = Archive(work, specs, false, archive::clFastest);
        // Both targets get the same seeds; "cut" is the first half of the highest-compressed
        // ebook, a truncated archive: 1000 bytes would give 500.
        for (const char* target : {"archive", "book"}) {
            Write(outDir / target / "ebook", ebook);
            Write(outDir / target / "stored", stored);
            Write(outDir / target / "bare", bare);
            Write(outDir / target / "cut", ebook.substr(0, ebook.size() / 2));
        }
        // The book target also gets the small ebook that the link target resolves against.
        Write(outDir / "book/small", fuzz::SmallEbook());

        // Each link seed is the page on its first line and the link after it, split at the first
        // newline as the link target does.
        Write(outDir / "links/relative", "/b/a.htm\nsub/c.htm#x");
        Write(outDir / "links/windows", "c:\\book\\a.htm\n..\\b\\c.htm");
        Write(outDir / "links/scheme", "/b/a.htm\nfile:///b/sub/c.htm");
        Write(outDir / "links/escaped", "/b/a.htm\nsub/%63.htm?q=1#x%20y");
        // Pages of a book named from its folder: one level out, and a link
        // to the full path a file had.
        Write(outDir / "links/outside", "_outside/css/site.css\n../img/bg.png");
        Write(outDir / "links/fullpath", "sub/c.htm\nfile:///home/ann/book/sub/c.htm");
        Write(outDir / "linebreak/mixed", "Linux システムは「ネットワーク」化された（コンピュ"
                                          "ーター）のための、非常に한국어 文章。 well-known.");
        Write(outDir / "linebreak/marks",
              Bytes("e\xcc\x81x \xe2\x9d\xa4\xef\xb8\x8f\t\xf0\x9f"
                    "\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb\xff\xe3\x81"));
        // A kind word, a zero byte and the argument; Bytes keeps the zero.
        Write(outDir / "launcher/url", Bytes("url\0https://example.invalid/a?b=%20c#d"));
        // The keys mix case, and one is spelled with a percent escape, which the launcher target's
        // check decodes and lowercases before comparing.
        Write(outDir / "launcher/mail",
              Bytes("url\0mailto:a@example.invalid?Subject=x&body=y%0Az&%61ttach=/etc/passwd"));
        Write(outDir / "launcher/sound", Bytes("sound\0bell.wav"));

        // Upper-case tags, unquoted attributes, unclosed elements and lists nested directly in
        // lists.
        Write(outDir / "xhtml/old", "<HTML><BODY BGCOLOR=white><CENTER><FONT SIZE=+2 COLOR=red>"
                                    "Title</FONT></CENTER><P>text<TABLE BORDER=2><TR><TD "
                                    "NOWRAP>cell<A HREF=\"b.htm#x\" NAME=top>link</A>"
                                    "</TABLE><UL><UL><LI>deep</UL></UL><IMG SRC=a.gif>");
        Write(outDir / "xhtml/styles", "<style>@import 'a.css'; p { background: url(b.gif) }"
                                       "</style><b><p style=\"color:red\">x</p></b><a "
                                       "href=song.mp3>song</a><dl><p>d</dl><li>x</li>");
        // A control character, bytes outside ASCII, a zero byte and character references to code
        // points that XML cannot carry.
        Write(outDir / "xhtml/bytes", Bytes("<p title='\x01'>\x93q\x94 \x00 &#0; &#xFFFE;</p>"));
        // An event attribute, a script, a foreignObject, an unknown prefix, and an id with a space
        // that references reach only through a percent escape.
        Write(outDir / "xhtml/svg",
              "<svg viewBox='0 0 9 9' onload=x()><style>rect { fill: url(#g) }</style><defs>"
              "<linearGradient id='g 1'><stop offset=0 /></linearGradient></defs><rect "
              "fill='url(#g%201) red' style='stroke: url(s.gif)' width=9 height=9 /><text>t"
              "<tspan>u</tspan></text><use xlink:href='#g%201' /><use href='#none' /><image "
              "href=a.gif id=i /><a href=b.htm><circle r=1 /></a><foreignObject><p>h</p>"
              "</foreignObject><script>y()</script><x:y/>loose</svg>");
        // Nested at-rules, a comment marker, attribute selectors with a case flag, font sources
        // and image-set, so the rewriter meets references in many positions.
        Write(outDir / "css/sheet",
              "@charset \"utf-8\";\n@import url(a.css) screen;\n<!-- -->\na:hover, ul > li, "
              "#m[lang|=\"en\" i]::first-line { color: #fff !important; background: url(b.gif) "
              "no-repeat }\n@media print { @supports (display: grid) { * { margin: 0 } } }\n"
              "@font-face { src: url(\"f.ttf\") format(\"truetype\"), src('g.woff') }\n"
              "@keyframes k { from { x: y } 50% { x: z } }\np { background: image-set(\"c.png\" "
              "1x, url(d.png) 2x) }");
        // Escapes inside at-rule names, function names and strings, plus a url inside a comment.
        Write(outDir / "css/escapes",
              "@\\69mport \"e.css\"; p { background: \\75 rl(f.gif); "
              "content: 'a\\\nb\\27 c' } /* url(no) */ q { x: u\\rl(\"g\") }");
        // Unbalanced braces, declarations without values, and a string that runs past its line
        // end.
        Write(outDir / "css/broken", "p { color: blue }} div { color } {x} p[ { y: z } 1p { a: b "
                                     "} q { c: \"d\ne: f; g: (h }");

        // Pictures of every kind and form that the readers take.
        const std::vector<booktest::Rgb> palette = {{230, 20, 20}, {20, 200, 40}, {20, 40, 220}};
        // The result is always 0, 1 or 2, an index into the three colours: pattern(1, 1) = 3 % 3 =
        // 0.
        auto pattern = [](int x, int y) { return (x + 2 * y) % 3; };
        Write(outDir / "picture/png", booktest::SolidPng(9, 7, {10, 20, 30}));
        Write(outDir / "picture/jpeg", booktest::SolidJpeg(9, 7, {10, 20, 30}));
        Write(outDir / "picture/progressive.jpg", booktest::JpegClaiming(16, 16, true));
        Write(outDir / "picture/gif", booktest::PatternGif(9, 7, palette, pattern));
        Write(outDir / "picture/interlaced.gif",
              booktest::PatternGif(9, 7, palette, pattern, true, true));
        // At 9 pixels wide, a 24-bit BMP row holds 27 bytes and needs one pad byte to reach a
        // multiple of four, 28.
        Write(outDir / "picture/bmp24", booktest::SolidBmp(9, 7, {10, 20, 30}));
        Write(outDir / "picture/bmp1", booktest::PaletteBmp(9, 7, 1, palette, pattern));
        Write(outDir / "picture/bmp4", booktest::PaletteBmp(9, 7, 4, palette, pattern, true));
        Write(outDir / "picture/bmp8", booktest::PaletteBmp(9, 7, 8, palette, pattern));
        Write(outDir / "picture/rle8.bmp",
              booktest::PaletteBmp(9, 7, 8, palette, pattern, false, true));
        Write(outDir / "picture/rle4.bmp",
              booktest::PaletteBmp(9, 7, 4, palette, pattern, false, true));

        // Drawings of every element, paint and transform that are drawn.
        Write(outDir / "svg/shapes",
              "<?xml version='1.0'?><svg xmlns='http://www.w3.org/2000/svg' width='64' "
              "height='48' viewBox='0 0 32 24'><g fill='red' stroke='#00f' stroke-width='2' "
              "transform='translate(1,1) rotate(5) scale(0.9) skewX(3)'><rect x='1' y='1' "
              "width='8' height='6' rx='2'/><circle cx='14' cy='5' r='4'/><ellipse cx='24' "
              "cy='5' rx='5' ry='3' style='fill:rgb(10%,20%,30%);opacity:.5'/></g><line x1='0' "
              "y1='12' x2='32' y2='12' stroke='black' stroke-linecap='round'/><polyline "
              "points='1,14 5,20 9,14' fill='none' stroke='green'/><polygon points='12,14 16,22 "
              "20,14' fill-rule='evenodd'/><text x='1' y='23'>label</text><defs><rect/></defs>"
              "</svg>");
        // Absolute and relative forms of the path commands, arc flags written without separators
        // ("01"), and a nested svg whose 0 0 5 5 viewBox fills a 10 by 10 box, two pixels per
        // unit, cut by slice.
        Write(outDir / "svg/paths",
              "<svg width='40' height='40'><path d='M2 2h10v10H2z m14 0 l8 8-8 0Z M2 20 C5 15 10 "
              "25 14 20 S20 15 24 20 Q28 25 32 20 T38 20 M2 30 A6 4 30 1 0 14 30 a3 3 0 01 6 0 "
              "V38 v-2' fill='none' stroke='currentColor' color='#123'/><svg x='20' y='20' "
              "width='10' height='10' viewBox='0 0 5 5' preserveAspectRatio='xMinYMax "
              "slice'><rect width='5' height='5'/></svg></svg>");

        // Fills set by a style sheet under @media, a radial gradient that takes its stops from a
        // linear one through href, positioned tspans, an entity and a character reference, and a
        // use of a group.
        Write(outDir / "svg/styled",
              "<svg viewBox='0 0 40 30'><style>@media all { .a rect, #b { fill: red } } g > "
              "circle.c { stroke: blue; stroke-width: 3 }</style><defs><linearGradient id='g'>"
              "<stop stop-color='#fff'/><stop style='stop-color:#000'/></linearGradient>"
              "<radialGradient id='r' href='#g'/></defs><g class='a'><rect width='9' height='9' "
              "fill='url(#r)'/><circle class='c' cx='20' cy='5' r='4'/></g><text x='1' y='25' "
              "font-size='8' text-anchor='middle'>a<tspan x='20' dy='-2'>b&amp;&#x4e2d;</tspan>"
              "<tspan dx='2'>c</tspan></text><g id='u'><rect width='2' height='2'/></g><use "
              "href='#u' x='30'/></svg>");

        // One file's name starts with "_outside/" and its path lies outside the book's folder, as
        // in the "links/outside" seed.
        book::PreviewList preview;
        preview.bookName = "tour.exe";
        preview.startPage = "pictures.htm";
        preview.readingListName = "tour.rea";
        preview.readingList = platform::FormatLineList({"welcome.htm", "pictures.htm"});
        preview.files = {{"welcome.htm", "/books/tour/welcome.htm"},
                         {"pictures.htm", "/books/tour/pictures.htm"},
                         {"_outside/css/site.css", "/books/css/site.css"}};
        Write(outDir / "previewlist/tour", book::EncodePreviewList(preview));
        // A default-constructed list, so the round trip also starts from empty fields.
        Write(outDir / "previewlist/empty", book::EncodePreviewList({}));

        // The same lines the book was written with.
        Write(outDir / "linelist/script", platform::FormatLineList(lines));
        // CR, LF and CR LF endings, an empty line and a zero byte inside an entry.
        Write(outDir / "linelist/mixed", Bytes("a\rb\nc\r\n\r\nd\0e"));

        // The literal is split after "Width\0" so that the digits are not read as part of an octal
        // escape: "\0640" would become "\064" followed by "0".
        Write(
            outDir / "inifile/placement",
            Bytes("BookerF\0Width\0"
                  "640\0") +
                "[BookerF]\r\nState=0\r\nLeft=10\r\nWidth=500\r\n[Directories]\r\nhome=/root\r\n");
        Write(outDir / "inifile/new", Bytes("Directories\0tmp\0/tmp\0") + "; comment\n");

        // The mask and the name are separated by a zero byte, and the name's case differs from the
        // mask's.
        Write(outDir / "wildcard/star", Bytes("*.htm\0Intro.HTM"));
        Write(outDir / "wildcard/question", Bytes("a?c*.*\0abcdef"));

        // A family list with a quoted name and a generic family, a zero byte, then non-ASCII
        // sample text.
        Write(outDir / "fontmatch/mixed",
              Bytes("\"Liberation Sans\", Arial, sans-serif\0a\xe4\xb8\xad\xd7\x90\xcc\x81z"));
        // A quoted name containing a comma, then bytes that are not valid UTF-8, since 0xff never
        // occurs in it.
        Write(outDir / "fontmatch/broken",
              Bytes("'A, B', monospace\0\xff\xe4\xb8\xf4\x90\x80\x80"));
        Write(outDir / "fontmatch/fontface",
              Bytes("@font-face{font-family:'Book Face';src:local(x),url(\"f/x.ttf\") "
                    "format('truetype');font-weight:700;font-style:italic}\0Book"));
        // Reached only when every seed was written.
        fs::remove_all(work);
    } catch (const std::exception& e) {
        // Any std::exception, filesystem errors included, ends the run with exit code 1.
        std::fprintf(stderr, "qb_fuzz_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
