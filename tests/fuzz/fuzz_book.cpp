// Fuzz target: the viewer's book opening on any bytes (an ebook or a bare
// archive behind template bytes), then every page composed for the window,
// the contents' titles and a search through the book.

#include "book/book.h"
#include "book/pagecompose.h"
#include "fuzz/memoryfile.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::MemoryFile file(data, size);
    try {
        auto book = book::Book::Open(file.Path(), "fuzz.exe");
        (void)book->Title();
        for (size_t i = 0; i < book->Pages().size() && i < 16; ++i) {
            (void)book->PageTitle(i);
            book::Location location{book->Pages()[i].path, "", i};
            (void)book::ComposePage(*book, location);
        }
        (void)book->FindPage("the", 0);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
