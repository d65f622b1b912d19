// Fonts that pages bring with @font-face: text asking for the rule's family
// is drawn, and laid out, in the book's font, as it would be in the same
// font installed on the desktop; a font that cannot be read leaves the
// family to the desktop's fallback.

#include "fidelity/fidelity.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using booktest::BookFile;
using booktest::Page;

// The DejaVu folder read by SetUp; the tests compare the book's copy of a font with the same
// family installed on the desktop.
const std::string kFonts = "/usr/share/fonts/truetype/dejavu/";

// A heading in family (with the given weight) and a blue box after it, so
// that a width measured otherwise than drawn moves the box.
std::string Heading(const std::string& family, const std::string& weight = "normal") {
    // The weight and family go into the style attribute unchanged, so a family that needs quotes
    // must be passed with them, as in "\"Book Face\", serif".
    return "<h1 style='margin:20px;font-size:40px;font-weight:" + weight +
           ";font-family:" + family +
           "'>Hamburgefonstiv 0123<span style='display:inline-block;width:10px;height:10px;"
           "background:#00f'></span></h1>";
}

// The url source follows a local one, so it is used only when no installed face answers that local
// name; descriptors go in just before the closing brace and must carry their own semicolon, as in
// "font-weight: 700;".
std::string Rule(const std::string& url, const std::string& descriptors = "") {
    return "@font-face { font-family: \"Book Face\"; src: local(\"Nothing\"), url(" + url +
           ") format(\"truetype\");" + descriptors + " }\n";
}

// Reads four bytes big-endian from at, which must leave four bytes in the string: 00 00 01 02
// gives 258.
uint32_t Get32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// Appends the value big-endian, most significant byte first.
void Put32(std::string& bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes += static_cast<char>((value >> shift) & 0xFF);
    }
}

// Only the low 16 bits are written.
void Put16(std::string& bytes, uint32_t value) {
    bytes += static_cast<char>((value >> 8) & 0xFF);
    bytes += static_cast<char>(value & 0xFF);
}

// A TrueType font wrapped as WOFF, its tables stored uncompressed.
std::string Woff(const std::string& ttf) {
    // The table count is the 16-bit field after the 4-byte sfnt version: bytes 00 11 give 17
    // tables.
    const uint32_t tables =
        (static_cast<unsigned char>(ttf[4]) << 8) | static_cast<unsigned char>(ttf[5]);
    // Rounds up to a multiple of four: 5 gives 8 and 8 stays 8.
    auto padded = [](uint32_t n) { return (n + 3) & ~3U; };
    // The size the font has once rebuilt from the WOFF: a 12-byte header, a 16-byte record per
    // table, and each table padded to four bytes.
    uint32_t sfntSize = 12 + 16 * tables;
    for (uint32_t i = 0; i < tables; ++i) {
        sfntSize += padded(Get32(ttf, 12 + 16 * i + 12));
    }
    std::string directory;
    std::string data;
    // The WOFF header takes 44 bytes and each directory entry 20, so with 17 tables the data
    // starts at 44 + 340 = 384.
    const uint32_t dataStart = 44 + 20 * tables;
    for (uint32_t i = 0; i < tables; ++i) {
        const size_t record = 12 + 16 * i;
        // Each sfnt table record is tag, checksum at +4, offset at +8 and length at +12.
        const uint32_t offset = Get32(ttf, record + 8);
        const uint32_t length = Get32(ttf, record + 12);
        directory += ttf.substr(record, 4); // tag
        // The table's place in the WOFF: data is padded after every table, so each offset stays a
        // multiple of four.
        Put32(directory, dataStart + static_cast<uint32_t>(data.size()));
        // Equal stored and original lengths mark the table as uncompressed.
        Put32(directory, length);                 // stored
        Put32(directory, length);                 // original
        Put32(directory, Get32(ttf, record + 4)); // checksum
        data += ttf.substr(offset, length);
        data.resize(padded(static_cast<uint32_t>(data.size())), '\0');
    }
    // The WOFF flavor is the sfnt version copied from the font's first four bytes.
    std::string woff = "wOFF" + ttf.substr(0, 4);
    // Total length of the WOFF, the end of the padded data.
    Put32(woff, dataStart + static_cast<uint32_t>(data.size()));
    Put16(woff, tables);
    Put16(woff, 0);
    Put32(woff, sfntSize);
    Put16(woff, 1);
    Put16(woff, 0);
    for (int i = 0; i < 5; ++i) {
        Put32(woff, 0); // no metadata, no private data
    }
    return woff + directory + data;
}

class FontFace : public testing::Test {
  protected:
    // The skip comes before the font files are read, so runs without a display never touch them.
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no X display";
        }
        mono_ = testsupport::ReadFile(kFonts + "DejaVuSansMono.ttf");
        monoBold_ = testsupport::ReadFile(kFonts + "DejaVuSansMono-Bold.ttf");
    }
    std::string mono_;
    std::string monoBold_;
};

TEST_F(FontFace, TheBooksFontDrawsItsFamilyWhereverTheRuleIs) {
    // Three pictures: the installed font, the book's family with no rule (the fallback), and each
    // case below, which must match the first and not the second.
    const std::string heading = Heading("\"Book Face\", serif");
    const fidelity::Image installed =
        fidelity::Shoot({{"p.htm", Page("Face", Heading("\"DejaVu Sans Mono\", serif"))}});
    const fidelity::Image fallback = fidelity::Shoot({{"p.htm", Page("Face", heading)}});
    ASSERT_FALSE(fidelity::InkBox(installed).Empty());
    // If the fallback already looked like the installed font, the cases could not tell a loaded
    // font from none.
    ASSERT_FALSE(fidelity::SameShape(installed, fallback));

    struct Case {
        const char* where;
        std::vector<BookFile> files;
    };
    // The cases place the rule in a style element, a linked sheet and a chain of imports, where
    // each url resolves from the sheet that holds it, and use the family name in lower case.
    const std::vector<Case> cases = {
        {"style element",
         {{"p.htm", Page("Face", "<style>" + Rule("fonts/x.ttf") + "</style>" + heading)},
          {"fonts/x.ttf", mono_}}},
        {"linked sheet in a folder, url from the sheet",
         {{"p.htm", Page("Face", "<link rel=stylesheet href='css/a.css'>" + heading)},
          {"css/a.css", Rule("'../fonts/x.ttf'")},
          {"fonts/x.ttf", mono_}}},
        {"imported sheet, family in another case",
         {{"p.htm",
           Page("Face", "<style>@import 'css/a.css';</style>" + Heading("\"book face\", serif"))},
          {"css/a.css", "@import url(\"deeper/b.css\");"},
          {"css/deeper/b.css", Rule("../../x.ttf")},
          {"x.ttf", mono_}}},
        {"WOFF",
         {{"p.htm", Page("Face", "<style>" + Rule("fonts/x.woff") + "</style>" + heading)},
          {"fonts/x.woff", Woff(mono_)}}},
        {"first source missing, second read",
         {{"p.htm", Page("Face", "<style>@font-face{font-family:'Book Face';src:url(none.ttf),"
                                 "url(x.ttf)}</style>" +
                                     heading)},
          {"x.ttf", mono_}}},
    };
    for (const Case& c : cases) {
        const fidelity::Image page = fidelity::Shoot(c.files);
        EXPECT_TRUE(fidelity::SameShape(page, installed)) << c.where;
        EXPECT_FALSE(fidelity::SameShape(page, fallback)) << c.where;
    }
}

// A font used at 40px, then at 14px, then at 40px again must still draw the new 40px letters at
// 40px.
TEST_F(FontFace, EachSizeIsDrawnAtItsSize) {
    // Text at one size, then another, then new letters at the first: each
    // size's letters as the installed font draws them.
    auto page = [](const std::string& family) {
        return "<div style='margin:20px;font-family:" + family +
               "'><p style='font-size:40px'>Ham</p>" +
               "<p style='font-size:14px'>burgefonstiv</p><p style='font-size:40px'>WXYZ qjk "
               "789</p></div>";
    };
    const fidelity::Image installed =
        fidelity::Shoot({{"p.htm", Page("Face", page("\"DejaVu Sans Mono\""))}});
    const fidelity::Image book = fidelity::Shoot(
        {{"p.htm", Page("Face", "<style>" + Rule("x.ttf") + "</style>" + page("\"Book Face\""))},
         {"x.ttf", mono_}});
    EXPECT_TRUE(fidelity::SameShape(book, installed));
}

TEST_F(FontFace, TheNearestDeclaredWeightIsDrawn) {
    // Two faces of the family: the bold heading takes the bold one, the
    // normal heading the regular one.
    const std::string rules = Rule("r.ttf") + Rule("b.ttf", "font-weight: 700;");
    // With only the rule for r.ttf, the bold heading would be drawn from the regular face and
    // could differ from installed bold.
    for (const char* weight : {"normal", "bold"}) {
        const fidelity::Image page =
            fidelity::Shoot({{"p.htm", Page("Face", "<style>" + rules + "</style>" +
                                                        Heading("\"Book Face\", serif", weight))},
                             {"r.ttf", mono_},
                             {"b.ttf", monoBold_}});
        const fidelity::Image installed = fidelity::Shoot(
            {{"p.htm", Page("Face", Heading("\"DejaVu Sans Mono\", serif", weight))}});
        EXPECT_TRUE(fidelity::SameShape(page, installed)) << weight;
    }
}

TEST_F(FontFace, AFontThatCannotBeReadLeavesTheFallback) {
    const std::string heading = Heading("\"Book Face\", serif");
    const fidelity::Image fallback = fidelity::Shoot({{"p.htm", Page("Face", heading)}});
    // The first fiftieth of the font file, a start with the rest missing.
    std::string cut = mono_.substr(0, mono_.size() / 50);
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"not a font", std::string(4096, 'x')},
        {"cut short", cut},
        {"empty", ""},
    };
    for (const auto& [what, bytes] : cases) {
        const fidelity::Image page = fidelity::Shoot(
            {{"p.htm", Page("Face", "<style>" + Rule("x.ttf") + "</style>" + heading)},
             {"x.ttf", bytes}});
        // Each unreadable file must leave the page exactly as if no rule had been given.
        EXPECT_TRUE(fidelity::SameShape(page, fallback)) << what;
    }
}

} // namespace
