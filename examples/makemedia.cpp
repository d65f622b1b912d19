// Writes the pictures and sounds of the sample book into a folder:
//   sunrise.gif  a sunrise over hills (256 colours)
//   tiles.bmp    a tiled pattern (24-bit BMP)
//   chime.wav    a short chime (sine tones, 16-bit mono PCM)
//   tune.mid     a short tune (standard MIDI file, format 0)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Little-endian, low byte first, as the GIF, BMP and WAV headers need; any bits above 16 are
// dropped.
void Put16(Bytes& out, unsigned value) {
    out.push_back(value & 0xFF);
    out.push_back((value >> 8) & 0xFF);
}

// Low half first, so 0x12345678 comes out as 78 56 34 12.
void Put32(Bytes& out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// Big-endian, as MIDI chunk lengths are: 6 becomes 00 00 00 06.
void PutBig32(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back((value >> shift) & 0xFF);
    }
}

void PutText(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

// Checking the stream after close catches failures of the open, the write and the final flush
// alike; any of them prints the path and returns false.
bool Save(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "makemedia: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// --- sunrise.gif ---------------------------------------------------------

struct Rgb {
    unsigned char r, g, b;
};

// Palette: 0-199 sky from deep blue to orange, 200-239 sun, 240-255 hills.
std::vector<Rgb> SunrisePalette() {
    // Sky entries move linearly from index 0 (30,40,120) to index 199 (255,170,50).
    std::vector<Rgb> palette(256);
    for (int i = 0; i < 200; ++i) {
        const double t = i / 199.0;
        palette[i] = {static_cast<unsigned char>(30 + t * 225),
                      static_cast<unsigned char>(40 + t * 130),
                      static_cast<unsigned char>(120 - t * 70)};
    }
    // Sun entries run from index 200 (255,200,60) to index 239 (255,255,200).
    for (int i = 200; i < 240; ++i) {
        const double t = (i - 200) / 39.0;
        palette[i] = {255, static_cast<unsigned char>(200 + t * 55),
                      static_cast<unsigned char>(60 + t * 140)};
    }
    // Hill entries run from index 240 (20,70,20) to index 255 (60,150,50).
    for (int i = 240; i < 256; ++i) {
        const double t = (i - 240) / 15.0;
        palette[i] = {static_cast<unsigned char>(20 + t * 40),
                      static_cast<unsigned char>(70 + t * 80),
                      static_cast<unsigned char>(20 + t * 30)};
    }
    return palette;
}

unsigned char SunrisePixel(int x, int y, int width, int height) {
    // The horizon row for column x sits at 72% of the height and is moved by two sine waves; with
    // height 100 it stays roughly between rows 61 and 83.
    const double hill =
        height * 0.72 + std::sin(x * 0.09) * height * 0.06 + std::sin(x * 0.031) * height * 0.05;
    // Below the horizon, the index climbs one step for every two rows of depth, capped at 255.
    if (y > hill) {
        return static_cast<unsigned char>(240 + std::min(15, static_cast<int>((y - hill) / 2)));
    }
    // The sun is centred at (96,70) with a radius of 22 pixels for a 160 by 100 image; the hill
    // test comes first, so hills cover its lower part.
    const double dx = x - width * 0.6;
    const double dy = y - height * 0.7;
    const double distance = std::sqrt(dx * dx + dy * dy);
    if (distance < height * 0.22) {
        return static_cast<unsigned char>(
            200 + std::min(39, static_cast<int>(distance / (height * 0.22) * 39)));
    }
    // The sky index grows with y relative to the horizon, from 0 on the top row to 199 at the
    // horizon.
    return static_cast<unsigned char>(std::min(199, static_cast<int>(y * 199.0 / hill)));
}

// LZW data of 8-bit pixels with 9-bit codes: a clear code before the table
// would grow to 10-bit codes, so every pixel is written as its own code.
Bytes GifImageData(const std::vector<unsigned char>& pixels) {
    const unsigned clear = 256;
    const unsigned end = 257;
    Bytes codes;
    uint32_t buffer = 0;
    int bits = 0;
    // Codes are packed least significant bit first, as GIF requires. The buffer never holds more
    // than 7 leftover bits plus 9 new ones, so 32 bits suffice.
    auto put = [&](unsigned code) {
        buffer |= code << bits;
        bits += 9;
        while (bits >= 8) {
            codes.push_back(buffer & 0xFF);
            buffer >>= 8;
            bits -= 8;
        }
    };
    // The table starts with 258 entries, and each code after the first adds one. 250 codes after a
    // clear reach at most 507 entries, below the 512 at which codes would widen to 10 bits.
    int sinceClear = 0;
    put(clear);
    for (unsigned char pixel : pixels) {
        if (sinceClear == 250) {
            put(clear);
            sinceClear = 0;
        }
        put(pixel);
        ++sinceClear;
    }
    put(end);
    // The last partial byte is written with its unused high bits set to zero.
    if (bits > 0) {
        codes.push_back(buffer & 0xFF);
    }
    Bytes blocks;
    blocks.push_back(8); // minimum code size
    // The data goes out in sub-blocks of at most 255 bytes, each preceded by its length; the 0
    // pushed after the loop ends them.
    for (size_t i = 0; i < codes.size(); i += 255) {
        const size_t n = std::min<size_t>(255, codes.size() - i);
        blocks.push_back(static_cast<unsigned char>(n));
        blocks.insert(blocks.end(), codes.begin() + static_cast<long>(i),
                      codes.begin() + static_cast<long>(i + n));
    }
    blocks.push_back(0);
    return blocks;
}

Bytes Sunrise() {
    const int width = 160;
    const int height = 100;
    Bytes gif;
    PutText(gif, "GIF89a");
    Put16(gif, width);
    Put16(gif, height);
    gif.push_back(0xF7); // global colour table of 256 entries, 8 bits per colour
    gif.push_back(0);    // background colour
    gif.push_back(0);    // aspect ratio
    for (const Rgb& c : SunrisePalette()) {
        gif.insert(gif.end(), {c.r, c.g, c.b});
    }
    gif.push_back(0x2C); // image descriptor
    Put16(gif, 0);
    Put16(gif, 0);
    Put16(gif, width);
    Put16(gif, height);
    // Packed field 0: no local colour table and not interlaced.
    gif.push_back(0);
    std::vector<unsigned char> pixels;
    // Pixels are stored row by row from the top, the order GIF expects.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels.push_back(SunrisePixel(x, y, width, height));
        }
    }
    const Bytes data = GifImageData(pixels);
    gif.insert(gif.end(), data.begin(), data.end());
    gif.push_back(0x3B); // trailer
    return gif;
}

// --- tiles.bmp -----------------------------------------------------------

Bytes Tiles() {
    const int width = 120;
    const int height = 80;
    // Rows are rounded up to a multiple of 4 bytes; 120 * 3 = 360 already is one, so the padding
    // loop below writes nothing for this width.
    const int rowSize = (width * 3 + 3) / 4 * 4;
    Bytes bmp;
    PutText(bmp, "BM");
    // The 54 bytes are a 14-byte file header plus a 40-byte info header, giving 54 + 28800 = 28854
    // bytes in all.
    Put32(bmp, 54 + rowSize * height);
    Put32(bmp, 0);
    Put32(bmp, 54);
    Put32(bmp, 40);
    Put32(bmp, width);
    // A positive height means the rows are stored bottom-up, which is why the loop below starts at
    // the last row.
    Put32(bmp, height);
    Put16(bmp, 1);
    Put16(bmp, 24);
    // Compression 0 means uncompressed RGB.
    Put32(bmp, 0);
    Put32(bmp, rowSize * height);
    Put32(bmp, 4724); // 120 pixels per inch
    Put32(bmp, 4724);
    Put32(bmp, 0);
    Put32(bmp, 0);
    for (int y = height - 1; y >= 0; --y) { // bottom row first
        for (int x = 0; x < width; ++x) {
            // Tiles of 20 by 20 pixels alternate like a checkerboard, and every 20th row and
            // column is drawn near white as a grid line.
            const bool light = ((x / 20) + (y / 20)) % 2 == 0;
            const bool border = x % 20 == 0 || y % 20 == 0;
            unsigned char r = light ? 240 : 60, g = light ? 200 : 110, b = light ? 120 : 170;
            if (border) {
                r = g = b = 250;
            }
            // BMP stores each pixel as blue, green, red.
            bmp.insert(bmp.end(), {b, g, r});
        }
        for (int pad = width * 3; pad < rowSize; ++pad) {
            bmp.push_back(0);
        }
    }
    return bmp;
}

// --- chime.wav -----------------------------------------------------------

Bytes Chime() {
    const int rate = 22050;
    // 0.8 seconds of sound, 17640 samples.
    const int samples = rate * 8 / 10;
    Bytes data;
    const double pi = std::acos(-1.0);
    for (int i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / rate;
        // The decay is exp(-5t), and a linear rise reaches full level after 5 ms so that the sound
        // starts from silence rather than with a jump.
        const double envelope = std::exp(-t * 5.0) * std::min(1.0, t * 200.0);
        // The weights add up to 1, so the sample magnitude stays within 24000, inside the int16
        // range.
        const double tone = 0.6 * std::sin(2 * pi * 660 * t) + 0.3 * std::sin(2 * pi * 990 * t) +
                            0.1 * std::sin(2 * pi * 1320 * t);
        const auto sample = static_cast<int16_t>(std::lround(tone * envelope * 24000));
        // The cast keeps the two's complement bits of negative samples for little-endian output.
        Put16(data, static_cast<uint16_t>(sample));
    }
    Bytes wav;
    PutText(wav, "RIFF");
    // The RIFF size counts the rest of the file: 4 bytes of "WAVE", 24 of fmt chunk, 8 of data
    // header, plus the data.
    Put32(wav, static_cast<uint32_t>(36 + data.size()));
    PutText(wav, "WAVEfmt ");
    Put32(wav, 16);
    Put16(wav, 1); // PCM
    Put16(wav, 1); // mono
    Put32(wav, rate);
    // The byte rate is two bytes per sample at 16-bit mono, and the block align below is 2 for the
    // same reason.
    Put32(wav, rate * 2);
    Put16(wav, 2);
    Put16(wav, 16);
    PutText(wav, "data");
    Put32(wav, static_cast<uint32_t>(data.size()));
    wav.insert(wav.end(), data.begin(), data.end());
    return wav;
}

// --- tune.mid ------------------------------------------------------------

Bytes Tune() {
    Bytes track;
    auto event = [&](unsigned delta, std::initializer_list<unsigned char> bytes) {
        // Variable-length delta time (below 16384 here).
        if (delta >= 128) {
            // A two-byte quantity carries the high bits with the continuation flag first: 720
            // becomes 0x85 0x50.
            track.push_back(static_cast<unsigned char>(0x80 | (delta >> 7)));
        }
        track.push_back(static_cast<unsigned char>(delta & 0x7F));
        track.insert(track.end(), bytes);
    };
    event(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}); // tempo: 500000 us per quarter note
    event(0, {0xC0, 0x0B});                         // vibraphone
    const unsigned char notes[] = {67, 72, 76, 79, 76, 72, 74, 79};
    for (unsigned char note : notes) {
        // Each note sounds for 240 ticks, half of the 480-tick quarter note, which is 0.25 seconds
        // at this tempo.
        event(0, {0x90, note, 0x60});
        event(240, {0x80, note, 0x40});
    }
    // The closing note is held for 720 ticks, a dotted quarter of 0.75 seconds.
    event(0, {0x90, 72, 0x60});
    event(720, {0x80, 72, 0x40});
    event(0, {0xFF, 0x2F, 0x00}); // end of track
    Bytes midi;
    PutText(midi, "MThd");
    PutBig32(midi, 6);
    midi.insert(midi.end(), {0, 0, 0, 1, 0x01, 0xE0}); // format 0, one track, 480 ticks
    PutText(midi, "MTrk");
    // The length is written only after the whole track has been built, because the header needs
    // it.
    PutBig32(midi, static_cast<uint32_t>(track.size()));
    midi.insert(midi.end(), track.begin(), track.end());
    return midi;
}

} // namespace

// Exits with 2 on wrong usage and 1 when a file could not be written; && stops at the first
// failure, so later files are not written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: makemedia FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const bool ok = Save(folder + "/sunrise.gif", Sunrise()) &&
                    Save(folder + "/tiles.bmp", Tiles()) && Save(folder + "/chime.wav", Chime()) &&
                    Save(folder + "/tune.mid", Tune());
    return ok ? 0 : 1;
}
