#pragma once
// The OCF container: a ZIP file, written by libzip, whose first file is the
// stored "mimetype". A file's bytes are made only when libzip writes it, so
// that a book of any size needs the memory of one file at a time.

#include "platform/run.h"

#include <atomic>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace epub {

// Makes a file's bytes; may throw, which fails the whole container.
using Producer = std::function<std::string()>;

class ContainerWriter {
  public:
    // Adds a file under its full name inside the container ("OEBPS/a.xhtml").
    void Add(std::string name, Producer produce);

    // Writes "mimetype" and the files added, in that order, to path: into a
    // temporary file beside it that replaces path only when it is complete.
    // progress gets the share done (0 to 1); a cancel flag set to true stops
    // the run. Failed with a message, or cancelled, path is left as it was.
    platform::RunOutcome Write(const std::string& path, time_t modified,
                               const std::function<void(double)>& progress,
                               const std::atomic<bool>* cancel);

  private:
    struct File {
        std::string name;
        Producer produce;
    };
    std::vector<File> files_;
};

} // namespace epub
