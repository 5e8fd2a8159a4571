// Conversions between the model's GBK and UTF-8: a character GBK cannot hold is
// never replaced unseen.
#include "gbk.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct ConversionRow {
    const char* name;
    const char* utf8;
    std::optional<std::string> gbk;  // this file's literals are GBK bytes
};

const ConversionRow kRows[] = {
    {"latin", "Secret1", "Secret1"},
    {"chinese", "\xE5\xAF\x86\xE7\xA0\x81", "密码"},
    {"empty", "", ""},
    {"hangul", "\xED\x95\x9C", std::nullopt},
    {"emoji", "\xF0\x9F\x98\x80", std::nullopt},
    {"mixed",
     "a\xED\x95\x9C"
     "b",
     std::nullopt},
    {"no utf8",
     "a\xFF"
     "b",
     std::nullopt},
    {"cut sequence", "a\xE5\xAF", std::nullopt},
};

TEST(GbkConversion, FromUtf8GivesNothingRatherThanAQuestionMark) {
    for (const ConversionRow& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(cvi::gbk::FromUtf8(row.utf8), row.gbk);
        if (row.gbk) {
            EXPECT_EQ(cvi::gbk::ToUtf8(*row.gbk), row.utf8);
        }
    }
}

}  // namespace
