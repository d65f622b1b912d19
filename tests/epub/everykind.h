/*
 * Builds on disk a book of every kind of page, a fresh copy for each `EveryKindBook`, inside its
 * own `TempDir`. The constructor first writes every file into a folder named "Author Secret", then
 * sets `titles` and writes the same list as the script. Tests open the book from `titles`
 * directly, or build an ebook from `script`, and expect both to give the same package. The list
 * runs from the begin marker through the pages to the end marker, and then to files that only
 * links or styles reach.
 */
#pragma once
// A book with every kind of page, as the EPUB tests export it.

#include "book/testpictures.h"
#include "epub/testsounds.h"
#include "support/testsupport.h"

#include "platform/linelist.h"

#include <string>
#include <vector>

namespace epubtest {

// An MP3 sound: an ID3 tag, then frames of silence (MPEG-1 layer III,
// 128 kbit/s, 44.1 kHz: 417 bytes a frame).
inline std::string SilentMp3() {
    // The ID3 header is followed by 20 frames of 417 bytes, so the result is 10 + 20 × 417 = 8350
    // bytes.
    std::string mp3("ID3\x03\x00\x00\x00\x00\x00\x00", 10);
    for (int i = 0; i < 20; ++i) {
        // Each frame is its four header bytes followed by zeros.
        std::string frame(417, '\0');
        frame[0] = '\xFF';
        frame[1] = '\xFB';
        frame[2] = '\x90';
        frame[3] = '\x64';
        mp3 += frame;
    }
    return mp3;
}

// A book with every kind of page, in a folder whose name must not show in
// the package: HTML pages with every kind of link and picture, text, the
// four kinds of picture as pages, three kinds of sound, an old page in
// Windows-1252, and behind the end marker files that only links reach.
struct EveryKindBook {
    // `dir` must stay declared first, because `folder` and `script` are initialised from it in
    // declaration order.
    testsupport::TempDir dir;
    // The folder's name must not appear in any packaged file; the exporter test checks this for
    // every entry.
    std::string folder = dir / "Author Secret";
    std::string script = dir / "every.ebo";
    std::vector<std::string> titles;

    EveryKindBook() {
        using booktest::Rgb;
        auto write = [this](const std::string& name, const std::string& bytes) {
            testsupport::WriteFile(folder + "/" + name, bytes);
        };
        // The start page holds every link kind the tests check. These are a percent-encoded and a
        // raw space in a path, a missing anchor, a same-page anchor, a page that is gone, web and
        // mail links, and links to picture, sound and text pages. It also has pictures with and
        // without alt, a missing picture, a linked style sheet and a script.
        write(
            "Start Page.htm",
            "<html><head><title>Every Kind</title><link rel=stylesheet href=\"style.css\">"
            "</head><body><h1><a name=top>Every kind of page</a></h1>\n"
            "<p><a href=\"sub/Deep%20Page.html#Part%202\">the deep part</a>, "
            "<a href=\"sub/Deep Page.html#nowhere\">a missing anchor</a>, "
            "<a href=\"#top\">the top</a>, <a href=\"gone.htm\">a page that is gone</a>, "
            "<a href=\"http://example.org/a b\">a site</a>, <a href=\"https://example.org/\">"
            "another</a>, <a href=\"mailto:ann@example.org\">mail</a>, "
            "<a href=\"photo.JPG\">the photo</a>, <a href=\"music.mp3\">music</a>, "
            "<a href=\"chime.wav\">a chime</a>, <a href=\"tune.mid\">a tune</a>, "
            "<a href=\"\xC3\x9Cn\xC3\xAF"
            "c\xC3\xB6"
            "d\xC3\xA9 Notes.TXT\">the notes</a>, "
            "<a href=\"linked.txt\">a text only linked</a>.</p>\n"
            "<p><img src=\"inline.gif\" alt=\"inline\"> <img src=\"Drawing.bmp\" alt=\"a drawing\">"
            " <img src=\"photo.JPG\"> <img src=\"icon.png\" width=32 height=32>"
            " <img src=\"missing.gif\" alt=\"a missing picture\"></p>\n"
            "<script>document.write('x')</script></body></html>");
        // A notes file whose name is not ASCII and has an upper-case extension; the package names
        // its page `unicode-notes.xhtml`.
        write("\xC3\x9Cn\xC3\xAF"
              "c\xC3\xB6"
              "d\xC3\xA9 Notes.TXT",
              "Notes <with> & marks\n\tindented\n");
        write("photo.JPG", booktest::SolidJpeg(40, 30, Rgb{200, 40, 40}));
        write("Drawing.bmp", booktest::SolidBmp(24, 16, Rgb{10, 120, 200}));
        write("icon.png", booktest::SolidPng(16, 16, Rgb{0, 160, 0}));
        write("anim.gif", booktest::SolidGif(20, 20, Rgb{250, 200, 0}));
        write("inline.gif", booktest::SolidGif(8, 8, Rgb{0, 0, 0}));
        write("music.mp3", SilentMp3());
        write("chime.wav", epubtest::ToneWav(11025, 16, 1, 2000));
        // The same tone as `chime.wav` with a fifth argument; the exporter tests expect this WAV
        // to get no MP3 copy.
        write("adpcm.wav", epubtest::ToneWav(11025, 16, 1, 2000, 2));
        // A MIDI file of its 14-byte header alone; the exporter leaves MIDI sounds out with a
        // warning.
        write("tune.mid", std::string("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60", 14));
        // The old page's text is Windows-1252, with upper-case tags and presentational attributes.
        // The exporter test expects UTF-8 in its XHTML.
        write("Old Page.html",
              "<HTML><BODY BGCOLOR=\"#FFFFEE\" TEXT=navy><CENTER><FONT FACE=Arial SIZE=5>"
              "\x93Old\x94 caf\xE9</FONT></CENTER><P>para<TABLE BORDER=1 WIDTH=90%><TR>"
              "<TD BGCOLOR=silver NOWRAP>cell</TD></TR></TABLE><UL><UL><LI>deep</UL></UL>"
              "<FONT COLOR=maroon><P>one<P>two</FONT><A HREF=\"Start Page.htm#top\">back</A>"
              "</BODY></HTML>");
        write("sub/Deep Page.html",
              "<html><head><title>Deep</title></head><body><h2 id=\"Part 2\">Part two</h2>"
              "<p><a href=\"../Start%20Page.htm\">start</a> <img src=\"../inline.gif\"></p>"
              "</body></html>");
        write("linked.txt", "only a link leads here");
        // The sheet imports a missing `gone.css` and uses an unquoted url. The exported sheet
        // drops the import and quotes the url.
        write("style.css", "@import 'gone.css';\nbody { background: url(inline.gif) }\n"
                           "h1 { color: #333 }\n");
        // `Start Page.htm` stands twice, the second time drawing a "stands more than once"
        // warning. After `bookend.htm` come two files that only links reach, plus the sheet and a
        // picture that only the pages use.
        titles = {testsupport::BinDir() + "/bookbegin.htm",
                  folder + "/Start Page.htm",
                  folder + "/\xC3\x9Cn\xC3\xAF"
                           "c\xC3\xB6"
                           "d\xC3\xA9 Notes.TXT",
                  folder + "/photo.JPG",
                  folder + "/Drawing.bmp",
                  folder + "/icon.png",
                  folder + "/anim.gif",
                  folder + "/music.mp3",
                  folder + "/chime.wav",
                  folder + "/adpcm.wav",
                  folder + "/tune.mid",
                  folder + "/Old Page.html",
                  folder + "/Start Page.htm",
                  testsupport::BinDir() + "/bookend.htm",
                  folder + "/sub/Deep Page.html",
                  folder + "/linked.txt",
                  folder + "/style.css",
                  folder + "/inline.gif"};
        // The script holds the same list, so that an ebook created from it is the same book.
        platform::WriteLineList(script, titles);
    }
};

} // namespace epubtest
