// Fuzz target: the archive reader on any bytes, as an ebook and as a bare
// archive: indexing, the full check, and reading every entry. Scanning
// without an index must find what the index holds, and the check of the
// path (which scans) must agree with the check of the indexed archive.

#include "archive/reader.h"
#include "fuzz/memoryfile.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::MemoryFile file(data, size);
    for (archive::Layout layout : {archive::Layout::ebook, archive::Layout::archive}) {
        try {
            archive::ArchiveReader reader(file.Path(), layout);
            const std::optional<archive::FormatError> fault = archive::Verify(reader);
            const std::optional<archive::FormatError> scannedFault =
                archive::Verify(file.Path(), layout);
            if (fault.has_value() != scannedFault.has_value() ||
                (fault && (fault->offset() != scannedFault->offset() ||
                           fault->detail() != scannedFault->detail()))) {
                __builtin_trap();
            }
            archive::ArchiveReader scanned(file.Path(), layout, archive::Indexing::headerOnly);
            size_t seen = 0;
            const int64_t end = scanned.ScanEntries([&](const archive::Entry& entry) {
                const std::vector<archive::Entry>& entries = reader.entries();
                if (seen >= entries.size() || entry.entryOffset != entries[seen].entryOffset ||
                    entry.name != entries[seen].name ||
                    entry.records.size() != entries[seen].records.size() ||
                    entry.storedBytes != entries[seen].storedBytes) {
                    __builtin_trap();
                }
                ++seen;
            });
            if (seen != reader.entries().size() || end != reader.index().endOffset) {
                __builtin_trap();
            }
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
