// The exported books as Ace, the accessibility checker of EPUB publishers,
// reads them (with Debian's chromium as its browser): no violation of any
// impact. Skipped only when node or Ace is not installed (scripts/bootstrap
// installs them).

#include "epub/everykind.h"
#include "epub/exporter.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::TempDir;

// What Ace found wrong in a book, one line each ("rule: description").
struct AceVerdict {
    bool ran = false;
    std::string overall; // the report's own outcome: "pass" or "fail"
    std::vector<std::string> violations;
    std::string output;
};

AceVerdict RunAce(const std::string& epub, const std::string& reports) {
    const std::string ace = std::string(QB_ACE_DIR) + "/node_modules/.bin/ace-cli";
    AceVerdict verdict;
    testsupport::CommandResult run = testsupport::RunCommand(
        ace, {"--exiterror2", "--silent", "--force", "--outdir", reports, epub},
        {"PUPPETEER_EXECUTABLE_PATH=/usr/bin/chromium"});
    verdict.output = run.out + run.err;
    if (access((reports + "/report.json").c_str(), R_OK) != 0) {
        return verdict;
    }
    const std::string report = testsupport::ReadFile(reports + "/report.json");
    verdict.ran = true;
    // Each assertion about one rule carries a description of its result;
    // the assertions that group them by document do not.
    std::regex failure("\"earl:outcome\": \"fail\",\\s*\"dct:description\": \"([^\"]*)\""
                       "[\\s\\S]*?\"dct:title\": \"([^\"]*)\"");
    for (auto it = std::sregex_iterator(report.begin(), report.end(), failure);
         it != std::sregex_iterator(); ++it) {
        verdict.violations.push_back((*it)[2].str() + ": " + (*it)[1].str());
    }
    std::smatch overall;
    std::regex last("\"earl:result\": \\{\\s*\"earl:outcome\": \"([a-z]+)\"\\s*\\}\\s*\\}\\s*$");
    if (std::regex_search(report, overall, last)) {
        verdict.overall = overall[1];
    }
    return verdict;
}

bool AceInstalled() {
    return access("/usr/bin/node", X_OK) == 0 &&
           access((std::string(QB_ACE_DIR) + "/node_modules/.bin/ace-cli").c_str(), X_OK) == 0 &&
           access("/usr/bin/chromium", X_OK) == 0;
}

struct AceCase {
    const char* name;
    // Writes the book's EPUB to the path given.
    void (*exportTo)(const std::string& epub);
};

void ExportSampleBook(const std::string& epub) {
    testsupport::CommandResult run = testsupport::RunProgram(
        "quirebind-cli", {"epub", testsupport::BinDir() + "/scripts/tour.ebo", epub});
    ASSERT_EQ(run.status, 0) << run.err;
}

void ExportEveryKindBook(const std::string& epub) {
    epubtest::EveryKindBook source;
    epub::ExportOptions options;
    options.modified = 1765000000;
    epub::ExportResult result =
        epub::ExportEpub(*book::Book::OpenTitleList(source.titles, "every.ebo"), epub, options);
    ASSERT_TRUE(result.outcome.IsDone()) << result.outcome.Message();
}

class AceTest : public ::testing::TestWithParam<AceCase> {};

TEST_P(AceTest, FindsNoViolation) {
    if (!AceInstalled()) {
        GTEST_SKIP() << "node, Ace (" << QB_ACE_DIR
                     << ") or chromium is missing: run scripts/bootstrap";
    }
    TempDir dir;
    const std::string epub = dir / "book.epub";
    ASSERT_NO_FATAL_FAILURE(GetParam().exportTo(epub));
    AceVerdict verdict = RunAce(epub, dir / "report");
    ASSERT_TRUE(verdict.ran) << verdict.output;
    EXPECT_EQ(verdict.violations, std::vector<std::string>{}) << verdict.output;
    EXPECT_EQ(verdict.overall, "pass") << verdict.output;
}

INSTANTIATE_TEST_SUITE_P(Books, AceTest,
                         ::testing::Values(AceCase{"SampleBook", ExportSampleBook},
                                           AceCase{"EveryKindBook", ExportEveryKindBook}),
                         [](const ::testing::TestParamInfo<AceCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
