#pragma once
// Sounds for an EPUB package: MP3 is the sound every reader plays (which
// sound bytes hold, book::SoundKindOf tells). A WAV sound of plain PCM
// samples can be given an MP3 copy, encoded by LAME, for the readers that
// play no WAV.

#include <optional>
#include <string>
#include <string_view>

namespace epub {

// The MP3 form of a WAV sound with 8- or 16-bit PCM samples in one or two
// channels at 8 to 48 kHz; nothing for any other WAV.
std::optional<std::string> WavToMp3(std::string_view wav);

} // namespace epub
