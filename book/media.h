#pragma once
// The kinds of files a book holds, in one table: the names and the first
// bytes that make each kind, and what each kind is for (the viewer shows it
// as a page or as a picture, or plays it; an EPUB package carries it as it
// is, or does not). The viewer, the EPUB export, the composer and the
// command line tool decide by this table alone, so adding a kind of picture
// or sound is one row here (and its decoder).
//
// A name's kind is decided by its extension, without regard to case. Bytes
// are sniffed where the name is not enough: a picture by its signature, a
// sound by its first bytes before it goes to a player, text by having no
// zero byte in its head.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace book {

// How the viewer treats a file.
enum class PageKind {
    html,    // a page laid out from HTML
    text,    // a page of plain text (also files of no known kind that hold text)
    picture, // shown as a picture
    sound,   // handed to the desktop's player
    other,   // a file of no known kind that is not text
};

// A file's kind with its format.
enum class MediaKind { html, text, gif, jpeg, bmp, png, svg, wav, midi, mp3, other };

// One row of the table.
struct MediaInfo {
    MediaKind kind;
    PageKind page;     // what the viewer does with it
    const char* name;  // as messages name the format ("GIF", "MIDI")
    const char* type;  // the media type of the bytes ("image/gif")
    const char* usual; // the extension a copy is written under (".jpg")
    // The names' extensions, lower-cased with the dot.
    std::vector<std::string_view> extensions;
    // An EPUB package may carry the bytes as they are (one of its core media
    // types, which every reader shows or plays). Pages are carried as XHTML
    // made from them; a BMP picture as PNG made from it; a WAV sound with an
    // MP3 copy made from it; a MIDI sound not at all.
    bool epubCore;
};

// Every kind, html first and other last.
const std::vector<MediaInfo>& MediaTable();
const MediaInfo& InfoOf(MediaKind kind);

// The kind that a name's extension gives (other for an unknown one).
MediaKind MediaKindOfName(std::string_view name);
// What the viewer does with a file of this name; files of kind other are
// looked at by their bytes when they are read (see LooksLikeText).
PageKind KindOfName(std::string_view name);

// The picture that the first bytes are, by its signature; nothing for
// bytes of no known picture.
std::optional<MediaKind> PictureKindOf(std::string_view bytes);

// Where the root element of an SVG picture starts ("<svg"), after what may
// come before it (a byte order mark, the XML declaration, comments,
// processing instructions, a document type); nothing when the first element
// is not svg.
std::optional<size_t> SvgRootAt(std::string_view bytes);

// A data: URL that holds the bytes, percent-encoded, with the media type.
std::string DataUrlOf(std::string_view type, std::string_view bytes);
// The bytes that a data: URL holds (percent-encoded or base64); nothing for
// another URL or a damaged one.
std::optional<std::string> DataUrlBytes(std::string_view url);
// The sound that the first bytes are: RIFF/WAVE, a MIDI header, an MP3
// behind its ID3 tag or starting with a frame (eleven set bits); nothing
// else. Only such bytes go to the media player, so that a file that merely
// carries a sound's name (a playlist naming network addresses, say) is
// never opened by it.
std::optional<MediaKind> SoundKindOf(std::string_view bytes);
bool IsPlayableSound(std::string_view bytes);

// Text, not binary: no zero byte among the first kTextProbeBytes.
constexpr size_t kTextProbeBytes = 4096;
bool LooksLikeText(std::string_view bytes);
// The same for the first bytes of a file; false when it cannot be read.
bool FileLooksLikeText(const std::string& path);

// The mask of every name the table knows ("*.htm;*.html;...;*.mp3"), for a
// list of files a book can be made of.
std::string KnownFilesMask();

} // namespace book
