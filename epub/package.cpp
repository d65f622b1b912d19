/*
 * Builds the text of the package's XML files from PackageInfo and the lists ExportEpub assembles:
 * the container file that points at the package document, the OPF with metadata, manifest and
 * spine, the navigation document and the NCX. It also builds the URN that identifies the book.
 * Each function concatenates strings and escapes text values such as titles; nothing here reads
 * files or keeps state. The OPF's identifier and the NCX's dtb:uid both come from info.identifier,
 * so the caller sets it before building either.
 */
#include "epub/package.h"

#include "epub/xhtml.h"

namespace epub {

std::string ContainerXml() {
    // Readers open the package document through this path: the package folder followed by
    // content.opf, the same name as kPackageName.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
           "  <rootfiles>\n"
           "    <rootfile full-path=\"" +
           std::string(kPackageFolder) +
           "content.opf\" media-type=\"application/oebps-package+xml\"/>\n"
           "  </rootfiles>\n"
           "</container>\n";
}

std::string PackageDocument(const PackageInfo& info, const std::vector<ManifestItem>& manifest,
                            const std::vector<SpineItem>& spine, const std::string& ncxId) {
    // unique-identifier names the id of the dc:identifier element below, which marks that
    // identifier as the book's.
    std::string opf = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
                      "unique-identifier=\"book-id\" xml:lang=\"" +
                      EscapeXml(info.language) +
                      "\">\n"
                      "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
                      "    <dc:identifier id=\"book-id\">" +
                      EscapeXml(info.identifier) + "</dc:identifier>\n    <dc:title>" +
                      EscapeXml(info.title) + "</dc:title>\n    <dc:language>" +
                      EscapeXml(info.language) +
                      "</dc:language>\n    <meta property=\"dcterms:modified\">" +
                      EscapeXml(info.modified) + "</meta>\n";
    // Creator, description and date are written only when set, so empty options leave no empty
    // elements.
    if (!info.author.empty()) {
        opf += "    <dc:creator>" + EscapeXml(info.author) + "</dc:creator>\n";
    }
    if (!info.description.empty()) {
        opf += "    <dc:description>" + EscapeXml(info.description) + "</dc:description>\n";
    }
    if (!info.date.empty()) {
        opf += "    <dc:date>" + EscapeXml(info.date) + "</dc:date>\n";
    }
    // Writes one schema: meta element per value, in the order given, so three access modes give
    // three elements.
    auto meta = [&opf](const char* property, const std::vector<std::string>& values) {
        for (const std::string& value : values) {
            opf += std::string("    <meta property=\"schema:") + property + "\">" +
                   EscapeXml(value) + "</meta>\n";
        }
    };
    meta("accessMode", info.accessModes);
    meta("accessModeSufficient", info.accessModesSufficient);
    meta("accessibilityFeature", info.features);
    meta("accessibilityHazard", info.hazards);
    if (!info.summary.empty()) {
        meta("accessibilitySummary", {info.summary});
    }
    // Readers of EPUB 2 find the cover by this older form.
    for (const ManifestItem& item : manifest) {
        if (item.properties == "cover-image") {
            opf += "    <meta name=\"cover\" content=\"" + item.id + "\"/>\n";
        }
    }
    opf += "  </metadata>\n  <manifest>\n";
    // The properties attribute appears only when non-empty; ExportEpub sets it to nav, svg,
    // cover-image or nothing.
    for (const ManifestItem& item : manifest) {
        opf += "    <item id=\"" + item.id + "\" href=\"" + EscapeXml(item.name) +
               "\" media-type=\"" + item.mediaType + "\"";
        if (!item.properties.empty()) {
            opf += " properties=\"" + item.properties + "\"";
        }
        opf += "/>\n";
    }
    // The spine's toc attribute points to the NCX by its manifest id. Only non-linear items get
    // linear="no"; the default stays implicit.
    opf += "  </manifest>\n  <spine toc=\"" + ncxId + "\">\n";
    for (const SpineItem& item : spine) {
        opf += "    <itemref idref=\"" + item.id + "\"" + (item.linear ? "" : " linear=\"no\"") +
               "/>\n";
    }
    opf += "  </spine>\n</package>\n";
    return opf;
}

std::string NavDocument(const PackageInfo& info, const std::vector<NavPoint>& contents) {
    // Writes one flat ordered list, with one link per contents entry in order, under the book's
    // title as heading.
    std::string list = "<nav epub:type=\"toc\" role=\"doc-toc\" id=\"toc\">\n<h1>" +
                       EscapeXml(info.title) + "</h1>\n<ol>\n";
    for (const NavPoint& point : contents) {
        list += "<li><a href=\"" + EscapeXml(point.name) + "\">" + EscapeXml(point.title) +
                "</a></li>\n";
    }
    list += "</ol>\n</nav>";
    return XhtmlDocument(info.title, info.language, list);
}

std::string NcxDocument(const PackageInfo& info, const std::vector<NavPoint>& contents) {
    std::string ncx = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">\n"
                      "  <head>\n    <meta name=\"dtb:uid\" content=\"" +
                      EscapeXml(info.identifier) +
                      "\"/>\n    <meta name=\"dtb:depth\" content=\"1\"/>\n"
                      "    <meta name=\"dtb:totalPageCount\" content=\"0\"/>\n"
                      "    <meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n  </head>\n"
                      "  <docTitle><text>" +
                      EscapeXml(info.title) + "</text></docTitle>\n  <navMap>\n";
    // playOrder and the navPoint ids count from 1 in list order, matching the flat depth of 1
    // declared in the head.
    for (size_t i = 0; i < contents.size(); ++i) {
        std::string n = std::to_string(i + 1);
        ncx += "    <navPoint id=\"nav-" + n + "\" playOrder=\"" + n +
               "\">\n      <navLabel><text>" + EscapeXml(contents[i].title) +
               "</text></navLabel>\n      <content src=\"" + EscapeXml(contents[i].name) +
               "\"/>\n    </navPoint>\n";
    }
    ncx += "  </navMap>\n</ncx>\n";
    return ncx;
}

std::string UuidUrn(const unsigned char (&sha1)[20]) {
    unsigned char bytes[16];
    for (int i = 0; i < 16; ++i) {
        bytes[i] = sha1[i];
    }
    // Keeps the first 16 of the 20 SHA-1 bytes. The top nibble of byte 6 becomes 5 and the top two
    // bits of byte 8 become 10, so 0xAB at byte 6 becomes 0x5B, and 0xFF at byte 8 becomes 0xBF.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x50); // version 5
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    static const char* digits = "0123456789abcdef";
    std::string uuid = "urn:uuid:";
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 hex digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            uuid += '-';
        }
        uuid += digits[bytes[i] >> 4];
        uuid += digits[bytes[i] & 15];
    }
    return uuid;
}

} // namespace epub
