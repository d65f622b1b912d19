#pragma once
// Printing pages: each page laid out anew to the paper's width (A4, with
// margins) and cut into as many sheets as it is long, written as
// PostScript by FLTK's PostScript device. What becomes of the file (the
// desktop's printer through lp, a PDF through Ghostscript's ps2pdf) is
// handed to those programs when they are installed and may be started.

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

// Starts program with the arguments and waits for it: an empty string when
// it ran and ended well, else what went wrong ("not installed", or how it
// ended).
std::string RunProgram(const std::string& program, const std::vector<std::string>& arguments);

// The folder that the confined viewer may write prints in: "Folivue4
// prints" in the user's Documents folder, made when Documents exists;
// empty when it does not or cannot be made.
std::string PrintFolder();

// Whether a program of that name is in PATH and may be run.
bool HasProgram(const std::string& program);

} // namespace viewer
