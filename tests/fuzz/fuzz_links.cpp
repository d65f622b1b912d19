// Fuzz target: link resolution. The first line of the input is the page a
// link is written on, the rest the link; resolved against a small book.

#include "book/book.h"
#include "book/findhits.h"
#include "fuzz/memoryfile.h"
#include "platform/text.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

// A book of two pages, made once: template bytes, an archive of the
// reading list and the pages, the archive offset.
const book::Book& SmallBook() {
    static std::unique_ptr<fuzz::MemoryFile> file;
    static std::unique_ptr<book::Book> book;
    if (!book) {
        std::string bytes = fuzz::SmallEbook();
        file = std::make_unique<fuzz::MemoryFile>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                  bytes.size());
        book = book::Book::Open(file->Path(), "small.exe");
    }
    return *book;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t newline = input.find('\n');
    std::string from = newline == std::string::npos ? "/b/a.htm" : input.substr(0, newline);
    std::string href = newline == std::string::npos ? input : input.substr(newline + 1);
    const book::Book& book = SmallBook();
    book::LinkTarget target = book.Resolve(from, href);
    if (target.kind == book::LinkTarget::page || target.kind == book::LinkTarget::sound) {
        // Whatever a link says, it resolves to an entry of the book.
        if (book.Find(target.path) == nullptr) {
            __builtin_trap();
        }
    }
    (void)book::JoinLinkPath(from, href);
    (void)platform::PercentDecode(href);
    (void)book::FindHits({from, " ", href}, href.substr(0, 8));
    return 0;
}
