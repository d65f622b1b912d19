#pragma once
// The text files of an EPUB package that describe it: the OCF container
// file, the package document, the navigation document and the NCX.

#include <string>
#include <vector>

namespace epub {

struct PackageInfo {
    std::string title;
    std::string language;
    std::string identifier;                // "urn:uuid:..."
    std::string modified;                  // "2026-12-14T15:30:00Z"
    std::string author, description, date; // empty: not written
    // What a reader needs to take in the book (schema.org's accessibility
    // vocabulary): its access modes, the sets of them that suffice, the
    // features and hazards it has, and a sentence that says so.
    std::vector<std::string> accessModes;
    std::vector<std::string> accessModesSufficient; // each "mode,mode"
    std::vector<std::string> features;
    std::vector<std::string> hazards;
    std::string summary;
};

struct ManifestItem {
    std::string id;
    std::string name; // inside the package folder
    std::string mediaType;
    std::string properties; // "nav", "svg", or empty
};

struct SpineItem {
    std::string id;
    bool linear = true; // false: reached by links only
};

// One line of the contents.
struct NavPoint {
    std::string title;
    std::string name; // the page's name inside the package
};

// The folder of the package's files inside the container.
inline constexpr const char* kPackageFolder = "OEBPS/";

std::string ContainerXml();
std::string PackageDocument(const PackageInfo& info, const std::vector<ManifestItem>& manifest,
                            const std::vector<SpineItem>& spine, const std::string& ncxId);
std::string NavDocument(const PackageInfo& info, const std::vector<NavPoint>& contents);
std::string NcxDocument(const PackageInfo& info, const std::vector<NavPoint>& contents);

// A UUID (version 5 form) from a SHA-1 digest of the content: "urn:uuid:...".
std::string UuidUrn(const unsigned char (&sha1)[20]);

} // namespace epub
