// create --platform: the ebook starts with the platform's template beside
// the program, and list and verify say the platform of an ebook.
#include "app/targetplatform.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using Result = testsupport::CommandResult;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Runs quirebind-cli with the given arguments and returns its exit status, stdout and stderr,
// which every check in this file reads.
Result Cli(const std::vector<std::string>& args) {
    return testsupport::RunProgram("quirebind-cli", args);
}

// Each test gets a fresh TempDir with a two-line script whose lines end in CRLF and name the pages
// relative to the script's folder.
class CliPlatform : public testing::Test {
  protected:
    CliPlatform() {
        WriteFile(dir / "book/intro.htm", "<title>Intro</title><p>first</p>");
        WriteFile(dir / "book/notes.txt", "second");
        WriteFile(dir / "book.ebo", "book/intro.htm\r\nbook/notes.txt\r\n");
    }

    TempDir dir;
};

// Only platforms whose template file exists beside the programs are tried. When none exists, the
// test is skipped after the loop, so the default-platform check below never runs.
TEST_F(CliPlatform, EachPlatformsEbookStartsWithItsTemplateAndSaysSo) {
    size_t made = 0;
    std::string firstPages;
    for (const auto& platform : app::TargetPlatforms()) {
        const std::string templatePath =
            app::PlatformTemplatePath(testsupport::BinDir() + "/", platform);
        if (!std::filesystem::exists(templatePath)) {
            continue;
        }
        ++made;
        const std::string name(platform.name);
        SCOPED_TRACE(name);
        const std::string target = dir / (name + ".exe");
        Result create = Cli({"create", "--platform", name, dir / "book.ebo", target});
        ASSERT_EQ(create.status, 0) << create.err;
        const std::string templateBytes = ReadFile(templatePath);
        // Only the prefix is compared because the archive follows the template bytes in the same
        // file.
        EXPECT_EQ(ReadFile(target).substr(0, templateBytes.size()), templateBytes);

        const std::string line = "\nPlatform: " + std::string(platform.label) + "\n";
        Result verify = Cli({"verify", target});
        EXPECT_EQ(verify.status, 0) << verify.err;
        // The "\n" put in front lets the line match even when "Platform:" is the first line verify
        // prints. List's output is searched as it is.
        EXPECT_NE(("\n" + verify.out).find(line), std::string::npos) << verify.out;
        Result list = Cli({"list", target});
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_NE(list.out.find(line), std::string::npos) << list.out;
        // The book is the same whatever the platform.
        const std::string pages = list.out.substr(list.out.find("\nPages: "));
        // The first platform has an empty firstPages, so it compares its pages with themselves.
        // Each later platform's text from "\nPages: " to the end must equal the previous one.
        EXPECT_EQ(pages, firstPages.empty() ? pages : firstPages);
        firstPages = pages;
    }
    if (made == 0) {
        GTEST_SKIP() << "no template is built";
    }
    // Without a choice the ebook is for the default platform.
    Result create = Cli({"create", dir / "book.ebo", dir / "default.exe"});
    ASSERT_EQ(create.status, 0) << create.err;
    EXPECT_NE(Cli({"verify", dir / "default.exe"})
                  .out.find("Platform: " + std::string(app::DefaultPlatform().label) + "\n"),
              std::string::npos);
}

TEST_F(CliPlatform, AnUnknownPlatformOrAnotherPlatformsTemplateWritesNothing) {
    // The last platform in the list is the one the wrong templates are offered for, and its label
    // ends each expected message.
    const app::TargetPlatform& other = app::TargetPlatforms().back();
    WriteFile(dir / "random.bin", "no program at all");
    // The start of an x86-64 program: 64-bit, little-endian, machine 62.
    std::string intel(64, '\0');
    intel.replace(0, 7,
                  "\x7f"
                  "ELF\x02\x01\x01");
    // Byte 16 is the low byte of the ELF type field, and 2 marks an executable. Byte 18 is the low
    // byte of the machine field.
    intel[16] = 2;
    intel[18] = 62;
    WriteFile(dir / "intel.bin", intel);
    const struct {
        std::vector<std::string> options;
        std::string error;
    } cases[] = {
        {{"--platform", "sparc"}, "unknown platform sparc: give " + app::PlatformNames()},
        {{"--platform", std::string(other.name), "--template", dir / "random.bin"},
         "random.bin is no template for " + std::string(other.label)},
        {{"--platform", std::string(other.name), "--template", dir / "intel.bin"},
         "intel.bin is the template for Linux x86-64, not for " + std::string(other.label)},
    };
    // Each case must fail with exit 1 and exactly one stderr line. All cases share out.exe, so a
    // case that wrote it would also be caught by the next case's check.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        std::vector<std::string> args{"create"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {dir / "book.ebo", dir / "out.exe"});
        Result create = Cli(args);
        EXPECT_EQ(create.status, 1);
        EXPECT_EQ(create.err, "quirebind-cli: " + c.error + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir / "out.exe"));
    }
}

} // namespace
