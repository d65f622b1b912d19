// Fuzz target: the font matcher. The input is a font-family list and a text
// separated by a zero byte. The runs of the text cover it from its start to
// its end in order, each one non-empty and with a face the matcher has.
// The whole input read as a style sheet gives @font-face rules that each
// name a family, a source and a weight from 1 to 1000.

#include "viewer/fontmatch.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static viewer::FontMatcher fonts;
    std::string input(reinterpret_cast<const char*>(data), size);
    const size_t zero = input.find('\0');
    const std::string families = input.substr(0, zero);
    const std::string text = zero == std::string::npos ? "" : input.substr(zero + 1);
    const int set = fonts.Match(families, size % 2 == 0 ? 400 : 700, size % 3 == 0);
    if (fonts.Primary(set) < 0 || fonts.Primary(set) >= fonts.FaceCount()) {
        __builtin_trap();
    }
    std::vector<viewer::FontRun> runs;
    fonts.Split(set, text, runs);
    size_t at = 0;
    for (const viewer::FontRun& run : runs) {
        if (run.begin != at || run.end <= run.begin || run.face < 0 ||
            run.face >= fonts.FaceCount()) {
            __builtin_trap();
        }
        at = run.end;
    }
    if (at != text.size()) {
        __builtin_trap();
    }
    for (const viewer::FontFaceRule& rule : viewer::FontFaceRules(input)) {
        if (rule.family.empty() || rule.sources.empty() || rule.weight < 1 || rule.weight > 1000) {
            __builtin_trap();
        }
        for (const std::string& source : rule.sources) {
            if (source.empty()) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
