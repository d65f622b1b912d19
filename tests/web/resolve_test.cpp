// The book model resolves every link of the shared table as the web book's
// reader does (names_test.mjs runs the same table through the reader).

#include "archive/backup.h"
#include "archive/format.h"
#include "archive/stream.h"
#include "book/book.h"
#include "platform/linelist.h"
#include "support/testsupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// QJsonValue::toString gives an empty string for a missing key, so a case that leaves out
// "fragment", "url" or "entry" is compared against an empty result.
std::string Utf8(const QJsonValue& value) {
    return value.toString().toStdString();
}

// If the table file cannot be read, this records a failure and returns an empty object. Text that
// is not a JSON object also gives an empty object. Either way "books" is empty and the test stops
// at its first assertion.
QJsonObject Table() {
    QFile file(QStringLiteral(QB_RESOLVE_CASES));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << QB_RESOLVE_CASES;
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

// These are the spellings the table uses in "kind". A value outside the enum gives "?", which no
// case expects, so it fails.
const char* KindName(book::LinkTarget::Kind kind) {
    switch (kind) {
    case book::LinkTarget::none:
        return "none";
    case book::LinkTarget::page:
        return "page";
    case book::LinkTarget::sound:
        return "sound";
    case book::LinkTarget::external:
        return "external";
    case book::LinkTarget::missing:
        return "missing";
    }
    return "?";
}

// A bare archive whose entries carry the names given, each holding a line.
std::unique_ptr<book::Book> BookOf(const std::filesystem::path& dir,
                                   const std::vector<std::string>& names) {
    std::vector<archive::ExpandedFile> files;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string path = dir / ("file" + std::to_string(i));
        // Entry 0 holds the second name and a CRLF; every other entry holds "entry " and its own
        // name. This reads names[1], so each book of the table needs at least two entries.
        testsupport::WriteFile(path, i == 0 ? names[1] + "\r\n" : "entry " + names[i] + "\n");
        files.push_back({names[i], path});
    }
    const std::string target = dir / "book.qba";
    testsupport::WriteFile(target, "");
    archive::FileOutputStream out;
    // These are EXPECT rather than ASSERT, so a failed write is reported and the test still goes
    // on to open whatever was written.
    EXPECT_TRUE(out.Open(target));
    archive::TBackupFile writer;
    EXPECT_TRUE(writer.BackupFilesToStream(files, &out));
    EXPECT_TRUE(out.Close());
    return book::Book::Open(target, "book", archive::Layout::archive);
}

TEST(SharedResolveCases, TheBookModelResolvesEveryLinkOfTheTable) {
    const QJsonObject table = Table();
    const QJsonArray books = table.value("books").toArray();
    ASSERT_FALSE(books.isEmpty());
    size_t count = 0;
    for (const QJsonValue& value : books) {
        const QJsonObject bookCases = value.toObject();
        // The suffix is the number of cases run so far, not the book's index. Two books can get
        // the same name when one has no cases, which is why the directory is removed before use.
        const std::filesystem::path dir =
            std::filesystem::path(testing::TempDir()) /
            ("qb-resolve-" + std::to_string(getpid()) + "-" + std::to_string(count));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::vector<std::string> names;
        for (const QJsonValue& name : bookCases.value("entries").toArray()) {
            names.push_back(Utf8(name));
        }
        const auto book = BookOf(dir, names);
        ASSERT_EQ(book->Archive()->entries().size(), names.size());
        for (const QJsonValue& caseValue : bookCases.value("cases").toArray()) {
            const QJsonObject item = caseValue.toObject();
            const std::string from = Utf8(item.value("from"));
            const std::string href = Utf8(item.value("href"));
            // A failure message then names the book, the href and the entry it was resolved from.
            SCOPED_TRACE(Utf8(bookCases.value("name")) + ": \"" + href + "\" from " + from);
            const book::LinkTarget target = book->Resolve(from, href);
            const std::string kind = Utf8(item.value("kind"));
            EXPECT_EQ(KindName(target.kind), kind);
            // The table gives no path for "none" and "external" targets, so none is compared for
            // them.
            if (kind != "none" && kind != "external") {
                EXPECT_EQ(target.path, Utf8(item.value("path")));
            }
            EXPECT_EQ(target.fragment, Utf8(item.value("fragment")));
            EXPECT_EQ(target.url, Utf8(item.value("url")));
            // Only page and sound targets name an entry of the archive. For any other kind the
            // expected "entry" must be empty.
            const book::SourceEntry* entry =
                target.kind == book::LinkTarget::page || target.kind == book::LinkTarget::sound
                    ? book->Find(target.path)
                    : nullptr;
            EXPECT_EQ(entry ? std::string(entry->name) : std::string(), Utf8(item.value("entry")));
            ++count;
        }
        std::filesystem::remove_all(dir);
    }
    // This catches a table that was read but holds far fewer cases than it should, which would
    // otherwise pass with little tested.
    EXPECT_GT(count, 30u);
}

} // namespace
