// Writes a corpus of book files for the benchmarks: HTML and text pages that
// compress well, pictures that do not compress, and many tiny files.
//
//   qb_gencorpus FOLDER MEGABYTES
//
// The same arguments always give the same bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// The one generator state shared by every helper. Its fixed seed and the fixed order of calls in
// main are what make the same arguments always give the same bytes.
uint64_t state = 0x9E3779B97F4A7C15ull;

// An xorshift step with shifts 13, 7 and 17. Each call changes the shared state and returns it, so
// every caller advances one single sequence.
uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

const char* const kWords[] = {"book",  "page",   "chapter", "river", "mountain", "letter",
                              "quire", "binder", "story",   "night", "harbour",  "lantern",
                              "the",   "and",    "of",      "a",     "to",       "in"};

std::string Prose(size_t size) {
    std::string text;
    text.reserve(size + 16);
    while (text.size() < size) {
        // One draw picks one of the 18 words. A second draw ends about one word in twelve with a
        // full stop and CR LF, and the rest with a space.
        text += kWords[Next() % (sizeof kWords / sizeof kWords[0])];
        text += (Next() % 12 == 0) ? ".\r\n" : " ";
    }
    // The loop can overrun by one word and its ending, and the 16 reserved extra bytes cover that.
    // The resize then cuts the text to exactly size.
    text.resize(size);
    return text;
}

std::string Page(size_t size, int number) {
    std::string head = "<html><head><title>Page " + std::to_string(number) +
                       "</title></head><body>\r\n<h1>Chapter " + std::to_string(number) +
                       "</h1>\r\n<p>";
    std::string tail = "</p>\r\n</body></html>\r\n";
    // When size is below the head and tail together, body is 0 and the page comes out longer than
    // size. Main still counts only size.
    size_t body = size > head.size() + tail.size() ? size - head.size() - tail.size() : 0;
    return head + Prose(body) + tail;
}

std::string Noise(size_t size) {
    std::string data(size, '\0');
    // Each draw fills eight bytes, lowest byte first. The inner bound stops at size: for size 10,
    // two draws are taken and only 2 bytes of the second are used.
    for (size_t i = 0; i < size; i += 8) {
        uint64_t v = Next();
        for (size_t j = 0; j < 8 && i + j < size; ++j) {
            data[i + j] = static_cast<char>(v >> (8 * j));
        }
    }
    return data;
}

void Write(const fs::path& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qb_gencorpus FOLDER MEGABYTES\n");
        return 2;
    }
    fs::path root = argv[1];
    // MEGABYTES is read in base 10 and shifted into bytes. Text that is no number gives 0, which
    // creates the three folders but writes no files.
    const uint64_t total = std::strtoull(argv[2], nullptr, 10) << 20;
    fs::create_directories(root / "pages");
    fs::create_directories(root / "pictures");
    fs::create_directories(root / "notes");

    // 45 % pages (20 to 400 KiB), 45 % pictures (50 KiB to 2 MiB), 10 % tiny notes.
    uint64_t written = 0;
    // Each stage runs until the running total reaches its share of total. Because written counts
    // the drawn sizes, the last file of a stage can pass its boundary, and the next stage then
    // gets less.
    for (int n = 1; written < total * 45 / 100; ++n) {
        size_t size = 20 * 1024 + Next() % (380 * 1024);
        auto name =
            (n % 4 == 0 ? "text" : "page") + std::to_string(n) + (n % 4 == 0 ? ".txt" : ".htm");
        Write(root / "pages" / name, Page(size, n));
        written += size;
    }
    for (int n = 1; written < total * 90 / 100; ++n) {
        // Sizes run from 50 KiB to just under 2050 KiB.
        size_t size = 50 * 1024 + Next() % (2000 * 1024);
        Write(root / "pictures" / ("picture" + std::to_string(n) + ".jpg"), Noise(size));
        written += size;
    }
    for (int n = 1; written < total; ++n) {
        // Sizes run from 16 to 2063 bytes.
        size_t size = 16 + Next() % 2048;
        Write(root / "notes" / ("note" + std::to_string(n) + ".txt"), Prose(size));
        written += size;
    }
    return 0;
}
