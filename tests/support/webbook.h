#pragma once
// What the tests of web books share: the archive a web book holds, read
// back without the writer's own encoder.

#include "book/media.h"
#include "web/webbook.h"

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

inline std::string Replaced(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size()) {
        text.replace(at, what.size(), with);
    }
    return text;
}

// The archive that a web book holds, checked against the template: the file
// must be the template with every title placeholder replaced by title and
// the book's placeholder by strict base64 (standard alphabet, padded, no
// line breaks), which is decoded here without the writer's encoder.
inline std::string ArchiveIn(const std::string& html, const std::string& title) {
    const std::string page(web::Template());
    const size_t bookAt = page.find(web::kBookPlaceholder);
    EXPECT_NE(bookAt, std::string::npos);
    EXPECT_EQ(page.find(web::kBookPlaceholder, bookAt + 1), std::string::npos);
    const std::string before =
        Replaced(page.substr(0, bookAt), std::string(web::kTitlePlaceholder), title);
    const std::string after = Replaced(page.substr(bookAt + web::kBookPlaceholder.size()),
                                       std::string(web::kTitlePlaceholder), title);
    if (html.size() < before.size() + after.size() || html.compare(0, before.size(), before) != 0 ||
        html.compare(html.size() - after.size(), after.size(), after) != 0) {
        ADD_FAILURE() << "the file is not the template with the title " << title;
        return {};
    }
    const std::string text = html.substr(before.size(), html.size() - before.size() - after.size());
    EXPECT_EQ(text.size() % 4, 0u);
    const size_t padding = text.find('=');
    EXPECT_EQ(
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
        padding);
    if (padding != std::string::npos) {
        EXPECT_LE(text.size() - padding, 2u);
        EXPECT_EQ(text.find_first_not_of('=', padding), std::string::npos);
    }
    return book::DataUrlBytes("data:;base64," + text).value_or("not base64");
}

} // namespace testsupport
