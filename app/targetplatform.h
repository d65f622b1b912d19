#pragma once
// The platforms an ebook can be made for. Each has a viewer template of its
// own beside the program; an ebook is for the platform of the template at
// its start, which the template's ELF header tells. The archive and the
// archive offset behind it are the same for every platform.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace app {

struct TargetPlatform {
    std::string_view name;         // on the command line and in the settings: "linux-x86_64"
    std::string_view label;        // what list and verify say: "Linux x86-64"
    std::string_view menuText;     // the window's Options item: "Linux &x86-64"
    std::string_view templateName; // the template beside the program: "Folivue4.bin"
    uint16_t elfMachine;           // e_machine of its 64-bit little-endian ELF program
};

// Every platform, the default first.
std::span<const TargetPlatform> TargetPlatforms();
// Linux x86-64, the platform of ebooks made without a choice.
const TargetPlatform& DefaultPlatform();
// The platform of that name (case does not count), or nullptr.
const TargetPlatform* PlatformNamed(std::string_view name);
// The names as a choice for messages: "linux-x86_64 or linux-arm64".
std::string PlatformNames();
// appPath + the platform's template name.
std::string PlatformTemplatePath(const std::string& appPath, const TargetPlatform& platform);

// The bytes of a program's start that tell what it runs on.
inline constexpr size_t kProgramHeadBytes = 64;
// Up to kProgramHeadBytes of the file's start; empty when it cannot be read.
std::string ReadProgramHead(const std::string& path);
// The platform whose programs start with head, or nullptr.
const TargetPlatform* ProgramPlatform(std::string_view head);
// What head says the program runs on: a platform's label; "unknown (ELF
// machine N)" for another ELF program; "Windows" for an MZ program; empty
// when head is no program's start.
std::string ProgramPlatformLabel(std::string_view head);
// Why the template at templatePath cannot make ebooks for platform ("X is
// the template for Linux x86-64, not for Linux ARM64", "X is no template
// for Linux ARM64"), or empty when it can or when there is no such file
// (the creation tells that).
std::string TemplateMismatch(const std::string& templatePath, const TargetPlatform& platform);

} // namespace app
