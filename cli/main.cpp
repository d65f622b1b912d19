// quirebind-cli: the jobs of the composer without a window.

#include "cli/commandline.h"
#include "cli/commands.h"
#include "cli/create.h"
#include "cli/epub.h"
#include "cli/web.h"
#include "platform/memory.h"

#include <string>
#include <utility>
#include <vector>

namespace {

int RunPack(const cli::Arguments& args) {
    cli::PackOptions options;
    options.level = args.Has("--max") ? archive::clMax : archive::clFastest;
    options.threads = static_cast<int>(args.Number("--threads").value_or(0));
    options.title = args.Value("--title").value_or(options.title);
    options.archivePath = args.Operands()[0];
    options.specs.assign(args.Operands().begin() + 1, args.Operands().end());
    return cli::Pack(options);
}

// Passes the single operand and whether --archive marks it as a bare archive rather than an ebook;
// Tool declares exactly one operand for list.
int RunList(const cli::Arguments& args) {
    return cli::List(args.Operands()[0], args.Has("--archive"));
}

// Same shape as RunList, with verify's own single operand and --archive flag.
int RunVerify(const cli::Arguments& args) {
    return cli::Verify(args.Operands()[0], args.Has("--archive"));
}

// The first operand is the book or archive to read and the second the folder to write into;
// --force is handed on for the replace-without-asking case the help describes.
int RunExtract(const cli::Arguments& args) {
    cli::ExtractOptions options;
    options.path = args.Operands()[0];
    options.bareArchive = args.Has("--archive");
    options.folder = args.Operands()[1];
    options.force = args.Has("--force");
    return cli::Extract(options);
}

// Unlike pack, create passes --max as a plain flag. --template and --platform become empty strings
// when absent, so Create is left to choose the template and platform. The script is the first
// operand and the file to write the second.
int RunCreate(const cli::Arguments& args) {
    cli::CreateOptions options;
    options.maxCompression = args.Has("--max");
    options.threads = static_cast<int>(args.Number("--threads").value_or(0));
    options.force = args.Has("--force");
    options.strict = args.Has("--strict");
    options.absoluteNames = args.Has("--absolute-names");
    options.templatePath = args.Value("--template").value_or("");
    options.platform = args.Value("--platform").value_or("");
    options.script = args.Operands()[0];
    options.target = args.Operands()[1];
    return cli::Create(options);
}

// Only --language keeps EpubOptions' own default when absent, which the help gives as "en"; the
// other metadata fields become empty strings. --force, the book and the EPUB path go on the outer
// options.
int RunEpub(const cli::Arguments& args) {
    cli::EpubOptions options;
    options.exportOptions.title = args.Value("--title").value_or("");
    options.exportOptions.language =
        args.Value("--language").value_or(options.exportOptions.language);
    options.exportOptions.author = args.Value("--author").value_or("");
    options.exportOptions.description = args.Value("--description").value_or("");
    options.exportOptions.date = args.Value("--date").value_or("");
    options.exportOptions.cover = args.Value("--cover").value_or("");
    options.force = args.Has("--force");
    options.book = args.Operands()[0];
    options.target = args.Operands()[1];
    return cli::Epub(options);
}

// The web book takes only a title, --force and the two operands; an empty title is passed when
// --title is absent.
int RunWeb(const cli::Arguments& args) {
    cli::WebOptions options;
    options.title = args.Value("--title").value_or("");
    options.force = args.Has("--force");
    options.book = args.Operands()[0];
    options.target = args.Operands()[1];
    return cli::Web(options);
}

// Shared by list, verify and extract, so the flag's spelling and help are the same in all three.
const cli::Option kBareArchive{
    .spelling = "--archive",
    .help = "FILE is a bare archive (as pack writes it), not an ebook",
};

// Declares --threads with a range of 1 to 256 and each command's own help. The 0 that RunPack and
// RunCreate put in when the option is absent lies below that range, so it can only mean that no
// value was given.
cli::Option Threads(const std::string& help) {
    return {.spelling = "--threads", .value = "N", .help = help, .minimum = 1, .maximum = 256};
}

// Builds the whole tool as one Command per subcommand. Each ties together its operand text, help,
// options, operand bounds and the Run function that turns the parsed arguments into options; the
// CommandLine then takes the table.
cli::CommandLine Tool() {
    using cli::Command;
    using cli::Option;
    std::vector<Command> commands;
    // pack sets no maxOperands, since every SPEC after the archive is taken. RunPack never reads
    // --fast; the option names the default and, through excludes, cannot be given together with
    // --max.
    commands.push_back({
        .name = "pack",
        .operands = "ARCHIVE SPEC...",
        .help = "writes the archive of the files that the SPECs name (a path whose last part "
                "may hold * and ?, followed by \" /s\" to search every subfolder) and prints "
                "the compression rate",
        .options = {{.spelling = "--fast",
                     .help = "fastest compression (the default)",
                     .excludes = "--max"},
                    {.spelling = "--max", .help = "best compression"},
                    Threads("compress on N threads (default: one per core); the archive is the "
                            "same for any N"),
                    {.spelling = "--title",
                     .value = "TEXT",
                     .help = "the archive's title (default \"Ebook\")",
                     .needs = "a text"}},
        .minOperands = 2,
        .operandsProblem = "pack needs an archive and at least one file specification",
        .run = RunPack,
    });
    // list and verify both accept exactly one operand and the shared --archive flag.
    commands.push_back({
        .name = "list",
        .operands = "FILE",
        .help = "shows the title, sizes and every entry of an ebook or archive",
        .options = {kBareArchive},
        .minOperands = 1,
        .maxOperands = 1,
        .operandsProblem = "list needs one file",
        .run = RunList,
    });
    commands.push_back({
        .name = "verify",
        .operands = "FILE",
        .help = "reads and inflates everything and checks every rule of the format; prints OK "
                "or the first problem with its byte offset",
        .options = {kBareArchive},
        .minOperands = 1,
        .maxOperands = 1,
        .operandsProblem = "verify needs one file",
        .run = RunVerify,
    });
    // extract needs exactly the file and the target folder, in that order, as RunExtract reads
    // them.
    commands.push_back({
        .name = "extract",
        .operands = "FILE DIR",
        .help = "writes every entry under DIR (never outside it), going on after an entry "
                "that cannot be written; a file in an entry's place is replaced only after a "
                "yes on the terminal, or with --force",
        .options = {kBareArchive,
                    {.spelling = "--force", .help = "replace existing files without asking"}},
        .minOperands = 2,
        .maxOperands = 2,
        .operandsProblem = "extract needs a file and a folder",
        .run = RunExtract,
    });
    // create offers no --fast, and RunCreate reads only --max. Each option here has a
    // CreateOptions field that RunCreate sets; --template and --platform take a value.
    commands.push_back({
        .name = "create",
        .operands = "SCRIPT TARGET",
        .help = "writes the ebook of a script's title list to TARGET: the viewer template, the "
                "archive of the reading list and the listed files, and the archive offset; "
                "prints the compression rate. An existing TARGET is replaced only after a yes "
                "on the terminal, or with --force",
        .options = {{.spelling = "--max", .help = "best compression (fastest by default)"},
                    Threads("compress on N threads (default: one per core)"),
                    {.spelling = "--force", .help = "replace TARGET without asking"},
                    {.spelling = "--strict",
                     .help = "fail when a title adds no file or is not shown"},
                    {.spelling = "--absolute-names",
                     .help = "name the book's files by their full paths, as books were named "
                             "before (by default names start from the book's folder, so that "
                             "the book shows nothing of the disk it was made on)"},
                    {.spelling = "--template",
                     .value = "FILE",
                     .help = "the viewer template (default: the platform's beside the program)",
                     .needs = "a file"},
                    {.spelling = "--platform",
                     .value = "NAME",
                     .help = "the platform the ebook is for: linux-x86_64 (the default) or "
                             "linux-arm64; its template is Folivue4.bin or Folivue4-arm64.bin "
                             "beside the program",
                     .needs = "a platform name"}},
        .minOperands = 2,
        .maxOperands = 2,
        .operandsProblem = "create needs a script and a target",
        .run = RunCreate,
    });
    // Every epub option that takes a value (all but --force) fills a field of exportOptions in
    // RunEpub; --cover names a picture file that the book's pages already show.
    commands.push_back({
        .name = "epub",
        .operands = "BOOK OUT.epub",
        .help = "writes BOOK (a script, an ebook or a bare archive) as an EPUB 3 file that "
                "e-readers, phones and browsers open: the pages in the viewer's order, its "
                "contents, pictures (BMP as PNG), MP3 sounds and links; what an EPUB cannot "
                "hold is told on stderr, one line each",
        .options = {{.spelling = "--title",
                     .value = "TEXT",
                     .help = "the book's title (default: the first page's title)",
                     .needs = "a text"},
                    {.spelling = "--language",
                     .value = "TAG",
                     .help = "the book's language (default \"en\")",
                     .needs = "a language tag"},
                    {.spelling = "--author",
                     .value = "NAME",
                     .help = "who wrote the book",
                     .needs = "a name"},
                    {.spelling = "--description",
                     .value = "TEXT",
                     .help = "what the book is about",
                     .needs = "a text"},
                    {.spelling = "--date",
                     .value = "YYYY-MM-DD",
                     .help = "when the book was published",
                     .needs = "a date"},
                    {.spelling = "--cover",
                     .value = "PICTURE",
                     .help = "the picture the book's pages show that is its cover, by its file "
                             "(default: the picture of the first picture page)",
                     .needs = "a picture"},
                    {.spelling = "--force", .help = "replace OUT.epub if it exists"}},
        .minOperands = 2,
        .maxOperands = 2,
        .operandsProblem = "epub needs a book and the EPUB file to write",
        .run = RunEpub,
    });
    // web takes only --title and --force; the book may be a script, an ebook or a bare archive,
    // which cli::Web tells apart.
    commands.push_back({
        .name = "web",
        .operands = "BOOK OUT.html",
        .help = "writes BOOK (a script, an ebook or a bare archive) as a web book: one HTML "
                "file that holds the book's archive and a reader, which any browser opens "
                "offline; what a script's book will lack is told on stderr, one line each",
        .options = {{.spelling = "--title",
                     .value = "TEXT",
                     .help = "the book's title (default: the title the viewer shows)",
                     .needs = "a text"},
                    {.spelling = "--force", .help = "replace OUT.html if it exists"}},
        .minOperands = 2,
        .maxOperands = 2,
        .operandsProblem = "web needs a book and the HTML file to write",
        .run = RunWeb,
    });
    // The trailer's statuses match the results: 0 and 1 as cli::Web returns them, and 2 for wrong
    // usage.
    return cli::CommandLine({.program = "quirebind-cli",
                             .version = "quirebind-cli 4.0",
                             .about = "Quirebind's command line tool.",
                             .trailer = "Exit status: 0 success, 1 failure, 2 wrong usage."},
                            std::move(commands));
}

} // namespace

// The compressor memory setting is made before Tool is built or any command runs, and Run's result
// becomes the process's exit status.
int main(int argc, char** argv) {
    platform::KeepCompressorMemory();
    return Tool().Run(argc, argv);
}
