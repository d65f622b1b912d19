/*
 * Turns a WAV file's bytes into MP3 bytes. ReadWav walks the RIFF chunks to find the PCM format
 * and the sample bytes. WavToMp3 widens those samples to 16-bit values and feeds them to LAME
 * block by block, then flushes what the encoder still holds. A sound outside the accepted formats,
 * or any LAME failure, gives nothing rather than a partial MP3.
 */
#include "epub/sound.h"

#include "platform/bytes.h"

#include <lame/lame.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace epub {

namespace {

// samples is a view into the WAV bytes, so it is only valid while the caller's string lives.
struct PcmSound {
    int channels = 0;
    int rate = 0;
    int bits = 0;
    std::string_view samples;
};

// The format and samples of a WAV file, found chunk by chunk.
std::optional<PcmSound> ReadWav(std::string_view wav) {
    if (wav.size() < 12 || wav.substr(0, 4) != "RIFF" || wav.substr(8, 4) != "WAVE") {
        return std::nullopt;
    }
    PcmSound sound;
    bool format = false;
    // Each chunk is an 8-byte header (a 4-byte id and a little-endian size) followed by its body;
    // available clips a size that runs past the end of the bytes.
    for (size_t at = 12; at + 8 <= wav.size();) {
        std::string_view id = wav.substr(at, 4);
        size_t size = platform::Little32(wav, at + 4);
        size_t body = at + 8;
        size_t available = std::min(size, wav.size() - body);
        if (id == "fmt " && available >= 16) {
            uint32_t tag = platform::Little16(wav, body);
            // WAVE_FORMAT_EXTENSIBLE names its format in its sub-format.
            if (tag == 0xFFFE && available >= 26) {
                tag = platform::Little16(wav, body + 24);
            }
            // Only tag 1, plain PCM, is accepted; any other format ends the read at once.
            if (tag != 1) {
                return std::nullopt;
            }
            sound.channels = static_cast<int>(platform::Little16(wav, body + 2));
            sound.rate = static_cast<int>(platform::Little32(wav, body + 4));
            sound.bits = static_cast<int>(platform::Little16(wav, body + 14));
            format = true;
        } else if (id == "data" && format) {
            sound.samples = wav.substr(body, available);
            break;
        }
        // Chunk bodies are padded to an even size: a 5-byte chunk at 12 puts the next header at 12
        // + 8 + 5 + 1 = 26.
        at = body + size + (size & 1);
    }
    bool usable = format && (sound.channels == 1 || sound.channels == 2) &&
                  (sound.bits == 8 || sound.bits == 16) && sound.rate >= 8000 &&
                  sound.rate <= 48000 && !sound.samples.empty();
    return usable ? std::optional<PcmSound>(sound) : std::nullopt;
}

} // namespace

std::optional<std::string> WavToMp3(std::string_view wav) {
    std::optional<PcmSound> sound = ReadWav(wav);
    if (!sound) {
        return std::nullopt;
    }
    // Stereo 16-bit gives 4 bytes a frame; a trailing partial frame is left out of frames.
    const size_t frameBytes = static_cast<size_t>(sound->channels * sound->bits / 8);
    const size_t frames = sound->samples.size() / frameBytes;
    // Samples as 16-bit values, the channels side by side.
    std::vector<short> pcm(frames * static_cast<size_t>(sound->channels));
    for (size_t i = 0; i < pcm.size(); ++i) {
        // 8-bit samples are unsigned around 128, so 200 becomes 72 << 8 = 18432; 16-bit samples
        // are read little-endian.
        pcm[i] =
            sound->bits == 8
                ? static_cast<short>((static_cast<unsigned char>(sound->samples[i]) - 128) << 8)
                : static_cast<short>(platform::Little16(sound->samples, i * 2));
    }

    // The deleter closes the encoder on every return path below.
    std::unique_ptr<lame_global_flags, int (*)(lame_global_flags*)> lame(lame_init(), lame_close);
    if (!lame) {
        return std::nullopt;
    }
    lame_set_num_channels(lame.get(), sound->channels);
    lame_set_in_samplerate(lame.get(), sound->rate);
    lame_set_mode(lame.get(), sound->channels == 1 ? MONO : JOINT_STEREO);
    lame_set_VBR(lame.get(), vbr_default);
    lame_set_VBR_quality(lame.get(), 4);
    // No ID3 tag is written, so the result holds only MP3 frames.
    lame_set_write_id3tag_automatic(lame.get(), 0);
    if (lame_init_params(lame.get()) < 0) {
        return std::nullopt;
    }
    std::string mp3;
    constexpr size_t kBlock = 8192; // frames encoded at a time
    // LAME's worst case for a block: 1.25 bytes a sample plus 7200.
    std::vector<unsigned char> out(kBlock * 5 / 4 + 7200);
    for (size_t done = 0; done < frames; done += kBlock) {
        int count = static_cast<int>(std::min(kBlock, frames - done));
        short* at = pcm.data() + done * static_cast<size_t>(sound->channels);
        // A mono sound passes its one buffer as both the left and the right input.
        int written = sound->channels == 2
                          ? lame_encode_buffer_interleaved(lame.get(), at, count, out.data(),
                                                           static_cast<int>(out.size()))
                          : lame_encode_buffer(lame.get(), at, at, count, out.data(),
                                               static_cast<int>(out.size()));
        if (written < 0) {
            return std::nullopt;
        }
        mp3.append(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(written));
    }
    // The flush writes out the frames the encoder still buffers.
    int written = lame_encode_flush(lame.get(), out.data(), static_cast<int>(out.size()));
    if (written < 0) {
        return std::nullopt;
    }
    mp3.append(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(written));
    return mp3;
}

} // namespace epub
