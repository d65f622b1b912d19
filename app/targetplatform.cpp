/*
 * Holds the fixed table of target platforms and identifies programs by their first bytes.
 * ReadProgramHead supplies the bytes, ReadElfHead extracts class, byte order and machine from
 * them, and ProgramPlatform matches the machine against the table. The label and mismatch texts
 * build on these steps. Every platform pointer handed out points into kPlatforms, so callers can
 * compare platforms by address.
 */
#include "app/targetplatform.h"

#include "platform/fileio.h"
#include "platform/filetime.h"
#include "platform/paths.h"

#include <array>
#include <unistd.h>

namespace app {

namespace {

// ELF identification and the header field that names the machine.
constexpr std::string_view kElfMagic = "\x7f"
                                       "ELF";
constexpr size_t kElfClass = 4;    // 1: 32-bit, 2: 64-bit
constexpr size_t kElfData = 5;     // 1: little-endian, 2: big-endian
constexpr size_t kElfMachine = 18; // two bytes in the file's byte order
constexpr unsigned char kElfClass64 = 2;
constexpr unsigned char kElfLittleEndian = 1;
constexpr unsigned char kElfBigEndian = 2;

// The table order is the order of TargetPlatforms and PlatformNames, and the first row is
// DefaultPlatform.
constexpr std::array<TargetPlatform, 2> kPlatforms{{
    {"linux-x86_64", "Linux x86-64", "Linux &x86-64", "Folivue4.bin", 62},
    {"linux-arm64", "Linux ARM64", "Linux &ARM64", "Folivue4-arm64.bin", 183},
}};

struct ElfHead {
    bool elf = false;
    bool is64 = false;
    bool littleEndian = false;
    uint16_t machine = 0;
};

ElfHead ReadElfHead(std::string_view head) {
    ElfHead elf;
    // At least kElfMachine + 2 = 20 bytes are needed to reach both machine bytes.
    if (head.size() < kElfMachine + 2 || head.substr(0, kElfMagic.size()) != kElfMagic) {
        return elf;
    }
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(head[at]); };
    // An unknown byte-order value makes the head count as non-ELF, because the machine field could
    // not be read.
    if (byte(kElfData) != kElfLittleEndian && byte(kElfData) != kElfBigEndian) {
        return elf;
    }
    elf.elf = true;
    elf.is64 = byte(kElfClass) == kElfClass64;
    elf.littleEndian = byte(kElfData) == kElfLittleEndian;
    // Bytes 0x12 and 0x34 at offsets 18 and 19 give 0x3412 for a little-endian file and 0x1234 for
    // a big-endian one.
    elf.machine = elf.littleEndian
                      ? static_cast<uint16_t>(byte(kElfMachine) | byte(kElfMachine + 1) << 8)
                      : static_cast<uint16_t>(byte(kElfMachine) << 8 | byte(kElfMachine + 1));
    return elf;
}

} // namespace

std::span<const TargetPlatform> TargetPlatforms() {
    return kPlatforms;
}

const TargetPlatform& DefaultPlatform() {
    return kPlatforms.front();
}

const TargetPlatform* PlatformNamed(std::string_view name) {
    for (const auto& platform : kPlatforms) {
        if (platform::EqualsNoCase(name, platform.name)) {
            return &platform;
        }
    }
    return nullptr;
}

std::string PlatformNames() {
    std::string names;
    for (size_t i = 0; i < kPlatforms.size(); ++i) {
        // The first name gets no separator, the last gets " or " and the others ", ". Three rows
        // would read "a, b or c".
        names += i == 0 ? "" : i + 1 == kPlatforms.size() ? " or " : ", ";
        names += kPlatforms[i].name;
    }
    return names;
}

std::string PlatformTemplatePath(const std::string& appPath, const TargetPlatform& platform) {
    return appPath + std::string(platform.templateName);
}

std::string ReadProgramHead(const std::string& path) {
    int fd = platform::OpenRegularFile(path);
    if (fd < 0) {
        return {};
    }
    std::string head(kProgramHeadBytes, '\0');
    // The resize trims the buffer to the bytes actually read, so a file shorter than 64 bytes
    // gives a shorter head.
    head.resize(platform::ReadAtMost(fd, 0, head.data(), head.size()));
    close(fd);
    return head;
}

const TargetPlatform* ProgramPlatform(std::string_view head) {
    const ElfHead elf = ReadElfHead(head);
    // Only 64-bit little-endian programs can match a platform, whatever their machine.
    if (!elf.elf || !elf.is64 || !elf.littleEndian) {
        return nullptr;
    }
    for (const auto& platform : kPlatforms) {
        if (platform.elfMachine == elf.machine) {
            return &platform;
        }
    }
    return nullptr;
}

std::string ProgramPlatformLabel(std::string_view head) {
    if (const TargetPlatform* platform = ProgramPlatform(head)) {
        return std::string(platform->label);
    }
    const ElfHead elf = ReadElfHead(head);
    if (elf.elf) {
        return "unknown (ELF machine " + std::to_string(elf.machine) + ", " +
               (elf.is64 ? "64" : "32") + "-bit, " + (elf.littleEndian ? "little" : "big") +
               "-endian)";
    }
    // The MZ test comes after the ELF checks, so an ELF head never reads as Windows.
    if (head.substr(0, 2) == "MZ") {
        return "Windows";
    }
    return {};
}

std::string TemplateMismatch(const std::string& templatePath, const TargetPlatform& platform) {
    if (!platform::FileExists(templatePath)) {
        return {};
    }
    const TargetPlatform* is = ProgramPlatform(ReadProgramHead(templatePath));
    // The comparison is by address. platform must therefore be a row of the table, from
    // TargetPlatforms, PlatformNamed or DefaultPlatform, and not a copy.
    if (is == &platform) {
        return {};
    }
    const std::string name = platform::FileNamePart(templatePath);
    if (is != nullptr) {
        return name + " is the template for " + std::string(is->label) + ", not for " +
               std::string(platform.label);
    }
    // An existing file that cannot be read gives an empty head and also ends here.
    return name + " is no template for " + std::string(platform.label);
}

} // namespace app
