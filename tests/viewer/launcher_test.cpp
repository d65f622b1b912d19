// The launcher starts one program, with one web or mail address or one
// file of the viewer's sound folder, whatever bytes reach its socket, and
// hands a printout of that folder to lp or ps2pdf or into the reader's
// documents: the checks as pure functions, and the real launcher fed raw
// bytes.

#include "book/book.h"
#include "viewer/desktop.h"
#include "viewer/fakeopener.h"
#include "viewer/launcher.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

namespace fs = std::filesystem;

TEST(Launcher, OnlyPlainWebAndMailAddressesAreSafe) {
    const struct {
        std::string url;
        bool safe;
    } cases[] = {
        {"https://example.invalid/a/b?q=1&r=%20x#top", true},
        {"http://example.invalid", true},
        {"HTTPS://EXAMPLE.INVALID/", true},
        {"http://[2001:db8::1]:8080/x", true},
        {"http://example.invalid:65535/", true},
        {"https://example.invalid/a;$(touch%20x)", true},
        {"mailto:ann@example.invalid", true},
        {"MAILTO:ann@example.invalid?Subject=Hi&body=line%0Aline&CC=bo@example.invalid", true},
        {"mailto:?to=ann@example.invalid&in-reply-to=%3Cid@x%3E", true},
        // Web addresses need a host, and no user name in front of it.
        {"http:/example.invalid", false},
        {"http://", false},
        {"https://user@example.invalid/", false},
        {"http://example.invalid:99999/", false},
        {"http://exa_mple.invalid/", false},
        {"http://[zz]/", false},
        {"http://example.invalid/[x]", false},
        // Only the characters an address may hold: no space, no line
        // break, no byte beyond ASCII, well-formed escapes.
        {"https://example.invalid/a b", false},
        {"https://example.invalid/a\nb", false},
        {"https://example.invalid/\r\n--new-window", false},
        {"https://example.invalid/\t", false},
        {std::string("https://example.invalid/\0x", 25), false},
        {"https://example.invalid/caf\xc3\xa9", false},
        {"https://example.invalid/<script>", false},
        {"https://example.invalid/%zz", false},
        {"https://example.invalid/%4", false},
        {"https://example.invalid/" + std::string(viewer::kMaxExternalUrl, 'a'), false},
        // Mail programs read files for these keys however they are written.
        {"mailto:a@example.invalid?attach=/etc/passwd", false},
        {"mailto:a@example.invalid?subject=x&attachment=~/.ssh/id_rsa", false},
        {"mailto:a@example.invalid?ATTACH=/etc/passwd", false},
        {"mailto:a@example.invalid?%61ttach=/etc/passwd", false},
        {"mailto:a@example.invalid?%41TTACHMENT=/etc/passwd", false},
        {"mailto:a@example.invalid?x-attach=1", false},
        {"mailto:a@example.invalid?subject", false},
        {"mailto:a@example.invalid?subject=x&", false},
        {"mailto:a@example.invalid?subject=a%0Abcc:eve@example.invalid", false},
        {"mailto:a@example.invalid%3Fattach=/etc/passwd", false},
        {"mailto:a@example.invalid%0Ab", false},
        {"mailto:", false},
        // Other schemes, whatever their case.
        {"file:///etc/passwd", false},
        {"FILE:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"JavaScript:alert(1)", false},
        {"data:text/html,x", false},
        {"ftp://example.invalid/", false},
        {"news:comp.lang", false},
        {"/etc/passwd", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(viewer::IsSafeExternalUrl(c.url), c.safe) << c.url;
    }
}

// The launcher hands on well-formed addresses of exactly the schemes whose
// links the book resolves as leading out of it.
TEST(Launcher, TakesTheSchemesThatTheBookSendsOut) {
    const char* const addresses[] = {
        "http://example.invalid/", "HTTPS://example.invalid/", "mailto:a@example.invalid",
        "ftp://example.invalid/",  "news:comp.lang",           "gopher://example.invalid/",
        "file:///etc/passwd",      "irc://example.invalid/",   "tel:+1555",
    };
    for (const char* address : addresses) {
        std::string_view url = address;
        bool external =
            book::ExternalSchemeOf(url.substr(0, url.find(':'))) != book::ExternalScheme::none;
        EXPECT_EQ(viewer::IsSafeExternalUrl(url), external) << url;
    }
}

TEST(Launcher, SoundNamesStayInTheirFolder) {
    for (const char* safe : {"bell.wav", "sound-.wav", "A_b-c.mid", "x"}) {
        EXPECT_TRUE(viewer::IsSafeSoundName(safe)) << safe;
    }
    for (const char* unsafe : {"", ".", "..", "../bell.wav", "a/b.wav", "a..wav", ".hidden", "-rf",
                               "a b.wav", "caf\xc3\xa9.wav", "bell.wav\n"}) {
        EXPECT_FALSE(viewer::IsSafeSoundName(unsafe)) << unsafe;
    }
    EXPECT_FALSE(viewer::IsSafeSoundName(std::string(viewer::kMaxSoundName + 1, 'a')));
    // Every name of a book becomes a safe one that keeps its extension.
    for (const char* name :
         {"../bell.wav", "..", "-x.mid", "a b/c..d.wav", "caf\xe9.mp3", "", "\n"}) {
        std::string safe = viewer::SoundFileName(name);
        EXPECT_TRUE(viewer::IsSafeSoundName(safe)) << name << " -> " << safe;
    }
    EXPECT_EQ(viewer::SoundFileName("../bell.wav"), "_._bell.wav");
    // and a sound's name stays a sound's, which the launcher asks for.
    for (const std::string& name : {std::string("a..wav"), std::string("..MID"),
                                    std::string(1000, 'a') + ".midi", std::string("caf\xe9.mp3")}) {
        EXPECT_EQ(book::KindOfName(viewer::SoundFileName(name)), book::PageKind::sound)
            << name << " -> " << viewer::SoundFileName(name);
    }
    EXPECT_EQ(viewer::SoundFileName(std::string(1000, 'a') + ".wav").size(),
              viewer::kMaxSoundName - 6);
}

TEST(Launcher, SoundFilesMustBeRegularFilesDirectlyInTheFolder) {
    TempDir dir;
    WriteFile(dir / "sounds/bell.wav", "RIFF");
    WriteFile(dir / "secret.txt", "secret");
    ASSERT_EQ(symlink((dir / "secret.txt").c_str(), (dir / "sounds/link.wav").c_str()), 0);
    fs::create_directory(dir / "sounds/folder.wav");
    std::string error;
    EXPECT_EQ(viewer::SoundFileIn(dir / "sounds", "bell.wav", error), dir / "sounds/bell.wav");
    for (const char* refused : {"link.wav", "folder.wav", "missing.wav", "../secret.txt"}) {
        error.clear();
        EXPECT_EQ(viewer::SoundFileIn(dir / "sounds", refused, error), "") << refused;
        EXPECT_FALSE(error.empty()) << refused;
    }
    EXPECT_EQ(viewer::SoundFileIn("", "bell.wav", error), "");

    // A printout is checked the same way, and must be named as PostScript.
    WriteFile(dir / "sounds/p.ps", "%!PS");
    ASSERT_EQ(symlink((dir / "secret.txt").c_str(), (dir / "sounds/link.ps").c_str()), 0);
    EXPECT_EQ(viewer::PrintFileIn(dir / "sounds", "p.ps", error), dir / "sounds/p.ps");
    for (const char* refused : {"link.ps", "bell.wav", "missing.ps", "../secret.txt"}) {
        error.clear();
        EXPECT_EQ(viewer::PrintFileIn(dir / "sounds", refused, error), "") << refused;
        EXPECT_FALSE(error.empty()) << refused;
    }
}

// A request in the launcher's former format: a count of strings, then each
// string's length and bytes, the first string naming the program.
std::string ProgramRequest(const std::vector<std::string>& strings) {
    std::string bytes;
    auto add = [&](uint32_t value) { bytes.append(reinterpret_cast<const char*>(&value), 4); };
    add(static_cast<uint32_t>(strings.size()));
    for (const auto& text : strings) {
        add(static_cast<uint32_t>(text.size()));
        bytes += text;
    }
    return bytes;
}

TEST(Launcher, RequestsNameNoProgram) {
    using viewer::LaunchRequest;
    LaunchRequest url = viewer::ParseLaunchRequest(
        viewer::EncodeLaunchRequest(LaunchRequest::url, "https://example.invalid/"));
    EXPECT_EQ(url.kind, LaunchRequest::url);
    EXPECT_EQ(url.argument, "https://example.invalid/");
    LaunchRequest sound =
        viewer::ParseLaunchRequest(viewer::EncodeLaunchRequest(LaunchRequest::sound, "bell.wav"));
    EXPECT_EQ(sound.kind, LaunchRequest::sound);
    EXPECT_EQ(sound.argument, "bell.wav");

    const std::string refused[] = {
        ProgramRequest({"touch", "/tmp/folivue-was-here"}),
        std::string("touch\0/tmp/x", 12),
        std::string("url\0file:///etc/passwd", 22),
        std::string("url\0https://example.invalid/\0x", 31),
        std::string("sound\0../../etc/passwd", 22),
        std::string("sound\0", 6),
        "url",
        "",
        std::string("url\0https://example.invalid/", 28) +
            std::string(viewer::kMaxLaunchRequest, 'a'),
    };
    for (const auto& bytes : refused) {
        LaunchRequest request = viewer::ParseLaunchRequest(bytes);
        EXPECT_EQ(request.kind, LaunchRequest::refused) << bytes;
        EXPECT_FALSE(request.error.empty());
    }
}

TEST(Launcher, PrintRequestsNameAWayAndAPrintoutOfTheFolder) {
    using viewer::LaunchRequest;
    using viewer::PrintMode;
    auto print = [](std::string_view mode, std::string_view file, std::string_view title) {
        std::string bytes("print\0", 6);
        return bytes + std::string(mode) + '\0' + std::string(file) + '\0' + std::string(title);
    };
    const struct {
        std::string bytes;
        bool taken;
        PrintMode mode;
    } cases[] = {
        {viewer::EncodePrintRequest(PrintMode::printer, "print-aB3x9Z.ps", "The Garden"), true,
         PrintMode::printer},
        {viewer::EncodePrintRequest(PrintMode::pdf, "p.ps", ""), true, PrintMode::pdf},
        {viewer::EncodePrintRequest(PrintMode::postscript, "p.ps", "../../etc/x"), true,
         PrintMode::postscript},
        {print("fax", "p.ps", "t"), false, PrintMode::printer},
        {print("PDF", "p.ps", "t"), false, PrintMode::printer},
        {print("pdf", "../p.ps", "t"), false, PrintMode::printer},
        {print("pdf", "/tmp/p.ps", "t"), false, PrintMode::printer},
        {print("pdf", "p.desktop", "t"), false, PrintMode::printer},
        {print("pdf", ".ps", "t"), false, PrintMode::printer},
        {print("pdf", "-p.ps", "t"), false, PrintMode::printer},
        {print("pdf", "", "t"), false, PrintMode::printer},
        {std::string("print\0pdf\0p.ps", 14), false, PrintMode::printer},
        {std::string("print\0pdf", 9), false, PrintMode::printer},
        {print("pdf", "p.ps", std::string(viewer::kMaxPrintTitle + 1, 't')), false,
         PrintMode::printer},
    };
    for (const auto& c : cases) {
        LaunchRequest request = viewer::ParseLaunchRequest(c.bytes);
        EXPECT_EQ(request.kind, c.taken ? LaunchRequest::print : LaunchRequest::refused) << c.bytes;
        EXPECT_EQ(request.error.empty(), c.taken) << c.bytes;
        if (c.taken) {
            EXPECT_EQ(request.mode, c.mode) << c.bytes;
        }
    }
    LaunchRequest request = viewer::ParseLaunchRequest(
        viewer::EncodePrintRequest(PrintMode::pdf, "p.ps", "The Garden Almanac"));
    EXPECT_EQ(request.argument, "p.ps");
    EXPECT_EQ(request.title, "The Garden Almanac");
}

TEST(Launcher, TheTitleCannotSteerWhereAPrintoutGoes) {
    const struct {
        std::string title;
        std::string stem;
    } cases[] = {
        {"The Garden Almanac", "The Garden Almanac"},
        {"../../.bashrc", "bashrc"},
        {"a/b\\c", "a b\\c"},
        {".hidden", "hidden"},
        {"-rf /", "rf"},
        {"Line\nbreak\tand\x7f  spaces ", "Line break and spaces"},
        {"", "book"},
        {"//..//", "book"},
        {std::string(200, 'x'), std::string(viewer::kMaxPrintStem, 'x')},
        // Cut between characters, not inside one.
        {std::string(viewer::kMaxPrintStem - 1, 'x') + "\xc3\xa9",
         std::string(viewer::kMaxPrintStem - 1, 'x')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(viewer::PrintFileStem(c.title), c.stem) << c.title;
    }
}

// The outcome of each way of printing, with stand-ins for lp and ps2pdf
// that note their arguments; the private copy is gone after each.
TEST(Launcher, PrintoutsGoToTheirProgramsOrTheDocumentsNeverOverwriting) {
    TempDir dir;
    WriteFile(dir / "bin/lp", "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + dir / "lp.txt" +
                                  "'\ncp \"$1\" '" + dir / "lp.ps" + "'\n");
    WriteFile(dir / "bin/ps2pdf", "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + dir / "ps2pdf.txt" +
                                      "'\nprintf '%%PDF-1.4' > \"$2\"\n");
    WriteFile(dir / "bin/failing", "#!/bin/sh\nexit 2\n");
    for (const char* program : {"lp", "ps2pdf", "failing"}) {
        chmod((dir / "bin/" + program).c_str(), 0755);
    }
    std::string documents = dir / "Documents";
    fs::create_directories(documents);
    setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    const viewer::PrintPrograms programs{dir / "bin/lp", dir / "bin/ps2pdf"};
    const std::string printout = dir / "private/p.ps";
    auto deliver = [&](viewer::PrintMode mode, const viewer::PrintPrograms& with,
                       const std::string& title = "The Garden") {
        WriteFile(printout, "%!PS-Adobe-3.0\n");
        viewer::PrintOutcome outcome = viewer::DeliverPrint(mode, printout, title, with);
        EXPECT_FALSE(fs::exists(printout)) << outcome.message;
        return outcome;
    };
    using viewer::PrintMode;
    auto sent = deliver(PrintMode::printer, programs);
    EXPECT_TRUE(sent.done);
    EXPECT_EQ(sent.message, "Sent to the desktop's printer");
    EXPECT_EQ(testsupport::ReadFile(dir / "lp.txt"), printout + "|");
    EXPECT_EQ(testsupport::ReadFile(dir / "lp.ps"), "%!PS-Adobe-3.0\n");

    auto pdf = deliver(PrintMode::pdf, programs);
    auto again = deliver(PrintMode::pdf, programs);
    // Ghostscript would read a '%' of its output's name as a page number's
    // format: ps2pdf never sees the title, the PDF is copied to its name.
    auto percent = deliver(PrintMode::pdf, programs, "100% %d");
    auto postScript = deliver(PrintMode::postscript, {});
    EXPECT_EQ(pdf.message, "Printed to " + documents + "/The Garden.pdf");
    EXPECT_EQ(again.message, "Printed to " + documents + "/The Garden (2).pdf");
    EXPECT_EQ(percent.message, "Printed to " + documents + "/100% %d.pdf");
    const std::string made = printout + "|" + printout + ".pdf|";
    EXPECT_EQ(testsupport::ReadFile(dir / "ps2pdf.txt"), made + made + made);
    for (const char* name : {"/The Garden.pdf", "/The Garden (2).pdf", "/100% %d.pdf"}) {
        EXPECT_EQ(testsupport::ReadFile(documents + name), "%PDF-1.4") << name;
    }
    EXPECT_FALSE(fs::exists(printout + ".pdf"));
    EXPECT_EQ(postScript.message, "Printed to " + documents + "/The Garden.ps");
    EXPECT_EQ(testsupport::ReadFile(documents + "/The Garden.ps"), "%!PS-Adobe-3.0\n");

    // Refusals and failures: said, and no file left behind.
    const struct {
        PrintMode mode;
        viewer::PrintPrograms with;
        std::string message;
    } failures[] = {
        {PrintMode::printer, {}, "Not printed: lp is not installed"},
        {PrintMode::pdf, {}, "Not printed: ps2pdf (Ghostscript) is not installed"},
        {PrintMode::printer, {dir / "bin/failing", ""}, "Not printed: failing ended with status 2"},
        {PrintMode::pdf, {"", dir / "bin/failing"}, "Not printed: failing ended with status 2"},
    };
    for (const auto& c : failures) {
        auto outcome = deliver(c.mode, c.with);
        EXPECT_FALSE(outcome.done);
        EXPECT_EQ(outcome.message, c.message);
    }
    EXPECT_EQ(testsupport::FolderNames(documents),
              (std::vector<std::string>{"100% %d.pdf", "The Garden (2).pdf", "The Garden.pdf",
                                        "The Garden.ps"}));
    unsetenv("XDG_DOCUMENTS_DIR");
}

// The real launcher in a child process, fed raw bytes on its socket.
class LauncherProcess {
  public:
    LauncherProcess(const std::string& opener, const std::string& soundFolder) {
        int sockets[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets), 0);
        pid_ = fork();
        if (pid_ == 0) {
            close(sockets[0]);
            viewer::ServeLaunchRequests(sockets[1], opener, soundFolder);
        }
        close(sockets[1]);
        socket_ = sockets[0];
    }
    ~LauncherProcess() { End(); }

    // Sends bytes as one message; the launcher's answer, or -1.
    int Send(const std::string& bytes) {
        if (send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(bytes.size())) {
            return -1;
        }
        char answer = 0;
        return recv(socket_, &answer, 1, 0) == 1 ? answer : -1;
    }
    // Sends bytes as one message; the launcher's whole answer.
    std::string Ask(const std::string& bytes) {
        if (send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(bytes.size())) {
            return {};
        }
        std::string answer(65536, '\0');
        ssize_t got = recv(socket_, answer.data(), answer.size(), 0);
        answer.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return answer;
    }
    // Closes the viewer's end and waits for the launcher to end.
    int End() {
        if (socket_ >= 0) {
            close(socket_);
            socket_ = -1;
        }
        int status = 0;
        if (pid_ > 0) {
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        return status;
    }

  private:
    pid_t pid_ = -1;
    int socket_ = -1;
};

TEST(Launcher, TheRealLauncherStartsOnlyItsOpener) {
    TempDir dir;
    viewertest::FakeOpener opener(dir);
    std::string sounds = dir / "sounds";
    WriteFile(sounds + "/bell.wav", "RIFF");
    WriteFile(dir / "secret.wav", "secret");
    ASSERT_EQ(symlink((dir / "secret.wav").c_str(), (sounds + "/link.wav").c_str()), 0);
    const std::string touched = dir / "touched";

    LauncherProcess launcher(viewer::FindProgram(dir / "opener"), sounds);
    // A request to run another program, as written to the old launcher.
    std::string probe = ProgramRequest({"touch", touched});
    EXPECT_EQ(launcher.Send(probe), 0);
    EXPECT_EQ(launcher.Send(std::string("touch\0", 6) + touched), 0);
    EXPECT_EQ(launcher.Send(std::string("url\0", 4) + "javascript:alert(1)"), 0);
    EXPECT_EQ(
        launcher.Send(std::string("url\0", 4) + "mailto:a@example.invalid?attach=/etc/passwd"), 0);
    EXPECT_EQ(launcher.Send(std::string("sound\0", 6) + "link.wav"), 0);
    EXPECT_EQ(launcher.Send(std::string("sound\0", 6) + "../secret.wav"), 0);
    // A file of the folder that is no sound: the desktop could run it.
    WriteFile(sounds + "/run.desktop", "[Desktop Entry]\nType=Application\nExec=touch " + touched);
    EXPECT_EQ(launcher.Send(std::string("sound\0", 6) + "run.desktop"), 0);
    EXPECT_EQ(launcher.Send(std::string(viewer::kMaxLaunchRequest + 100, 'u')), 0);

    EXPECT_EQ(launcher.Send(std::string("url\0", 4) + "https://example.invalid/x"), 1);
    // Each opener runs on its own: the first is waited for, so that the two
    // write their lines in the order asked.
    const std::string first = "https://example.invalid/x|";
    EXPECT_EQ(opener.Opened(first.size()), first);
    EXPECT_EQ(launcher.Send(std::string("sound\0", 6) + "bell.wav"), 1);
    std::string expected = first + sounds + "/bell.wav|";
    EXPECT_EQ(opener.Opened(expected.size()), expected);
    EXPECT_FALSE(fs::exists(touched));

    // When the viewer's end closes, the launcher removes the sound folder.
    int status = launcher.End();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(fs::exists(sounds));
    EXPECT_TRUE(fs::exists(dir / "secret.wav"));
}

// A print request is answered with its outcome for the status line; a
// printout outside the folder is refused (answered as any refusal), one
// without its program is not printed and removed.
TEST(Launcher, TheRealLauncherAnswersAPrintWithItsOutcome) {
    TempDir dir;
    std::string sounds = dir / "sounds";
    WriteFile(sounds + "/p.ps", "%!PS");
    WriteFile(dir / "outside.ps", "%!PS");
    LauncherProcess launcher(dir / "opener", sounds);
    using viewer::PrintMode;
    EXPECT_EQ(launcher.Ask(std::string("print\0pdf\0../outside.ps\0t", 25)), std::string(1, '\0'));
    EXPECT_EQ(launcher.Ask(viewer::EncodePrintRequest(PrintMode::printer, "p.ps", "t")),
              std::string(1, '\0') + "Not printed: lp is not installed");
    EXPECT_FALSE(fs::exists(sounds + "/p.ps"));
    EXPECT_TRUE(fs::exists(dir / "outside.ps"));
}

// A player that ends with an error at once (xdg-open finding no program
// for the sound) is answered as not started, so that the viewer says so;
// an address is handed on without waiting for its program.
TEST(Launcher, ASoundWhosePlayerFailsIsNotStarted) {
    TempDir dir;
    std::string sounds = dir / "sounds";
    WriteFile(sounds + "/bell.wav", "RIFF");
    WriteFile(dir / "failing", "#!/bin/sh\nexit 3\n");
    chmod((dir / "failing").c_str(), 0755);
    LauncherProcess launcher(dir / "failing", sounds);
    EXPECT_EQ(launcher.Send(std::string("sound\0", 6) + "bell.wav"), 0);
    EXPECT_EQ(launcher.Send(std::string("url\0", 4) + "https://example.invalid/x"), 1);
}

TEST(Launcher, ProgramsAreFoundByTheirAbsolutePaths) {
    TempDir dir;
    WriteFile(dir / "bin/tool", "#!/bin/sh\n");
    chmod((dir / "bin/tool").c_str(), 0755);
    WriteFile(dir / "bin/plain", "not a program");
    std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "";
    setenv("PATH", ("relative:" + dir / "bin" + ":/usr/bin:/bin").c_str(), 1);
    EXPECT_EQ(viewer::FindProgram("tool"), dir / "bin/tool");
    EXPECT_EQ(viewer::FindProgram(dir / "bin/tool"), dir / "bin/tool");
    EXPECT_EQ(viewer::FindProgram("plain"), "");
    EXPECT_EQ(viewer::FindProgram("no-such-program-here"), "");
    EXPECT_EQ(viewer::FindProgram("sh").front(), '/');
    setenv("PATH", path.c_str(), 1);
}

} // namespace
