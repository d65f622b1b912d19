// Fuzz target: the list of files that the composer hands the viewer for a
// preview. What is read is written again and read back the same.

#include "book/previewlist.h"
#include "platform/errors.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const book::PreviewList list =
            book::DecodePreviewList(std::string_view(reinterpret_cast<const char*>(data), size));
        const book::PreviewList again = book::DecodePreviewList(book::EncodePreviewList(list));
        if (again.bookName != list.bookName || again.startPage != list.startPage ||
            again.readingListName != list.readingListName ||
            again.readingList != list.readingList || again.files.size() != list.files.size()) {
            __builtin_trap();
        }
        for (size_t i = 0; i < list.files.size(); ++i) {
            if (again.files[i].name != list.files[i].name ||
                again.files[i].path != list.files[i].path) {
                __builtin_trap();
            }
        }
    } catch (const platform::Error&) {
        // A damaged list is refused with what is wrong.
    }
    return 0;
}
