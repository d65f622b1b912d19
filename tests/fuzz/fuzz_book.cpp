// Fuzz target: the viewer's book opening on any bytes (an ebook or a bare
// archive behind template bytes), as the viewer opens it: the first page
// composed from an index read on demand, then the index completed, every
// page composed for the window, the contents' titles and a search through
// the book. A book indexed on demand must be refused exactly when one
// indexed at open is, and hold the same pages.

#include "book/book.h"
#include "book/pagecompose.h"
#include "fuzz/memoryfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace {

// The page count of the book indexed at open, or nothing when it is refused.
std::optional<size_t> PagesAtOpen(const std::string& path) {
    try {
        return book::Book::Open(path, "fuzz.exe")->Pages().size();
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::MemoryFile file(data, size);
    const std::optional<size_t> atOpen = PagesAtOpen(file.Path());
    try {
        auto book = book::Book::Open(file.Path(), "fuzz.exe", archive::Layout::ebook,
                                     book::Indexing::onDemand);
        (void)book->Title();
        if (std::optional<book::PageRef> first = book->PageAt(0)) {
            (void)book::ComposePage(*book, book::Location{first->path, "", 0});
        }
        try {
            book->CompleteIndex();
        } catch (const book::DamagedBookError&) {
            if (atOpen) {
                std::abort(); // refused on demand, opened at open
            }
            return 0;
        }
        if (!atOpen || *atOpen != book->Pages().size()) {
            std::abort(); // opened on demand, refused or other pages at open
        }
        for (size_t i = 0; i < book->Pages().size() && i < 16; ++i) {
            (void)book->PageTitle(i);
            book::Location location{book->Pages()[i].path, "", i};
            (void)book::ComposePage(*book, location);
        }
        (void)book->FindPage("the", 0);
    } catch (const std::runtime_error&) {
        if (atOpen) {
            std::abort(); // refused on demand at open, opened at open
        }
    }
    return 0;
}
