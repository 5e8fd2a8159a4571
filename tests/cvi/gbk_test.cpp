// Conversions between the model's GBK and UTF-8: a character GBK cannot hold is
// never replaced unseen.
#include "gbk.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// ---- bytes where no character starts ------------------------------------------------------

// A byte where no GBK character starts shows as U+F700 + byte (U+F781 is EF 9E 81,
// U+F7FF is EF 9F BF in UTF-8) and an edit gives it back; FromUtf8 refuses it.
struct KeptRow {
    const char* name;
    std::string gbk;
    std::string utf8;
};

const KeptRow kKeptRows[] = {
    {"lone bytes", "Bt\x80X\xff",
     "Bt\xE2\x82\xAC"
     "X\xEF\x9F\xBF"},  // 0x80 is the euro sign
    {"lead byte before ascii",
     "A\x81"
     "1",
     "A\xEF\x9E\x81"
     "1"},
    {"lead byte before 7F", "\x81\x7f", "\xEF\x9E\x81\x7f"},
    {"lead byte before FF", "\x81\xff", "\xEF\x9E\x81\xEF\x9F\xBF"},
    {"unassigned pair", "\xaa\xa1", "\xEF\x9E\xAA\xEF\x9E\xA1"},
    {"lead byte at the end", "AB\xb0", "AB\xEF\x9E\xB0"},
    {"character after", "\xff啊", "\xEF\x9F\xBF\xE5\x95\x8A"},
    {"only characters", "密码€", "\xE5\xAF\x86\xE7\xA0\x81\xE2\x82\xAC"},
};

TEST(GbkConversion, ByteWhereNoCharacterStartsComesBackFromItsCodePoint) {
    for (const KeptRow& row : kKeptRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(cvi::gbk::ToUtf8(row.gbk), row.utf8);
        EXPECT_EQ(cvi::gbk::FromUtf8KeepingBytes(row.utf8), row.gbk);
        const bool keptByte = row.utf8.find('\xEF') != std::string::npos;
        EXPECT_EQ(cvi::gbk::FromUtf8(row.utf8), keptByte ? std::nullopt : std::optional(row.gbk));
    }
}

// UTF-8 that stands for no GBK text: both ways refuse it, and only the keeping
// way takes a kept byte's code point.
struct EncodeRow {
    const char* name;
    const char* utf8;
    std::optional<std::string> strict;
    std::optional<std::string> keeping;
};

const EncodeRow kEncodeRows[] = {
    {"kept byte", "Bt\xEF\x9F\xBF", std::nullopt, "Bt\xff"},
    {"lowest kept byte", "\xEF\x9E\x80", std::nullopt, "\x80"},
    {"below the kept bytes", "\xEF\x9D\xBF", std::nullopt, std::nullopt},  // U+F77F
    {"above the kept bytes", "\xEF\xA0\x80", std::nullopt, std::nullopt},  // U+F800
    {"hangul beside a kept byte", "\xED\x95\x9C\xEF\x9F\xBF", std::nullopt, std::nullopt},
    {"cut sequence before a kept byte", "a\xE5\xEF\x9F\xBF", std::nullopt, std::nullopt},
    {"no utf8 after a kept byte", "\xEF\x9F\xBF\xFF", std::nullopt, std::nullopt},
    {"cut kept byte", "a\xEF\x9F", std::nullopt, std::nullopt},
    {"characters",
     "\xE5\xAF\x86"
     "1",
     "密1", "密1"},
};

TEST(GbkConversion, OnlyTheKeepingWayTakesAKeptBytesCodePoint) {
    for (const EncodeRow& row : kEncodeRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(cvi::gbk::FromUtf8(row.utf8), row.strict);
        EXPECT_EQ(cvi::gbk::FromUtf8KeepingBytes(row.utf8), row.keeping);
    }
}

// An edited text's bytes are those that show as it. A kept lead byte (U+F781)
// beside a byte that completes a character with it (a trail byte, 0x40-0x7E or
// 0x80-0xFE, of an assigned character) would read back as that character: there
// are no such bytes.
struct AsShownRow {
    const char* name;
    const char* utf8;
    std::optional<std::string> gbk;
};

const AsShownRow kAsShownRows[] = {
    {"kept lead byte before @", "\xEF\x9E\x81@", std::nullopt},
    {"kept lead byte before X", "ab\xEF\x9E\x81X", std::nullopt},
    {"kept lead byte before ~", "\xEF\x9E\x81~", std::nullopt},
    {"kept lead byte before the euro sign", "\xEF\x9E\x81\xE2\x82\xAC", std::nullopt},  // 0x80
    {"kept lead byte before a character", "\xEF\x9E\x81\xE5\xAF\x86", std::nullopt},
    {"kept lead byte before kept FE", "\xEF\x9E\x81\xEF\x9F\xBE", std::nullopt},
    {"kept lead byte before a space", "\xEF\x9E\x81 X", "\x81 X"},
    {"kept lead byte before 7F", "\xEF\x9E\x81\x7F", "\x81\x7f"},
    {"kept lead byte before kept FF", "\xEF\x9E\x81\xEF\x9F\xBF", "\x81\xff"},
    {"kept lead byte at the end", "X\xEF\x9E\x81", "X\x81"},
    {"kept bytes that start nothing",
     "Bt\xE2\x82\xAC"
     "X\xEF\x9F\xBF",
     "Bt\x80X\xff"},
    // 0x80 alone is the euro sign, so no text shows U+F780.
    {"lowest kept byte", "\xEF\x9E\x80", std::nullopt},
    {"hangul", "\xED\x95\x9C", std::nullopt},
};

TEST(GbkConversion, AnEditedTextsBytesReadBackAsIt) {
    for (const AsShownRow& row : kAsShownRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(cvi::gbk::FromUtf8AsShown(row.utf8), row.gbk);
    }
}

// The kept code points collide with no character: glibc's GBK decodes no byte
// and no byte pair to one.
TEST(GbkConversion, NoGbkCharacterDecodesToAKeptBytesCodePoint) {
    iconv_t decoder = iconv_open("UTF-32LE", "GBK");
    ASSERT_NE(decoder, reinterpret_cast<iconv_t>(-1));
    int pairs = 0;  // byte pairs that decode to one character
    for (int first = 0; first < 256; ++first) {
        for (int second = -1; second < 256; ++second) {  // -1: the byte alone
            std::string in(1, static_cast<char>(first));
            if (second >= 0) in.push_back(static_cast<char>(second));
            unsigned char out[16] = {};
            char* inAt = in.data();
            std::size_t inLeft = in.size();
            char* outAt = reinterpret_cast<char*>(out);
            std::size_t outLeft = sizeof out;
            iconv(decoder, nullptr, nullptr, nullptr, nullptr);
            if (iconv(decoder, &inAt, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1)) {
                continue;
            }
            for (std::size_t at = 0; at + 4 <= sizeof out - outLeft; at += 4) {
                const char32_t codePoint = out[at] | out[at + 1] << 8 | out[at + 2] << 16 |
                                           static_cast<char32_t>(out[at + 3]) << 24;
                EXPECT_FALSE(cvi::gbk::IsKeptByte(codePoint)) << first << " " << second;
            }
            if (second >= 0 && sizeof out - outLeft == 4) ++pairs;
        }
    }
    iconv_close(decoder);
    EXPECT_GT(pairs, 20000);  // GBK's double-byte characters were there to be seen
}

// Shown and taken back, any byte text is the same bytes: every byte, every byte
// pair and mixtures of bytes that start no character with bytes that do.
TEST(GbkConversion, EveryByteTextComesBackUnchanged) {
    std::vector<std::string> texts;
    for (int first = 0; first < 256; ++first) {
        texts.emplace_back(1, static_cast<char>(first));
        for (int second = 0; second < 256; ++second) {
            texts.push_back({static_cast<char>(first), static_cast<char>(second)});
        }
    }
    const unsigned char kBytes[] = {0x00, 0x31, 0x40, 0x7F, 0x80, 0x81,
                                    0xA1, 0xAA, 0xB0, 0xC0, 0xFE, 0xFF};
    std::uint32_t state = 12345;
    for (int count = 0; count < 20000; ++count) {
        std::string text;
        state = state * 1664525u + 1013904223u;
        for (std::uint32_t length = 1 + (state >> 28) % 8; length > 0; --length) {
            state = state * 1664525u + 1013904223u;
            text.push_back(static_cast<char>(kBytes[(state >> 24) % sizeof kBytes]));
        }
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        const std::string shown = cvi::gbk::ToUtf8(text);
        ASSERT_EQ(cvi::gbk::FromUtf8KeepingBytes(shown), text) << ::testing::PrintToString(text);
    }
}

}  // namespace
