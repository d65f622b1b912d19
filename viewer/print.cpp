#include "viewer/print.h"

#include "platform/paths.h"
#include "platform/xdg.h"

#include <FL/Fl.H>
#include <FL/Fl_PostScript.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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
        int sheetsOfPage = std::min(kMaxSheetsPerPage, (height + paperH - 1) / paperH);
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
    device.end_job(); // closes the file
    before->set_current();
    // The device closed the file: a file that could not be written whole is
    // seen by its size.
    FILE* check = std::fopen(path.c_str(), "r");
    bool written = check != nullptr && std::fseek(check, 0, SEEK_END) == 0 && std::ftell(check) > 0;
    if (check != nullptr) {
        std::fclose(check);
    }
    if (!written) {
        std::remove(path.c_str());
        return path + " could not be written whole";
    }
    return {};
}

std::string PrintFolder() {
    std::string documents = platform::HomeFolder("Documents");
    if (documents.empty() || access(documents.c_str(), W_OK) != 0) {
        return {};
    }
    std::string folder = documents + "/Folivue4 prints";
    return platform::MakeFolders(folder, 0700) ? folder : std::string();
}

bool HasProgram(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t at = 0;
    while (at <= folders.size()) {
        size_t end = folders.find(':', at);
        std::string folder = folders.substr(at, end == std::string::npos ? end : end - at);
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    return false;
}

std::string RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
    if (!HasProgram(program)) {
        return program + " is not installed";
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    int error = posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0) {
        return program + " cannot be started: " + std::strerror(error);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return program + " was lost: " + std::strerror(errno);
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return {};
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        return program + " cannot be started here";
    }
    return WIFEXITED(status)
               ? program + " ended with status " + std::to_string(WEXITSTATUS(status))
               : program + " was stopped by signal " + std::to_string(WTERMSIG(status));
}

} // namespace viewer
