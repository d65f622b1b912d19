// The registry of media kinds: which names and which bytes make each kind,
// and the mask of file names built from it.

#include "book/media.h"
#include "book/testpictures.h"

#include "platform/filesearch.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

using book::MediaKind;
using book::PageKind;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Both lookups go by the extension after the last dot of the final path part, compared without
// regard to case; MediaKindOfName gives the exact kind and KindOfName the broader page kind, so
// gif, jpeg, bmp and png all give picture and wav, midi and mp3 give sound.
TEST(MediaKinds, NamesGiveTheirKindByTheExtensionInAnyCase) {
    struct Case {
        const char* name;
        MediaKind kind;
        PageKind page;
    } cases[] = {
        {"/b/a.htm", MediaKind::html, PageKind::html},
        {"/b/a.HTML", MediaKind::html, PageKind::html},
        {"/b/a.shtml", MediaKind::html, PageKind::html},
        {"/b/a.Xhtml", MediaKind::html, PageKind::html},
        {"/b/notes.TXT", MediaKind::text, PageKind::text},
        {"/b/p.gif", MediaKind::gif, PageKind::picture},
        {"/b/p.JPG", MediaKind::jpeg, PageKind::picture},
        {"/b/p.jpeg", MediaKind::jpeg, PageKind::picture},
        {"/b/p.Bmp", MediaKind::bmp, PageKind::picture},
        {"/b/p.PNG", MediaKind::png, PageKind::picture},
        {"/b/s.wav", MediaKind::wav, PageKind::sound},
        {"/b/s.MID", MediaKind::midi, PageKind::sound},
        {"/b/s.midi", MediaKind::midi, PageKind::sound},
        {"/b/s.Mp3", MediaKind::mp3, PageKind::sound},
        {"C:\\Book\\Song.MP3", MediaKind::mp3, PageKind::sound},
        // The extension of the file name part only, and all of it.
        {"/b/pics.gif/readme", MediaKind::other, PageKind::other},
        {"/b/a.gif.txt", MediaKind::text, PageKind::text},
        {"/b/a.htm~", MediaKind::other, PageKind::other},
        {"/b/a.mp", MediaKind::other, PageKind::other},
        {"/b/README", MediaKind::other, PageKind::other},
        {"", MediaKind::other, PageKind::other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A backslash separates path parts too, as the C:\Book case shows, and an empty name or
        // one with no dot gives other.
        EXPECT_EQ(book::MediaKindOfName(c.name), c.kind);
        EXPECT_EQ(book::KindOfName(c.name), c.page);
    }
}

// Each picture kind that names give is told by the bytes of such a picture
// too, so the viewer decodes what the list shows as a picture.
TEST(MediaKinds, PicturesAreToldByTheirSignature) {
    using namespace std::string_literals;
    // Small pictures of one colour from the test helpers; the bare-byte cases below show that a
    // leading signature such as GIF87a is enough on its own.
    const booktest::Rgb red{255, 0, 0};
    struct Case {
        std::string name;
        std::string bytes;
        std::optional<MediaKind> kind;
    } cases[] = {
        {"a.png", booktest::SolidPng(2, 2, red), MediaKind::png},
        {"a.jpg", booktest::SolidJpeg(2, 2, red), MediaKind::jpeg},
        {"a.gif", booktest::SolidGif(2, 2, red), MediaKind::gif},
        {"a.bmp", booktest::SolidBmp(2, 2, red), MediaKind::bmp},
        {"old.gif", "GIF87a"s, MediaKind::gif},
        {"GIF88a", "GIF88a"s, std::nullopt},
        {"PNG without its line ends", "\x89PNG\n"s, std::nullopt},
        {"an MP3 frame", "\xFF\xFB\x90\x64"s, std::nullopt},
        {"nothing", ""s, std::nullopt},
    };
    // Where a kind is expected, the name must also give that kind by its extension, which keeps
    // the name table and the signature check in step; the name is only a trace label for the cases
    // with no kind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(book::PictureKindOf(c.bytes), c.kind);
        if (c.kind) {
            EXPECT_EQ(book::MediaKindOfName(c.name), *c.kind);
        }
    }
}

TEST(MediaKinds, TextHasNoZeroByteInItsHead) {
    using namespace std::string_literals;
    // head fills all but the last probed byte: with N as kTextProbeBytes, a zero appended to head
    // sits at offset N-1, inside the probe, while the extra 'a' pushes the zero to offset N, just
    // past it, where it no longer counts.
    const std::string head(book::kTextProbeBytes - 1, 'a');
    struct Case {
        const char* name;
        std::string bytes;
        bool text;
    } cases[] = {
        {"words", "plain words\r\n"s, true},
        {"empty", ""s, true},
        {"Latin-1", "caf\xE9"s, true},
        {"a zero byte", "a\0b"s, false},
        {"a zero as the last byte of the head", head + "\0"s, false},
        {"a zero behind the head", head + "a\0"s, true},
    };
    // Each case is also written to the same file name f, so FileLooksLikeText, reading from disk,
    // must agree with LooksLikeText on the same bytes, the empty file included.
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(book::LooksLikeText(c.bytes), c.text);
        WriteFile(dir / "f", c.bytes);
        EXPECT_EQ(book::FileLooksLikeText(dir / "f"), c.text);
    }
    // What cannot be read holds no text.
    EXPECT_FALSE(book::FileLooksLikeText(dir / "gone"));
    // A directory at that name cannot be read as a file, so it counts as not text, like the
    // missing file above.
    std::filesystem::create_directory(dir / "folder");
    EXPECT_FALSE(book::FileLooksLikeText(dir / "folder"));
}

// Every listed name the mask takes also has a known kind and every one it refuses is other, so the
// mask and the kind table must change together; a.htm.bak and a.mpeg show that only a whole known
// extension matches.
TEST(MediaKinds, TheMaskTakesEveryNameTheTableKnowsAndNoOther) {
    const std::string mask = book::KnownFilesMask();
    struct Case {
        const char* name;
        bool matches;
    } cases[] = {
        {"a.htm", true},  {"a.HTML", true},  {"a.shtml", true}, {"a.xhtml", true},
        {"a.txt", true},  {"a.gif", true},   {"a.JPEG", true},  {"a.jpg", true},
        {"a.bmp", true},  {"a.png", true},   {"a.wav", true},   {"a.mid", true},
        {"a.MIDI", true}, {"a.mp3", true},   {"README", false}, {"a.htm.bak", false},
        {"a.hlp", false}, {"a.mpeg", false}, {"htm", false},    {"a.ebo", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::MatchesAnyMask(c.name, mask), c.matches) << c.name << " in " << mask;
        EXPECT_EQ(book::MediaKindOfName(c.name) != MediaKind::other, c.matches) << c.name;
    }
}

} // namespace
