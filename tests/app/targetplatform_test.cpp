// The platforms an ebook can be made for, and what a program's first bytes
// say it runs on.
#include "app/targetplatform.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// The first bytes of an ELF program: identification, type and machine, in
// the byte order the identification names, then zeros.
std::string ElfHead(unsigned char elfClass, unsigned char data, uint16_t machine,
                    size_t size = app::kProgramHeadBytes) {
    // The head starts as all zeros, so bytes the code below does not write stay zero, and size
    // alone decides how long the head is, so a short size gives a truncated program.
    std::string head(size, '\0');
    // Seven identification bytes follow the ELF standard: the magic, the class (1 for 32-bit, 2
    // for 64-bit), the byte order (1 little-endian, 2 big-endian) and version 1.
    const std::string ident = {
        '\x7f', 'E', 'L', 'F', static_cast<char>(elfClass), static_cast<char>(data), '\x01'};
    // Both the replaced length and the substring are clamped to size, so a head shorter than seven
    // bytes keeps only the part of the identification that fits and never grows.
    head.replace(0, std::min(size, ident.size()), ident.substr(0, size));
    // The machine number is split into bytes: 183 gives low 0xb7 and high 0, and 62 gives low 62
    // and high 0.
    const auto low = static_cast<char>(machine & 0xff);
    const auto high = static_cast<char>(machine >> 8);
    // Type and machine sit at bytes 16 to 19, so they are written only when the head reaches byte
    // 20; the 19-byte case keeps zeros there.
    if (size >= 20) {
        // Only data 2 lays the fields out big-endian, so ElfHead(2, 2, 183) puts 0x00, 0xb7 at
        // bytes 18 and 19; data 0 is laid out little-endian.
        head[16] = data == 2 ? '\0' : '\x02'; // e_type: an executable
        head[17] = data == 2 ? '\x02' : '\0';
        head[18] = data == 2 ? high : low;
        head[19] = data == 2 ? low : high;
    }
    return head;
}

// Each head goes through both calls: a platform comes only from an exact class and machine pair
// (62 at 32-bit finds none), an unlisted ELF gets an "unknown" label, a Windows head gets its own
// label, and anything else gets an empty label.
TEST(TargetPlatform, AProgramsFirstBytesTellItsPlatform) {
    const struct {
        const char* what;
        std::string head;
        const char* platform; // its name, or nullptr for none
        const char* label;
    } cases[] = {
        {"x86-64", ElfHead(2, 1, 62), "linux-x86_64", "Linux x86-64"},
        {"ARM64", ElfHead(2, 1, 183), "linux-arm64", "Linux ARM64"},
        {"the header alone, up to the machine", ElfHead(2, 1, 183, 20), "linux-arm64",
         "Linux ARM64"},
        {"32-bit ARM", ElfHead(1, 1, 40), nullptr,
         "unknown (ELF machine 40, 32-bit, little-endian)"},
        {"32-bit x86", ElfHead(1, 1, 3), nullptr, "unknown (ELF machine 3, 32-bit, little-endian)"},
        {"x86-64's number, 32-bit", ElfHead(1, 1, 62), nullptr,
         "unknown (ELF machine 62, 32-bit, little-endian)"},
        {"big-endian 64-bit PowerPC", ElfHead(2, 2, 21), nullptr,
         "unknown (ELF machine 21, 64-bit, big-endian)"},
        {"ARM64's number read big-endian", ElfHead(2, 2, 183), nullptr,
         "unknown (ELF machine 183, 64-bit, big-endian)"},
        {"cut before the machine", ElfHead(2, 1, 62, 19), nullptr, ""},
        {"no byte order", ElfHead(2, 0, 62), nullptr, ""},
        {"a Windows program", "MZ\x90" + std::string(61, '\0'), nullptr, "Windows"},
        {"a script", "#!/bin/sh\nexec true\n", nullptr, ""},
        {"nothing", "", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const app::TargetPlatform* platform = app::ProgramPlatform(c.head);
        if (c.platform == nullptr) {
            EXPECT_EQ(platform, nullptr);
        } else {
            // ASSERT ends this test on a null platform, so platform->name is never read through a
            // null pointer.
            ASSERT_NE(platform, nullptr);
            EXPECT_EQ(platform->name, c.platform);
        }
        EXPECT_EQ(app::ProgramPlatformLabel(c.head), c.label);
    }
}

// Names are matched ignoring case ("Linux-ARM64" finds linux-arm64) but only as whole names, so
// aliases find nothing. The template path is the folder string followed by the platform's file
// name, so the folder is passed with its trailing slash.
TEST(TargetPlatform, NamesChooseAPlatformAndItsTemplate) {
    EXPECT_EQ(app::DefaultPlatform().name, "linux-x86_64");
    EXPECT_EQ(app::PlatformNames(), "linux-x86_64 or linux-arm64");
    const struct {
        const char* name;
        const char* platform; // nullptr: none
        const char* templatePath;
    } cases[] = {
        {"linux-x86_64", "linux-x86_64", "/opt/q/Folivue4.bin"},
        {"Linux-ARM64", "linux-arm64", "/opt/q/Folivue4-arm64.bin"},
        {"linux-aarch64", nullptr, ""},
        {"x86_64", nullptr, ""},
        {"", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const app::TargetPlatform* platform = app::PlatformNamed(c.name);
        if (c.platform == nullptr) {
            EXPECT_EQ(platform, nullptr);
            continue;
        }
        ASSERT_NE(platform, nullptr);
        EXPECT_EQ(platform->name, c.platform);
        EXPECT_EQ(app::PlatformTemplatePath("/opt/q/", *platform), c.templatePath);
    }
}

// An empty TemplateMismatch result means no objection. A missing file gets none either, and
// ReadProgramHead gives an empty string for it.
TEST(TargetPlatform, ATemplateMustBeForThePlatformItMakesEbooksFor) {
    TempDir dir;
    const app::TargetPlatform& x86 = *app::PlatformNamed("linux-x86_64");
    const app::TargetPlatform& arm = *app::PlatformNamed("linux-arm64");
    WriteFile(dir / "Folivue4.bin", ElfHead(2, 1, 62) + "the viewer");
    WriteFile(dir / "Folivue4-arm64.bin", ElfHead(2, 1, 183) + "the viewer");
    WriteFile(dir / "random.bin", "random bytes, no program");
    EXPECT_EQ(app::TemplateMismatch(dir / "Folivue4.bin", x86), "");
    EXPECT_EQ(app::TemplateMismatch(dir / "Folivue4-arm64.bin", arm), "");
    EXPECT_EQ(app::TemplateMismatch(dir / "Folivue4.bin", arm),
              "Folivue4.bin is the template for Linux x86-64, not for Linux ARM64");
    EXPECT_EQ(app::TemplateMismatch(dir / "random.bin", x86),
              "random.bin is no template for Linux x86-64");
    // A missing template is the creation's to tell.
    EXPECT_EQ(app::TemplateMismatch(dir / "gone.bin", arm), "");
    EXPECT_EQ(app::ReadProgramHead(dir / "gone.bin"), "");
    // A file shorter than a program head is returned whole.
    EXPECT_EQ(app::ReadProgramHead(dir / "random.bin"), "random bytes, no program");
}

// The templates the build made say their own platform.
TEST(TargetPlatform, TheBuiltTemplatesAreForTheirPlatforms) {
    // QB_BIN_DIR points at the build's output folder; when it is unset, the relative folder "bin"
    // is used.
    const char* bin = std::getenv("QB_BIN_DIR");
    size_t found = 0;
    for (const auto& platform : app::TargetPlatforms()) {
        const std::string path =
            app::PlatformTemplatePath(std::string(bin != nullptr ? bin : "bin") + "/", platform);
        // Templates that were not built are skipped, and found counts the ones checked, so a build
        // with none reports the test as skipped rather than passed.
        if (!std::filesystem::exists(path)) {
            continue;
        }
        ++found;
        SCOPED_TRACE(path);
        // The pointer is compared with the element of TargetPlatforms(), so ProgramPlatform must
        // return that same object, not an equal copy.
        EXPECT_EQ(app::ProgramPlatform(app::ReadProgramHead(path)), &platform);
        EXPECT_EQ(app::TemplateMismatch(path, platform), "");
    }
    if (found == 0) {
        GTEST_SKIP() << "no template is built";
    }
}

} // namespace
