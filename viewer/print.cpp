#include "viewer/print.h"

#include <FL/Fl.H>
#include <FL/Fl_PostScript.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace viewer {

namespace {

// A printed page of a long document: at most this many sheets each.
constexpr int kMaxSheetsPerPage = 500;

} // namespace

std::string PrintPostScript(const std::vector<PrintPage>& pages,
                            const HtmlContainer::Loader& loader, const book::SheetLoader& sheets,
                            const std::string& path) {
    if (pages.empty()) {
        return "there is no page to print";
    }
    FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) {
        return path + " cannot be written: " + std::strerror(errno);
    }
    fl_open_display(); // the fonts are measured on the display
    Fl_Surface_Device* before = Fl_Surface_Device::surface();
    Fl_PostScript_File_Device device;
    if (device.start_job(out, 0, Fl_Paged_Device::A4, Fl_Paged_Device::PORTRAIT) != 0) {
        std::fclose(out);
        std::remove(path.c_str());
        return "the printing could not start";
    }
    int paperW = 0;
    int paperH = 0;
    device.printable_rect(&paperW, &paperH);
    paperW = std::max(paperW, 100);
    paperH = std::max(paperH, 100);
    for (const PrintPage& page : pages) {
        HtmlContainer container([paperW, paperH] {
            return Viewport{{0, 0, paperW, paperH}, paperW, paperH, 0};
        });
        container.SetLoader(loader);
        container.SetSheetLoader(sheets);
        // PostScript's own faces: the printout holds text, not pictures of it.
        container.SetStandardFaces(true);
        container.StartPage(page.path);
        // Laid out with the display's fonts, drawn into the PostScript.
        before->set_current();
        litehtml::document::ptr document = container.Parse(page.html);
        if (!document) {
            continue;
        }
        document->render(paperW);
        int height = std::max(1, document->height());
        // In 64 bits: a page's height may come near the largest int.
        int sheetsOfPage = static_cast<int>(
            std::min<int64_t>(kMaxSheetsPerPage, (int64_t{height} + paperH - 1) / paperH));
        device.set_current();
        for (int sheet = 0; sheet < sheetsOfPage; ++sheet) {
            device.start_page();
            litehtml::position clip(0, 0, paperW, paperH);
            fl_push_clip(0, 0, paperW, paperH);
            document->draw(0, 0, -sheet * paperH, &clip);
            fl_pop_clip();
            device.end_page();
        }
    }
    // A write that failed (a full disk) is seen here: FLTK would only tell
    // it in a dialog of its own as the job ends, so the rest of the job goes
    // to /dev/null and the printout is refused below.
    bool failed = std::fflush(out) != 0 || std::ferror(out) != 0;
    if (failed) {
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, fileno(out));
            close(null);
        }
        std::clearerr(out);
    }
    device.end_job(); // closes the file
    before->set_current();
    // The device closed the file: a file that could not be written whole is
    // seen by its size.
    FILE* check = std::fopen(path.c_str(), "r");
    bool written = check != nullptr && std::fseek(check, 0, SEEK_END) == 0 && std::ftell(check) > 0;
    if (check != nullptr) {
        std::fclose(check);
    }
    if (failed || !written) {
        std::remove(path.c_str());
        return path + " could not be written whole";
    }
    return {};
}

} // namespace viewer
