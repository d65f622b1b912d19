#pragma once
// What the command line tool's tests share: archives made by hand, with
// names the project's writer would never make, and runs on a terminal.

#include "archive/format.h"
#include "support/testsupport.h"

#include <array>
#include <cstdint>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zlib.h>

namespace clitest {

// A bare archive with one entry per (name, content), built by hand. The
// entries whose positions are in damaged hold a record that does not
// inflate.
inline std::string HandMadeArchive(const std::vector<std::pair<std::string, std::string>>& files,
                                   const std::vector<size_t>& damaged = {}) {
    std::string out;
    archive::PutInt32(out, 5);
    out += "Ebook";
    archive::PutInt32(out, 0);
    archive::PutInt32(out, static_cast<int32_t>(files.size()));
    for (size_t i = 0; i < files.size(); ++i) {
        const auto& [name, content] = files[i];
        archive::PutInt32(out, static_cast<int32_t>(name.size()));
        out += name;
        archive::PutInt32(out, 711873494);
        if (content.empty()) {
            continue;
        }
        out.append(archive::kChunkMarker, 4);
        uLongf size = compressBound(content.size());
        std::string packed(size, '\0');
        compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                  reinterpret_cast<const Bytef*>(content.data()), content.size(), 6);
        packed.resize(size);
        for (size_t at : damaged) {
            if (at == i) {
                packed.replace(2, packed.size() - 2, packed.size() - 2, '\xFF');
            }
        }
        archive::PutInt32(out, static_cast<int32_t>(size));
        out += packed;
        archive::PutInt32(out, 0);
    }
    archive::PutInt32(out, 0);
    return out;
}

// quirebind-cli beside the other programs of the build.
inline std::string CliPath() {
    return testsupport::BinDir() + "/quirebind-cli";
}

// Output of a child on a pseudo terminal, read until text appears or, with
// no text, until the child has closed it.
inline void ReadTerminal(int fd, std::string& seen, const std::string& text = {}) {
    std::array<char, 1024> buffer{};
    while (text.empty() || seen.find(text) == std::string::npos) {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 30000) <= 0) {
            break;
        }
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got <= 0) {
            break;
        }
        seen.append(buffer.data(), static_cast<size_t>(got));
    }
}

struct TerminalRun {
    int status = -1;  // exit status, -1 when it did not exit normally
    std::string seen; // everything the program wrote, stdout and stderr
};

// Runs program on a pseudo terminal (so that progress bars are drawn and
// questions asked), typing input, and reads until it has closed the
// terminal.
inline TerminalRun OnTerminal(const std::string& program, const std::vector<std::string>& args,
                              const std::string& input = {}) {
    TerminalRun run;
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0) {
        return run;
    }
    if (child == 0) {
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (!input.empty() && write(terminal, input.data(), input.size()) < 0) {
        run.seen = "cannot type the input";
    }
    ReadTerminal(terminal, run.seen);
    int status = 0;
    waitpid(child, &status, 0);
    close(terminal);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The offset of the first thing in text that a terminal would take for a
// control or that could disguise a name: C0 controls (line ends and tabs are
// the tool's own), DEL, bytes that are no UTF-8, C1 controls, line and
// paragraph separators, direction marks, embeddings, overrides and
// isolates. -1 when there is none.
inline long FirstRawByte(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
        const unsigned char lead = byte(0);
        if (lead < 0x80) {
            if ((lead < 0x20 && lead != '\n' && lead != '\r' && lead != '\t') || lead == 0x7F) {
                return static_cast<long>(at);
            }
            ++at;
            continue;
        }
        const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (lead < 0xC2 || lead > 0xF4 || at + length > text.size()) {
            return static_cast<long>(at);
        }
        uint32_t codePoint = lead & (0x7F >> length);
        for (size_t i = 1; i < length; ++i) {
            if ((byte(i) & 0xC0) != 0x80) {
                return static_cast<long>(at);
            }
            codePoint = (codePoint << 6) | (byte(i) & 0x3F);
        }
        const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < minimum[length] || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint <= 0x9F ||
            codePoint == 0x061C || codePoint == 0x200E || codePoint == 0x200F ||
            (codePoint >= 0x2028 && codePoint <= 0x202E) ||
            (codePoint >= 0x2066 && codePoint <= 0x2069)) {
            return static_cast<long>(at);
        }
        at += length;
    }
    return -1;
}

} // namespace clitest
