// quirebind-cli: the jobs of the composer without a window.

#include "cli/commands.h"
#include "cli/create.h"
#include "cli/epub.h"
#include "platform/memory.h"
#include "platform/text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

const char* const kUsage =
    "usage: quirebind-cli pack [--fast|--max] [--threads N] [--title TEXT] ARCHIVE SPEC...\n"
    "       quirebind-cli list [--archive] FILE\n"
    "       quirebind-cli verify [--archive] FILE\n"
    "       quirebind-cli extract [--archive] [--force] FILE DIR\n"
    "       quirebind-cli create [--max] [--threads N] [--force] [--strict] [--template FILE]\n"
    "                            SCRIPT TARGET\n"
    "       quirebind-cli epub [--title TEXT] [--language TAG] [--force] BOOK OUT.epub\n";

const char* const kHelp =
    "Quirebind's command line tool.\n"
    "\n"
    "  pack     writes the archive of the files that the SPECs name (a path whose\n"
    "           last part may hold * and ?, followed by \" /s\" to search every\n"
    "           subfolder) and prints the compression rate\n"
    "             --fast        fastest compression (the default)\n"
    "             --max         best compression\n"
    "             --threads N   compress on N threads (default: one per core);\n"
    "                           the archive is the same for any N\n"
    "             --title TEXT  the archive's title (default \"Ebook\")\n"
    "  list     shows the title, sizes and every entry of an ebook or archive\n"
    "  verify   reads and inflates everything and checks every rule of the format;\n"
    "           prints OK or the first problem with its byte offset\n"
    "  extract  writes every entry under DIR (never outside it), going on after an\n"
    "           entry that cannot be written; a file in an entry's place is\n"
    "           replaced only after a yes on the terminal, or with --force\n"
    "             --force       replace existing files without asking\n"
    "  create   writes the ebook of a script's title list to TARGET: the viewer\n"
    "           template, the archive of the reading list and the listed files,\n"
    "           and the archive offset; prints the compression rate. An existing\n"
    "           TARGET is replaced only after a yes on the terminal, or with --force\n"
    "             --max            best compression (fastest by default)\n"
    "             --threads N      compress on N threads (default: one per core)\n"
    "             --force          replace TARGET without asking\n"
    "             --strict         fail when a title adds no file or is not shown\n"
    "             --template FILE  the viewer template (default: Folivue4.bin\n"
    "                              beside the program)\n"
    "  epub     writes BOOK (a script, an ebook or a bare archive) as an EPUB 3 file\n"
    "           that e-readers, phones and browsers open: the pages in the viewer's\n"
    "           order, its contents, pictures (BMP as PNG), MP3 sounds and links;\n"
    "           what an EPUB cannot hold is told on stderr, one line each\n"
    "             --title TEXT     the book's title (default: the first page's title)\n"
    "             --language TAG   the book's language (default \"en\")\n"
    "             --force          replace OUT.epub if it exists\n"
    "\n"
    "  --archive  FILE is a bare archive (as pack writes it), not an ebook\n"
    "  --help     shows this text\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 wrong usage.\n";

int Usage(const std::string& problem) {
    if (!problem.empty()) {
        std::fprintf(stderr, "quirebind-cli: %s\n", problem.c_str());
    }
    std::fputs(kUsage, stderr);
    return 2;
}

// Splits the arguments after the command into options and operands; an
// argument "--" ends the options.
struct Arguments {
    std::vector<std::string> options;
    std::vector<std::string> operands;
    std::string title;
    bool titleGiven = false;
    std::string templatePath;
    bool templateGiven = false;
    std::string language;
    bool languageGiven = false;
    int threads = 0;
    bool threadsGiven = false;
};

// The number of --threads: 1 to 256.
bool ParseThreads(const std::string& text, int& threads) {
    std::optional<int64_t> number = platform::ParseInteger(text);
    if (!number || *number < 1 || *number > 256) {
        return false;
    }
    threads = static_cast<int>(*number);
    return true;
}

bool Parse(int argc, char** argv, Arguments& args, std::string& problem) {
    bool optionsEnd = false;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsEnd || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            args.operands.push_back(arg);
        } else if (arg == "--") {
            optionsEnd = true;
        } else if (arg == "--title") {
            if (i + 1 >= argc) {
                problem = "--title needs a text";
                return false;
            }
            args.title = argv[++i];
            args.titleGiven = true;
        } else if (arg == "--threads") {
            if (i + 1 >= argc || !ParseThreads(argv[i + 1], args.threads)) {
                problem = "--threads needs a number from 1 to 256";
                return false;
            }
            ++i;
            args.threadsGiven = true;
        } else if (arg == "--language") {
            if (i + 1 >= argc) {
                problem = "--language needs a language tag";
                return false;
            }
            args.language = argv[++i];
            args.languageGiven = true;
        } else if (arg == "--template") {
            if (i + 1 >= argc) {
                problem = "--template needs a file";
                return false;
            }
            args.templatePath = argv[++i];
            args.templateGiven = true;
        } else {
            args.options.push_back(arg);
        }
    }
    return true;
}

bool OnlyOptions(const Arguments& args, const std::vector<std::string>& allowed,
                 std::string& problem) {
    for (const auto& option : args.options) {
        bool known = false;
        for (const auto& a : allowed) {
            known = known || option == a;
        }
        if (!known) {
            problem = "unknown option " + option;
            return false;
        }
    }
    return true;
}

bool Has(const Arguments& args, const std::string& option) {
    for (const auto& o : args.options) {
        if (o == option) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    platform::KeepCompressorMemory();
    if (argc < 2) {
        return Usage("");
    }
    std::string command = argv[1];
    if (command == "--help" || command == "-h") {
        std::fputs(kUsage, stdout);
        std::fputs("\n", stdout);
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (command == "--version") {
        std::printf("quirebind-cli 4.0\n");
        return 0;
    }

    Arguments args;
    std::string problem;
    if (!Parse(argc, argv, args, problem)) {
        return Usage(problem);
    }
    if (Has(args, "--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }

    if (args.templateGiven && command != "create") {
        return Usage("--template belongs to create");
    }
    if (args.threadsGiven && command != "create" && command != "pack") {
        return Usage("--threads belongs to pack and create");
    }

    if (command == "pack") {
        if (!OnlyOptions(args, {"--fast", "--max"}, problem)) {
            return Usage(problem);
        }
        if (Has(args, "--fast") && Has(args, "--max")) {
            return Usage("--fast and --max exclude each other");
        }
        if (args.operands.size() < 2) {
            return Usage("pack needs an archive and at least one file specification");
        }
        cli::PackOptions options;
        options.level = Has(args, "--max") ? archive::clMax : archive::clFastest;
        options.threads = args.threads;
        if (args.titleGiven) {
            options.title = args.title;
        }
        options.archivePath = args.operands[0];
        options.specs.assign(args.operands.begin() + 1, args.operands.end());
        return cli::Pack(options);
    }

    if (args.languageGiven && command != "epub") {
        return Usage("--language belongs to epub");
    }
    if (command == "epub") {
        if (!OnlyOptions(args, {"--force"}, problem)) {
            return Usage(problem);
        }
        if (args.operands.size() != 2) {
            return Usage("epub needs a book and the EPUB file to write");
        }
        cli::EpubOptions options;
        options.exportOptions.title = args.title;
        if (args.languageGiven) {
            options.exportOptions.language = args.language;
        }
        options.force = Has(args, "--force");
        options.book = args.operands[0];
        options.target = args.operands[1];
        return cli::Epub(options);
    }
    if (args.titleGiven) {
        return Usage("--title belongs to pack and epub");
    }
    if (command == "create") {
        if (!OnlyOptions(args, {"--max", "--force", "--strict"}, problem)) {
            return Usage(problem);
        }
        if (args.operands.size() != 2) {
            return Usage("create needs a script and a target");
        }
        cli::CreateOptions options;
        options.maxCompression = Has(args, "--max");
        options.threads = args.threads;
        options.force = Has(args, "--force");
        options.strict = Has(args, "--strict");
        options.templatePath = args.templatePath;
        options.script = args.operands[0];
        options.target = args.operands[1];
        return cli::Create(options);
    }
    if (command == "extract") {
        if (!OnlyOptions(args, {"--archive", "--force"}, problem)) {
            return Usage(problem);
        }
        if (args.operands.size() != 2) {
            return Usage("extract needs a file and a folder");
        }
        cli::ExtractOptions options;
        options.path = args.operands[0];
        options.bareArchive = Has(args, "--archive");
        options.folder = args.operands[1];
        options.force = Has(args, "--force");
        return cli::Extract(options);
    }
    if (!OnlyOptions(args, {"--archive"}, problem)) {
        return Usage(problem);
    }
    bool bare = Has(args, "--archive");
    if (command == "list" || command == "verify") {
        if (args.operands.size() != 1) {
            return Usage(command + " needs one file");
        }
        return command == "list" ? cli::List(args.operands[0], bare)
                                 : cli::Verify(args.operands[0], bare);
    }
    return Usage("unknown command " + command);
}
