// Fuzz target: the archive reader on any bytes, as an ebook and as a bare
// archive: indexing, the full check, and reading every entry.

#include "archive/reader.h"
#include "fuzz/memoryfile.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::MemoryFile file(data, size);
    for (archive::Layout layout : {archive::Layout::ebook, archive::Layout::archive}) {
        try {
            archive::ArchiveReader reader(file.Path(), layout);
            (void)archive::Verify(reader);
            for (const archive::Entry& entry : reader.entries()) {
                try {
                    (void)reader.ReadEntry(entry);
                } catch (const archive::FormatError&) {
                }
            }
        } catch (const std::runtime_error&) {
            // Refused with a message: what a damaged file should give.
        }
    }
    return 0;
}
