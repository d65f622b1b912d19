#include "archive/backup.h"
#include "book/book.h"
#include "book/source.h"
#include "platform/linelist.h"
#include "platform/paths.h"

// The title list source lives apart from the files' source: it expands
// the lines with the archive writer's own rules, which the viewer never
// needs.

namespace book {

namespace {

// The files of the lines, named and opened as the writer names and opens
// them.
std::vector<DiskFile> ExpandedFiles(const std::vector<std::string>& lines) {
    archive::ExpandedList expanded;
    for (const std::string& line : lines) {
        archive::TBackupFile::ExpandFileSpec(line, expanded);
    }
    std::vector<DiskFile> files;
    for (const archive::ExpandedFile& file : expanded.Items()) {
        files.push_back({platform::TrimBlanksAndControls(file.name),
                         platform::TrimBlanksAndControls(file.path)});
    }
    return files;
}

} // namespace

std::unique_ptr<Source> TitleListSource(const std::vector<std::string>& lines,
                                        const std::string& listName, FileOpener open) {
    return DiskSource(platform::FormatLineList(lines),
                      platform::TrimBlanksAndControls(platform::LowerAscii(listName)),
                      ExpandedFiles(lines), std::move(open));
}

std::unique_ptr<Book> Book::OpenTitleList(const std::vector<std::string>& lines,
                                          const std::string& fileName, FileOpener open) {
    // The reading list goes under an empty name, which no link reaches.
    return OpenDiskFiles(platform::FormatLineList(lines), {}, ExpandedFiles(lines), fileName,
                         std::move(open));
}

} // namespace book
