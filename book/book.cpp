#include "book/book.h"

#include "archive/format.h"
#include "book/archivenames.h"
#include "book/findhits.h"
#include "book/html.h"
#include "platform/bytes.h"
#include "platform/errors.h"
#include "platform/fileio.h"
#include "platform/linelist.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace book {

using platform::IsAsciiLetter;

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// "c:" at the start of a path.
bool HasDrive(std::string_view path) {
    return path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':';
}

// The last part of a name, lower-cased, with either separator.
std::string LowerFileName(std::string_view path) {
    return platform::LowerAscii(platform::FileNamePart(path));
}

std::string MiB(int64_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

std::string DamagedMessage(const std::string& name, const std::string& problem) {
    return "The ebook " + name + " is damaged and cannot be shown.\n\n" + problem;
}

std::string Capitalised(std::string text) {
    if (!text.empty()) {
        text[0] = platform::UpperAsciiChar(text[0]);
    }
    return text;
}

// The lines of a line list that hold more than blanks, read as the line
// list rules say (CR, LF or CR LF end a line; a zero byte ends the text),
// without keeping the blank ones even for a moment.
std::vector<std::string> NonBlankLines(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        if (!platform::TrimBlanksAndControls(line).empty()) {
            lines.emplace_back(line);
        }
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

} // namespace

int64_t MaxBytesOf(PageKind kind) {
    return kind == PageKind::picture || kind == PageKind::sound ? kMaxMediaBytes : kMaxPageBytes;
}

NoBookError::NoBookError(const std::string& name)
    : platform::Error("No book is attached to this viewer (" + name +
                          ").\n\nFolivue4.bin is the template from which Quirebind creates "
                          "ebooks. Create an ebook with Quirebind and start the ebook file.",
                      platform::ErrorKind::format) {}

SequenceBounds FindSequenceBounds(const std::vector<std::string>& lines) {
    SequenceBounds bounds{0, lines.empty() ? 0 : lines.size() - 1};
    std::optional<size_t> begin;
    std::optional<size_t> end;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!begin && IsBeginMarker(lines[i])) {
            begin = i;
        }
        if (!end && IsEndMarker(lines[i])) {
            end = i;
        }
    }
    if (begin && end && *end < *begin) {
        return bounds; // markers the wrong way round mark nothing
    }
    if (begin) {
        bounds.first = *begin;
    }
    if (end) {
        bounds.last = *end;
    }
    return bounds;
}

ExternalScheme ExternalSchemeOf(std::string_view scheme) {
    static const struct {
        const char* name;
        ExternalScheme scheme;
    } kSchemes[] = {
        {"http", ExternalScheme::web},
        {"https", ExternalScheme::web},
        {"mailto", ExternalScheme::mail},
    };
    for (const auto& known : kSchemes) {
        if (platform::EqualsNoCase(scheme, known.name)) {
            return known.scheme;
        }
    }
    return ExternalScheme::none;
}

std::string JoinLinkPath(std::string_view fromPath, std::string_view link) {
    bool windows = fromPath.find('\\') != std::string_view::npos &&
                   fromPath.find('/') == std::string_view::npos;
    char sep = windows ? '\\' : '/';

    std::string full;
    if (HasDrive(link)) {
        full = std::string(link);
    } else if (!link.empty() && IsSeparator(link[0])) {
        full = (HasDrive(fromPath) ? std::string(fromPath.substr(0, 2)) : std::string()) +
               std::string(link);
    } else {
        full = platform::FolderPart(fromPath) + std::string(link);
    }

    std::string root;
    std::string_view rest = full;
    if (HasDrive(rest)) {
        root = std::string(rest.substr(0, 2)) + sep;
        rest.remove_prefix(2);
    } else if (!rest.empty() && IsSeparator(rest[0])) {
        root = std::string(1, sep);
    }

    std::vector<std::string> segments;
    size_t pos = 0;
    while (pos <= rest.size()) {
        size_t next = pos;
        while (next < rest.size() && !IsSeparator(rest[next])) {
            ++next;
        }
        std::string segment(rest.substr(pos, next - pos));
        if (segment == "..") {
            if (!segments.empty() && segments.back() != "..") {
                segments.pop_back();
            } else if (root.empty()) {
                segments.push_back(segment); // above a relative start: kept
            }
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        pos = next + 1;
    }

    std::string joined = root;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) {
            joined += sep;
        }
        joined += segments[i];
    }
    return joined;
}

ElfProbe ProbeElf(const std::string& path) {
    int fd = platform::OpenRegularFileOrThrow(path);
    ElfProbe probe;
    unsigned char header[64] = {};
    size_t got = platform::ReadAtMost(fd, 0, header, sizeof header);
    bool elf = got >= 52 && std::memcmp(header,
                                        "\x7F"
                                        "ELF",
                                        4) == 0;
    bool is64 = elf && header[4] == 2;
    bool little = elf && header[5] == 1;
    if (elf && little && (header[4] == 1 || (is64 && got >= 64))) {
        probe.isElf = true;
        const std::string_view head(reinterpret_cast<const char*>(header), sizeof header);
        uint64_t phoff = is64 ? platform::Little64(head, 32) : platform::Little32(head, 28);
        uint64_t shoff = is64 ? platform::Little64(head, 40) : platform::Little32(head, 32);
        uint64_t ehsize = platform::Little16(head, is64 ? 52 : 40);
        uint64_t phentsize = platform::Little16(head, is64 ? 54 : 42);
        uint64_t phnum = platform::Little16(head, is64 ? 56 : 44);
        uint64_t shentsize = platform::Little16(head, is64 ? 58 : 46);
        uint64_t shnum = platform::Little16(head, is64 ? 60 : 48);
        uint64_t extent = std::max(ehsize, phoff + phentsize * phnum);
        if (shoff != 0) {
            extent = std::max(extent, shoff + shentsize * shnum);
        }
        for (uint64_t i = 0; i < phnum && i < 4096; ++i) {
            unsigned char ph[56] = {};
            size_t size = is64 ? 56 : 32;
            if (phentsize < size ||
                platform::ReadAtMost(fd, static_cast<int64_t>(phoff + i * phentsize), ph, size) !=
                    size) {
                break;
            }
            const std::string_view entry(reinterpret_cast<const char*>(ph), sizeof ph);
            uint64_t offset = is64 ? platform::Little64(entry, 8) : platform::Little32(entry, 4);
            uint64_t filesz = is64 ? platform::Little64(entry, 32) : platform::Little32(entry, 16);
            extent = std::max(extent, offset + filesz);
        }
        probe.extent = static_cast<int64_t>(std::min<uint64_t>(extent, INT64_MAX));
    }
    close(fd);
    return probe;
}

Book::Book(std::unique_ptr<Source> source, std::string fileName)
    : source_(std::move(source)), fileName_(std::move(fileName)) {}

std::unique_ptr<Book> Book::Open(const std::string& path, const std::string& fileName,
                                 archive::Layout layout, Indexing indexing) {
    std::string name = fileName.empty() ? platform::FileNamePart(path) : fileName;
    // The archive is found as every reader of the format finds it: by the
    // offset in the last four bytes. Only when that gives no archive does
    // the program's own extent tell a template without a book from a
    // damaged ebook, so that a book opens whenever verify passes it.
    std::unique_ptr<Book> book;
    try {
        book.reset(new Book(OpenArchiveSource(path, layout, indexing), name));
        book->source_->First();
    } catch (const archive::FormatError& e) {
        ElfProbe elf = ProbeElf(path);
        struct stat info {};
        if (stat(path.c_str(), &info) != 0) {
            throw platform::CannotOpen(path);
        }
        if (elf.isElf && info.st_size <= elf.extent) {
            throw NoBookError(name);
        }
        throw DamagedBookError(DamagedMessage(name, Capitalised(e.what()) + "."));
    }
    book->ReadReadingList(indexing);
    return book;
}

void Book::ReadReadingList(Indexing indexing) {
    const SourceEntry* list = source_->First();
    if (list == nullptr) {
        throw DamagedBookError(DamagedMessage(fileName_, "Its archive holds no reading list."));
    }
    std::optional<std::string> text;
    try {
        text = source_->Read(*list, kMaxReadingListBytes);
    } catch (const archive::FormatError& e) {
        throw DamagedBookError(DamagedMessage(
            fileName_, "The reading list cannot be read: " + std::string(e.what()) + "."));
    }
    if (!text) {
        throw DamagedBookError(DamagedMessage(fileName_, "Its reading list is larger than " +
                                                             MiB(kMaxReadingListBytes) + "."));
    }
    readingList_ = NonBlankLines(*text);
    if (!readingList_.empty()) {
        SequenceBounds bounds = FindSequenceBounds(readingList_);
        nextLine_ = bounds.first;
        lastLine_ = bounds.last + 1;
    }
    // A source indexed at open gets its sequence at once; one indexed on
    // demand as far as pages are asked for.
    std::lock_guard<std::recursive_mutex> lock(lazyMutex_);
    complete_ = false;
    if (indexing == Indexing::atOpen) {
        CompleteLocked();
    }
}

void Book::IndexFileNames() const {
    if (fileNamesIndexed_) {
        return;
    }
    try {
        source_->IndexAll();
    } catch (const archive::FormatError& e) {
        damage_ = DamagedMessage(fileName_, Capitalised(e.what()) + ".");
    }
    const auto& entries = source_->Entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        byFileName_[LowerFileName(entries[i].name)].push_back(i);
    }
    fileNamesIndexed_ = true;
}

void Book::ResolvePages(size_t count) const {
    while (pages_.size() < count && nextLine_ < lastLine_) {
        const std::string& line = readingList_[nextLine_++];
        const SourceEntry* entry = Find(line);
        if (entry == nullptr) {
            continue; // a title that was not archived (gone when the book was made)
        }
        pageIndex_.emplace(platform::LowerAscii(line), pages_.size());
        pages_.push_back({line, entry});
    }
}

void Book::CompleteLocked() const {
    if (complete_) {
        return;
    }
    IndexFileNames();
    ResolvePages(SIZE_MAX);
    complete_ = true;
}

const std::vector<PageRef>& Book::Pages() const {
    if (!complete_) {
        std::lock_guard<std::recursive_mutex> lock(lazyMutex_);
        CompleteLocked();
    }
    return pages_;
}

std::optional<PageRef> Book::PageAt(size_t position) const {
    if (!complete_) {
        std::lock_guard<std::recursive_mutex> lock(lazyMutex_);
        ResolvePages(position == SIZE_MAX ? position : position + 1);
        if (position < pages_.size()) {
            return pages_[position];
        }
        return std::nullopt; // every line is resolved: the sequence is whole
    }
    if (position < pages_.size()) {
        return pages_[position];
    }
    return std::nullopt;
}

std::optional<size_t> Book::KnownPageCount() const {
    if (!complete_) {
        return std::nullopt;
    }
    return pages_.size();
}

void Book::CompleteIndex() const {
    Pages();
    if (damage_) {
        throw DamagedBookError(*damage_);
    }
}

std::optional<size_t> Book::PageIndexOf(std::string_view path) const {
    Pages(); // the whole sequence, for a book indexed on demand
    auto found = pageIndex_.find(platform::LowerAscii(path));
    if (found == pageIndex_.end()) {
        return std::nullopt;
    }
    return found->second;
}

const SourceEntry* Book::Find(std::string_view path) const {
    if (path.empty()) {
        return nullptr;
    }
    if (const SourceEntry* entry = source_->Find(path)) {
        return entry;
    }
    // A link written with the other kind of separator.
    std::string other(path);
    bool hasSlash = other.find('/') != std::string::npos;
    bool hasBackslash = other.find('\\') != std::string::npos;
    if (hasSlash != hasBackslash) {
        std::replace(other.begin(), other.end(), hasSlash ? '/' : '\\', hasSlash ? '\\' : '/');
        if (const SourceEntry* entry = source_->Find(other)) {
            return entry;
        }
    }
    return FindRelative(path);
}

const SourceEntry* Book::FindRelative(std::string_view path) const {
    // A line of a script edited by hand may name a file relative to the
    // folder in which the book was made; the writer archived it under its full
    // path. The first entry whose full path ends with the line is the one.
    std::string tail = platform::LowerAscii(path);
    std::replace(tail.begin(), tail.end(), '\\', '/');
    while (tail.rfind("./", 0) == 0) {
        tail.erase(0, 2);
    }
    if (tail.empty() || tail[0] == '/' || tail.find(':') != std::string::npos ||
        tail.find("../") != std::string::npos) {
        return nullptr;
    }
    tail.insert(0, "/");
    if (!complete_) {
        std::lock_guard<std::recursive_mutex> lock(lazyMutex_);
        IndexFileNames();
    }
    auto candidates = byFileName_.find(LowerFileName(tail));
    if (candidates == byFileName_.end()) {
        return nullptr;
    }
    for (size_t index : candidates->second) {
        const SourceEntry& entry = source_->Entries()[index];
        std::string name = platform::LowerAscii(entry.name);
        std::replace(name.begin(), name.end(), '\\', '/');
        if (name.size() > tail.size() &&
            name.compare(name.size() - tail.size(), tail.size(), tail) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

PageContent Book::Load(std::string_view path) const {
    PageContent content;
    content.path = std::string(path);
    content.kind = KindOfName(path);
    const SourceEntry* entry = Find(path);
    if (entry == nullptr) {
        content.missing = true;
        return content;
    }
    try {
        std::optional<std::string> bytes = source_->Read(*entry, MaxBytesOf(content.kind));
        if (!bytes) {
            content.tooLarge = MaxBytesOf(content.kind);
            return content;
        }
        content.bytes = std::move(*bytes);
    } catch (const std::exception& e) {
        // A damaged record, a read error or a page too large for memory: the
        // page shows the error and the rest of the book goes on working.
        content.bytes.clear();
        content.error = e.what();
        content.unreadable = platform::IsErrorOfKind(e, platform::ErrorKind::io);
        return content;
    }
    if (content.kind == PageKind::other && LooksLikeText(content.bytes)) {
        content.kind = PageKind::text;
    }
    return content;
}

LinkTarget Book::Resolve(std::string_view fromPath, std::string_view href) const {
    LinkTarget target;
    std::string link = platform::TrimBlanksAndControls(href);
    if (link.empty()) {
        return target;
    }

    // A scheme: letters, digits, '+', '-', '.' before a colon, starting
    // with a letter. One letter is a drive ("c:\book\a.htm").
    size_t colon = link.find(':');
    if (colon != std::string::npos && colon > 1 && IsAsciiLetter(link[0])) {
        bool scheme = true;
        for (size_t i = 0; i < colon; ++i) {
            char c = link[i];
            if (!(IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) {
                scheme = false;
                break;
            }
        }
        if (scheme) {
            std::string_view name = std::string_view(link).substr(0, colon);
            if (ExternalSchemeOf(name) != ExternalScheme::none) {
                target.kind = LinkTarget::external;
                target.url = link;
                return target;
            }
            if (!platform::EqualsNoCase(name, "file")) {
                return target; // javascript:, data: and the like do nothing
            }
            // file:///c:/book/a.htm, file:///home/ann/book/a.htm,
            // file://localhost/...: the path the author's disk had.
            link = link.substr(colon + 1);
            if (link.rfind("//", 0) == 0) {
                size_t hostEnd = link.find('/', 2);
                link = hostEnd == std::string::npos ? std::string() : link.substr(hostEnd);
            }
            if (link.size() >= 3 && link[0] == '/' && HasDrive(std::string_view(link).substr(1))) {
                link.erase(0, 1);
            }
        }
    }

    size_t hash = link.find('#');
    if (hash != std::string::npos) {
        target.fragment = link.substr(hash + 1);
        link.resize(hash);
    }
    size_t query = link.find('?');
    if (query != std::string::npos) {
        link.resize(query);
    }
    std::string path = platform::PercentDecode(link);
    target.path = path.empty() ? std::string(fromPath) : JoinLinkPath(fromPath, path);

    const SourceEntry* entry = Find(target.path);
    // A book named from its folder keeps the files one level out of it
    // under names of their own, which a link that leaves the folder reaches.
    if (entry == nullptr && !path.empty()) {
        if (std::optional<std::string> outside = OutsideLinkName(fromPath, path)) {
            if ((entry = Find(*outside)) != nullptr) {
                target.path = std::move(*outside);
            }
        }
    }
    // A link to the full path a file had on the author's disk reaches it in
    // a book named from its folder. In a book named by full paths no tail
    // names an entry.
    if (entry == nullptr && !path.empty()) {
        for (std::string& name : FullPathNames(target.path)) {
            if ((entry = source_->Find(name)) != nullptr) {
                target.path = std::move(name);
                break;
            }
        }
    }
    if (entry == nullptr) {
        target.kind = LinkTarget::missing;
    } else {
        target.kind =
            KindOfName(target.path) == PageKind::sound ? LinkTarget::sound : LinkTarget::page;
    }
    return target;
}

std::string Book::PageTitle(size_t index) const {
    const PageRef& page = Pages().at(index);
    std::string title;
    if (KindOfName(page.path) == PageKind::html) {
        try {
            title = HtmlTitle(source_->ReadHead(*page.entry));
        } catch (const std::exception&) {
            title.clear(); // the page shows its error when it is opened
        }
    }
    return title.empty() ? platform::FileNamePart(page.path) : title;
}

std::string Book::Title() const {
    // The begin marker's page welcomes the reader; the book's own first page
    // names the book.
    std::optional<PageRef> page = PageAt(0);
    if (page && IsBeginMarker(page->path)) {
        page = PageAt(1);
    }
    if (page && KindOfName(page->path) == PageKind::html) {
        try {
            std::string title = HtmlTitle(source_->ReadHead(*page->entry));
            if (!title.empty()) {
                return title;
            }
        } catch (const std::exception&) {
        }
    }
    return fileName_;
}

std::string Book::PageText(size_t index) const {
    const PageRef& page = Pages().at(index);
    PageKind kind = KindOfName(page.path);
    if (kind == PageKind::picture || kind == PageKind::sound) {
        return {};
    }
    PageContent content = Load(page.path);
    if (!content.error.empty()) {
        return {};
    }
    switch (content.kind) {
    case PageKind::html:
        return HtmlText(content.bytes);
    case PageKind::text:
        return content.bytes;
    default:
        return {};
    }
}

std::optional<size_t> Book::FindPage(std::string_view query, size_t start) const {
    const std::vector<PageRef>& pages = Pages();
    if (query.empty() || pages.empty()) {
        return std::nullopt;
    }
    for (size_t k = 0; k < pages.size(); ++k) {
        size_t index = (start + k) % pages.size();
        if (TextHolds(PageText(index), query)) {
            return index;
        }
    }
    return std::nullopt;
}

} // namespace book
