// The template's reader of character references (viewer/charrefs.cpp,
// linked into this test in place of the parser library's own) against the
// library's own reader, in the shared library of the same parser loaded
// beside it: every name of the table with what may follow it, in text and
// in attributes, numeric references of every kind, and what is no
// reference, must give the same document.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <gumbo.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct EntityRow {
    uint16_t offset;
    uint8_t length;
    uint8_t second;
    char32_t first;
};

#include "viewer/htmlentities.inc"

using ParseFunction = GumboOutput* (*)(const GumboOptions*, const char*, size_t);
using DestroyFunction = void (*)(const GumboOptions*, GumboOutput*);

// The text and attributes of the tree, one per line.
void Dump(const GumboNode* node, std::string& out) {
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE) {
        out += "text:";
        out += node->v.text.text;
        out += '\n';
        return;
    }
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT) {
        return;
    }
    const GumboVector& children =
        node->type == GUMBO_NODE_ELEMENT ? node->v.element.children : node->v.document.children;
    if (node->type == GUMBO_NODE_ELEMENT) {
        out += "<" + std::string(gumbo_normalized_tagname(node->v.element.tag)) + "\n";
        for (unsigned i = 0; i < node->v.element.attributes.length; ++i) {
            const auto* attribute =
                static_cast<const GumboAttribute*>(node->v.element.attributes.data[i]);
            out += std::string("@") + attribute->name + "=" + attribute->value + "\n";
        }
    }
    for (unsigned i = 0; i < children.length; ++i) {
        Dump(static_cast<const GumboNode*>(children.data[i]), out);
    }
}

class CharRefsTest : public ::testing::Test {
  protected:
    void SetUp() override {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
        GTEST_SKIP() << "the sanitizers' run-time cannot load a library bound to itself "
                        "(RTLD_DEEPBIND); the build without sanitizers compares";
#endif
#endif
        // The library's own reader: its shared library, bound to itself.
        library_ = dlopen("libgumbo.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        ASSERT_NE(library_, nullptr) << dlerror();
        parse_ = reinterpret_cast<ParseFunction>(dlsym(library_, "gumbo_parse_with_options"));
        destroy_ = reinterpret_cast<DestroyFunction>(dlsym(library_, "gumbo_destroy_output"));
        options_ = static_cast<const GumboOptions*>(dlsym(library_, "kGumboDefaultOptions"));
        ASSERT_TRUE(parse_ && destroy_ && options_);
    }
    void TearDown() override {
        if (library_ != nullptr) {
            dlclose(library_);
        }
    }

    std::string Library(const std::string& html) const {
        GumboOutput* output = parse_(options_, html.data(), html.size());
        std::string out;
        Dump(output->document, out);
        destroy_(options_, output);
        return out;
    }
    static std::string Ours(const std::string& html) {
        GumboOutput* output =
            gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
        std::string out;
        Dump(output->document, out);
        gumbo_destroy_output(&kGumboDefaultOptions, output);
        return out;
    }
    // Each piece in text, in a quoted attribute and in an unquoted one.
    void ExpectSameDocuments(const std::vector<std::string>& pieces) const {
        std::string text = "<p>", quoted = "", unquoted = "";
        for (const std::string& piece : pieces) {
            text += piece + "|";
            quoted += "<span title=\"" + piece + "\"></span>";
            unquoted += "<span title=" + piece + "></span>";
        }
        for (const std::string& html : {text, quoted, unquoted}) {
            std::string ours = Ours(html), library = Library(html);
            EXPECT_GT(ours.size(), html.size() / 4); // the parse holds the pieces
            // The first line that differs, rather than two documents.
            size_t at = 0;
            while (at < ours.size() && at < library.size() && ours[at] == library[at]) {
                ++at;
            }
            if (at < ours.size() || at < library.size()) {
                size_t line = ours.rfind('\n', at == 0 ? 0 : at - 1);
                line = line == std::string::npos ? 0 : line + 1;
                ADD_FAILURE() << "ours:    " << ours.substr(line, ours.find('\n', at) - line)
                              << "\nlibrary: "
                              << library.substr(line, library.find('\n', at) - line);
            }
        }
    }

    void* library_ = nullptr;
    ParseFunction parse_ = nullptr;
    DestroyFunction destroy_ = nullptr;
    const GumboOptions* options_ = nullptr;
};

TEST_F(CharRefsTest, TheParserOfThisProgramIsNotTheSharedLibrarys) {
    Dl_info where{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&gumbo_parse_with_options), &where), 0);
    ASSERT_NE(dladdr(reinterpret_cast<void*>(parse_), &where), 0);
    EXPECT_NE(std::string_view(where.dli_fname).find("libgumbo.so"), std::string_view::npos);
    EXPECT_NE(reinterpret_cast<void*>(&gumbo_parse_with_options), reinterpret_cast<void*>(parse_));
    // And the template's reader reads: a name, one of two characters, a number.
    EXPECT_EQ(Ours("<p>&eacute;&NotEqualTilde;&#x20AC;"),
              "<html\n<head\n<body\n<p\ntext:\u00e9\u2242\u0338\u20ac\n");
}

TEST_F(CharRefsTest, EveryNameWithWhatMayFollowIt) {
    std::vector<std::string> pieces;
    for (const EntityRow& row : kEntities) {
        std::string name(kEntityNames + row.offset, row.length);
        for (const char* after : {"", "x", "=", ";"}) {
            pieces.push_back("&" + name + after);
        }
        // Cut short: a shorter name may match, or none.
        pieces.push_back("&" + name.substr(0, name.size() / 2) + ";");
        pieces.push_back("&" + name.substr(0, name.size() - 1));
    }
    ExpectSameDocuments(pieces);
}

TEST_F(CharRefsTest, NumbersAndWhatIsNoReference) {
    ExpectSameDocuments({"&#65;",      "&#x41",       "&#X41;",       "&#0;",       "&#x0D;",
                         "&#13",       "&#x80;",      "&#129;",       "&#x9F",      "&#x8D;",
                         "&#xD800;",   "&#xDFFF",     "&#x10FFFF;",   "&#x110000;", "&#99999999;",
                         "&#x0B;",     "&#xFDD0;",    "&#xFFFE",      "&#x1F600;",  "&#x7F;",
                         "&#1;",       "&#;",         "&#x;",         "&#xZ;",      "&#a;",
                         "&#",         "&",           "& ",           "&<",         "&&amp;",
                         "&\t",        "&\"",         "&'",           "&foo;",      "&foo",
                         "&notit;",    "&notin;",     "&amp;amp;",    "&ampamp",    "&AMP",
                         "&Amp;",      "&lt=",        "&lt;=",        "&copy=2",    "&copyx",
                         "&zz9;",      "&9;",         "&\xC3\xA9;",   "&;",         "&#x00000041;",
                         "&#0000065;", "&#x10FFFFF;", "&#2147483647;"});
}

} // namespace
