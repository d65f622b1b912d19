// Style sheets reached through imports look as browsers show them: a page
// whose sheets import one another must look exactly like the same page with
// all their rules written inline.

#include "fidelity/fidelity.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const char* const kBody = "<h1 class='banner'>Banner</h1><p class='note'>A note in its box.</p>"
                          "<pre>code on grey</pre><p>Plain words.</p>";

// The rules of each sheet in the chain, one visible rule each.
const char* const kBasic = "body { margin: 30px }\n";
const char* const kClassic = "pre { background: #c0c0c0; padding: 6px }\n";
const char* const kDefault = ".note { border: 4px solid #c03030; padding: 8px }\n";
const char* const kTheme = "h1.banner { background: #3060c0; color: white }\n";

std::string WithHead(const std::string& head) {
    return "<html><head><title>Imports</title>" + head + "</head><body>" + kBody + "</body></html>";
}

TEST(Imports, AChainOfImportsLooksLikeItsRulesInline) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display";
    }
    const fidelity::Image inline_ =
        fidelity::Shoot({{"p.htm", WithHead(std::string("<style>") + kBasic + kClassic + kDefault +
                                            kTheme + "</style>")}});
    const fidelity::Image plain = fidelity::Shoot({{"p.htm", WithHead("")}});
    ASSERT_GT(fidelity::Differing(inline_, plain), 0u) << "the rules must show";

    // Sheets beside the page with the names the chain uses: an import that
    // resolved from the page instead of its sheet would find these.
    const std::vector<booktest::BookFile> decoys = {
        {"classic.css", "pre { background: #ff0000 }"},
        {"default.css", ".note { border: 12px dotted #00ff00 }"},
    };
    struct Case {
        const char* name;
        std::vector<booktest::BookFile> files;
    } cases[] = {
        {"linked theme, sub-folder, string form with media, parent folders, query parts",
         {{"p.htm", WithHead("<link rel='stylesheet' href='css/theme.css?v=2'>")},
          {"css/theme.css", std::string("@import url(\"base/default.css\");\n") + kTheme},
          {"css/base/default.css", std::string("@import \"classic.css\" screen;\n") + kDefault},
          {"css/base/classic.css",
           std::string("@import url(../../basic.css?v=3#top);\n") + kClassic},
          {"basic.css", kBasic}}},
        {"style element, single quotes, a sheet that imports itself",
         {{"p.htm", WithHead("<style>@import url('css/theme.css');</style>")},
          {"css/theme.css", std::string("@import 'base/default.css';\n") + kTheme},
          {"css/base/default.css",
           std::string("@import url( 'classic.css' );\n@import url(default.css);\n") + kDefault},
          {"css/base/classic.css", std::string("@import \"../../basic.css#x\";\n") + kClassic},
          {"basic.css", kBasic}}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.files.insert(c.files.end(), decoys.begin(), decoys.end());
        EXPECT_EQ(fidelity::Differing(fidelity::Shoot(c.files), inline_), 0u);
    }
}

} // namespace
