#pragma once
// Ebooks for the viewer tests, made by the project's own writer: template
// bytes, the archive TBackupFile writes of the reading list and the files,
// and the archive offset.

#include "archive/backup.h"
#include "archive/format.h"
#include "archive/stream.h"
#include "platform/linelist.h"
#include "support/testsupport.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace booktest {

// One file of a book: its path under the book's folder and its bytes.
struct BookFile {
    std::string path;
    std::string bytes;
};

// Writes the ebook file target: template bytes, the archive of the files
// that the specifications name (the first one is taken for the reading
// list), and the archive offset (left out for a bare archive).
inline void WriteEbook(const std::string& target, const std::vector<std::string>& specs,
                       const std::string& templateBytes, archive::TCompressionLevel level,
                       bool appendOffset = true) {
    testsupport::WriteFile(target, templateBytes);
    archive::FileOutputStream out;
    if (!out.Open(target) || !out.SeekToEnd()) {
        throw std::runtime_error("cannot open " + target);
    }
    int64_t offset = out.Position();
    archive::TBackupFile writer;
    writer.SetBackupTitle("Ebook");
    writer.SetCompressionLevel(level);
    writer.ErrorBox = [](const std::string& message) { throw std::runtime_error(message); };
    if (!writer.BackupToStream(specs, &out)) {
        throw std::runtime_error("the writer failed for " + target);
    }
    std::string tail;
    if (appendOffset) {
        archive::PutInt32(tail, static_cast<int32_t>(offset));
    }
    if (!out.Write(tail.data(), tail.size()) || !out.Close()) {
        throw std::runtime_error("cannot finish " + target);
    }
}

// Writes the files under folder, then the ebook file target. lines are the
// reading list: relative paths (joined to folder) or, starting with '/',
// absolute ones, in the case they are to be written. Every listed file
// that exists goes into the archive after the reading list, then the files
// that are not listed (pictures, linked pages), in the order given.
inline void MakeEbook(const std::string& target, const std::string& folder,
                      const std::vector<BookFile>& files, const std::vector<std::string>& lines,
                      const std::string& templateBytes = "FOLIVUE-TEMPLATE-BYTES",
                      archive::TCompressionLevel level = archive::clMax) {
    for (const auto& file : files) {
        testsupport::WriteFile(folder + "/" + file.path, file.bytes);
    }
    std::vector<std::string> full;
    for (const auto& line : lines) {
        full.push_back(line.rfind('/', 0) == 0 ? line : folder + "/" + line);
    }
    std::string readingList = target + ".rea";
    platform::WriteLineList(readingList, full);
    std::vector<std::string> specs{readingList};
    specs.insert(specs.end(), full.begin(), full.end());
    for (const auto& file : files) {
        specs.push_back(folder + "/" + file.path);
    }

    WriteEbook(target, specs, templateBytes, level);
    std::remove(readingList.c_str());
}

// The archive offset stored in an ebook file's last four bytes.
inline int32_t ArchiveOffsetOf(const std::string& ebook) {
    return testsupport::Int32At(ebook, ebook.size() - 4);
}

// A page with a title and a body.
inline std::string Page(const std::string& title, const std::string& body) {
    return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

} // namespace booktest
