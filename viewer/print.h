#pragma once
// Printing pages: each page laid out anew to the paper's width (A4, with
// margins) and cut into as many sheets as it is long, written as
// PostScript by FLTK's PostScript device. What becomes of the file (the
// desktop's printer through lp, a PDF through Ghostscript's ps2pdf, a copy
// in the reader's documents) is the launcher's work (viewer/desktop.h).

#include "viewer/htmlcontainer.h"

#include <string>
#include <vector>

namespace viewer {

struct PrintPage {
    std::string path; // what its pictures and links resolve from
    std::string html;
};

// Writes the pages to the PostScript file at path (replaced); an empty
// string on success, else what went wrong (and no file is left).
std::string PrintPostScript(const std::vector<PrintPage>& pages,
                            const HtmlContainer::Loader& loader, const book::SheetLoader& sheets,
                            const std::string& path);

} // namespace viewer
