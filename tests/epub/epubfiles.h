/*
 * Reads a written EPUB back for the tests. `ReadZip` lists the archive's entries in container
 * order, with their bytes and whether each is stored uncompressed. `FileIn` picks one entry by
 * name, and `AttributeValues` collects the first capture group of each regex match in a text.
 * Tests chain these three. `Epubcheck` runs the validator and parses its summary line.
 */
#pragma once
// Reading an EPUB file back in the tests: its files in container order
// (libzip), and the reference validator's verdict (epubcheck).

#include "support/testsupport.h"

#include <zip.h>

#include <climits>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace epubtest {

struct ZipFile {
    std::string name;
    std::string bytes;
    // True when the entry is stored without compression.
    bool stored = false;
};

inline std::vector<ZipFile> ReadZip(const std::string& path) {
    int error = 0;
    // `ZIP_CHECKCONS` makes libzip check the archive's consistency on opening, so a malformed
    // archive fails here.
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (zip == nullptr) {
        throw std::runtime_error("cannot open " + path + " as a ZIP file");
    }
    std::vector<ZipFile> files;
    zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat);
        // The bytes are sized from the entry's stat and filled by one read; a short read throws
        // below.
        ZipFile file{stat.name, std::string(stat.size, '\0'), stat.comp_method == ZIP_CM_STORE};
        zip_file_t* entry = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        if (entry == nullptr ||
            zip_fread(entry, file.bytes.data(), stat.size) != static_cast<zip_int64_t>(stat.size)) {
            throw std::runtime_error("cannot read " + file.name + " from " + path);
        }
        zip_fclose(entry);
        files.push_back(std::move(file));
    }
    zip_close(zip);
    return files;
}

// Returns the first entry whose name matches exactly. It throws when there is none, which lets
// tests use `EXPECT_THROW` to show that a file was left out.
inline std::string FileIn(const std::vector<ZipFile>& files, const std::string& name) {
    for (const ZipFile& file : files) {
        if (file.name == name) {
            return file.bytes;
        }
    }
    throw std::runtime_error(name + " is not in the package");
}

// The values of an attribute in a text, in order (for the package's own
// documents, whose form the exporter writes).
inline std::vector<std::string> AttributeValues(const std::string& text,
                                                const std::string& pattern) {
    std::vector<std::string> values;
    std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
         ++it) {
        // Group 1 of each match, in text order; each pattern in these tests carries one capture
        // group.
        values.push_back((*it)[1]);
    }
    return values;
}

struct EpubcheckVerdict {
    // Each count stays -1 until the summary line is found, so a crashed run, or one with no
    // summary, fails tests that expect 0.
    int fatals = -1;
    int errors = -1;
    int warnings = -1;
    std::string output;
};

// Runs Debian's epubcheck on the file: its command is a jar, run with java.
inline EpubcheckVerdict Epubcheck(const std::string& epub) {
    char jar[PATH_MAX];
    // Resolves the command's link so that java is given the jar file itself.
    if (realpath("/usr/bin/epubcheck", jar) == nullptr) {
        throw std::runtime_error("epubcheck is not installed (scripts/bootstrap installs it)");
    }
    testsupport::CommandResult run =
        testsupport::RunCommand("/usr/bin/java", {"-XX:TieredStopAtLevel=1", "-jar", jar, epub});
    EpubcheckVerdict verdict;
    verdict.output = run.out + run.err;
    std::smatch m;
    // The optional "s" accepts both singular and plural forms, such as "1 error" and "2 errors".
    std::regex re("Messages: (\\d+) fatals? / (\\d+) errors? / (\\d+) warnings?");
    if (std::regex_search(verdict.output, m, re)) {
        verdict.fatals = std::atoi(m[1].str().c_str());
        verdict.errors = std::atoi(m[2].str().c_str());
        verdict.warnings = std::atoi(m[3].str().c_str());
    }
    return verdict;
}

} // namespace epubtest
