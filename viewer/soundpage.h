#pragma once
// The page shown for a sound of the book, and what the status line says of
// a sound that the desktop has no player for. A sound plays only when the
// reader presses the page's Play control (or Enter), or when a page asks
// for it with an audio element marked autoplay. No widgets here.

#include <string>
#include <string_view>

namespace viewer {

// The page for the sound named name (a file name of the book's folder): a
// heading with the name and a Play control, a link to the sound itself.
std::string SoundPageHtml(std::string_view name);

// The kind of sound the name says, as people name it: its extension in
// capitals ("WAV" for "bell.wav"); empty when it has none.
std::string SoundKind(std::string_view name);

// "no player for WAV sounds on this desktop" for "bell.wav".
std::string NoPlayerMessage(std::string_view name);

} // namespace viewer
