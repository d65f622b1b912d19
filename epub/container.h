#pragma once
// The OCF container: a ZIP file, written by libzip, whose first file is the
// stored "mimetype". A file's bytes are made only when libzip writes it, so
// that a book of any size needs the memory of one file at a time, or, for
// files added as independent, a few files ahead of it on several threads,
// which compress them too.

#include "platform/run.h"

#include <atomic>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace epub {

// Makes a file's bytes; may throw, which fails the whole container.
using Producer = std::function<std::string()>;
// Told a file's bytes at its turn, in the container's order.
using Written = std::function<void(const std::string& bytes)>;

class ContainerWriter {
  public:
    // Adds a file under its full name inside the container ("OEBPS/a.xhtml").
    void Add(std::string name, Producer produce);
    // Adds a file whose bytes depend on no other file's turn: produce may
    // run on another thread, ahead of its turn, at the same time as other
    // files' producers; written is called at its turn. Its bytes are
    // compressed as it is made (DEFLATE at the highest level), so that the
    // container is the same bytes for any number of threads.
    void AddIndependent(std::string name, Producer produce, Written written);

    // Writes "mimetype" and the files added, in that order, to path: into a
    // temporary file beside it that replaces path only when it is complete.
    // progress gets the share done (0 to 1); a cancel flag set to true stops
    // the run. Failed with a message, or cancelled, path is left as it was.
    // threads make the independent files.
    platform::RunOutcome Write(const std::string& path, time_t modified,
                               const std::function<void(double)>& progress,
                               const std::atomic<bool>* cancel, unsigned threads = 1);

  private:
    struct File {
        std::string name;
        Producer produce;
        Written written; // set for an independent file
    };
    std::vector<File> files_;
};

} // namespace epub
