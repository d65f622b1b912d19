#pragma once
// WAV sounds for the EPUB tests: a sine tone in PCM samples (or a header
// that names another sample format).

#include <cmath>
#include <cstdint>
#include <string>

namespace epubtest {

inline void PutLe(std::string& out, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// frames samples of a 440 Hz tone per channel; format 1 is PCM.
inline std::string ToneWav(int rate, int bits, int channels, int frames, int format = 1) {
    std::string samples;
    for (int i = 0; i < frames; ++i) {
        double value = std::sin(2 * 3.14159265358979 * 440 * i / rate);
        for (int c = 0; c < channels; ++c) {
            if (bits == 8) {
                samples += static_cast<char>(128 + static_cast<int>(value * 100));
            } else {
                PutLe(samples, static_cast<uint16_t>(static_cast<int16_t>(value * 20000)),
                      bits / 8);
            }
        }
    }
    std::string wav = "RIFF";
    PutLe(wav, static_cast<uint32_t>(36 + samples.size()), 4);
    wav += "WAVEfmt ";
    PutLe(wav, 16, 4);
    PutLe(wav, static_cast<uint32_t>(format), 2);
    PutLe(wav, static_cast<uint32_t>(channels), 2);
    PutLe(wav, static_cast<uint32_t>(rate), 4);
    PutLe(wav, static_cast<uint32_t>(rate * channels * bits / 8), 4);
    PutLe(wav, static_cast<uint32_t>(channels * bits / 8), 2);
    PutLe(wav, static_cast<uint32_t>(bits), 2);
    wav += "data";
    PutLe(wav, static_cast<uint32_t>(samples.size()), 4);
    return wav + samples;
}

} // namespace epubtest
