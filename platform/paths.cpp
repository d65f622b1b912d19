/*
 * Path and text helpers on byte strings: splitting a path at its last slash or backslash,
 * extensions, trimming, lexical full-path expansion, and calls into the file system for the
 * current folder, the executable, folders and links. The splitting functions share LastSeparator,
 * so a backslash counts as a separator just as a slash does. ExpandFullPath and MakeFolders split
 * on '/' only.
 */
#include "platform/paths.h"

#include "platform/text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Scans from the end, so the result is the index of the last separator, or npos when there is
// none.
size_t LastSeparator(std::string_view path) {
    for (size_t i = path.size(); i > 0; --i) {
        if (IsSeparator(path[i - 1])) {
            return i - 1;
        }
    }
    return std::string_view::npos;
}

} // namespace

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (auto& c : lower) {
        c = LowerAsciiChar(c);
    }
    return lower;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAsciiChar(a[i]) != LowerAsciiChar(b[i])) {
            return false;
        }
    }
    return true;
}

std::string FileNamePart(std::string_view path) {
    size_t sep = LastSeparator(path);
    return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::string FolderPart(std::string_view path) {
    size_t sep = LastSeparator(path);
    return sep == std::string_view::npos ? std::string() : std::string(path.substr(0, sep + 1));
}

std::string ExtensionOf(std::string_view path) {
    std::string name = FileNamePart(path);
    // The dot is searched for in the file name part only, so a dot in a folder name, as in
    // "a.b/c", gives no extension.
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ChangeExtension(std::string_view path, std::string_view newExtension) {
    std::string name = FileNamePart(path);
    size_t dot = name.rfind('.');
    // keep is the path's length less the extension's length: "dir/x.txt" with ".md" keeps 5 bytes,
    // "dir/x", and gives "dir/x.md"; a name without a dot keeps the whole path.
    size_t keep = path.size() - (dot == std::string::npos ? 0 : name.size() - dot);
    return std::string(path.substr(0, keep)) + std::string(newExtension);
}

std::string TrimBlanksAndControls(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    // Bytes are compared unsigned, so UTF-8 bytes above 0x7F are kept and not taken as controls.
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') {
        ++begin;
    }
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string CurrentFolder() {
    std::vector<char> buffer(PATH_MAX);
    // getcwd fails with ERANGE when the buffer is too small; the buffer then doubles until the
    // path fits, and any other failure gives "/".
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return "/";
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

std::string ExpandFullPath(std::string_view path) {
    std::string absolute(path);
    if (absolute.empty() || absolute[0] != '/') {
        absolute = CurrentFolder() + "/" + absolute;
    }
    // The trailing slash is noted before splitting because the segment loop drops empty segments;
    // "/" on its own does not count as trailing.
    bool trailing = absolute.size() > 1 && absolute.back() == '/';

    std::vector<std::string_view> segments;
    std::string_view rest(absolute);
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (segment.empty() || segment == ".") {
            continue;
        }
        if (segment == "..") {
            // A ".." at the root is dropped, so "/../a" gives "/a".
            if (!segments.empty()) {
                segments.pop_back();
            }
            continue;
        }
        segments.push_back(segment);
    }

    std::string full;
    for (auto segment : segments) {
        full += '/';
        full += segment;
    }
    // No segments left gives "/". For example, "a/b/../" with current folder /x becomes
    // "/x/a/b/../", and that gives "/x/a/".
    if (full.empty() || trailing) {
        full += '/';
    }
    return full;
}

std::string ProgramPath() {
    std::vector<char> buffer(PATH_MAX + 1);
    // readlink adds no terminating zero, so the length it returns bounds the string.
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return length <= 0 ? std::string() : std::string(buffer.data(), static_cast<size_t>(length));
}

std::string AppPath() {
    const std::string program = ProgramPath();
    return program.empty() ? CurrentFolder() + "/" : FolderPart(program);
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool MakeFolders(const std::string& path, mode_t mode, int* error) {
    auto fail = [error](int reason) {
        if (error != nullptr) {
            *error = reason;
        }
        return false;
    };
    if (path.empty()) {
        return fail(ENOENT);
    }
    // Each pass makes the path up to the next '/', searching from index 1 so that a leading '/'
    // makes no empty part: "/a/b" tries "/a" and then "/a/b". The pass where end is npos takes the
    // whole path.
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string part = path.substr(0, end);
        // Parts that end in '/' come from doubled or trailing slashes and are skipped. A failing
        // mkdir is accepted when the part is already a folder; EEXIST on something that is not a
        // folder is reported as ENOTDIR.
        if (!part.empty() && part.back() != '/' && mkdir(part.c_str(), mode) != 0) {
            const int reason = errno;
            if (!IsFolder(part)) {
                return fail(reason == EEXIST ? ENOTDIR : reason);
            }
        }
        if (end == std::string::npos) {
            return true;
        }
    }
}

std::string FollowLink(const std::string& path) {
    struct stat info {};
    // Only a path that is itself a symbolic link is resolved. realpath then resolves the whole
    // chain and returns a malloc'd string, which is freed after it is copied.
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        return path;
    }
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return path;
    }
    std::string target(resolved);
    free(resolved);
    return target;
}

} // namespace platform
