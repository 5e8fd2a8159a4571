// Hexadecimal text conversions and the stub device test interface.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "BlueTest.h"
#include "bluetest_fixture.h"

namespace {

using bluetest::MainPanelTest;

// 2^64 - 1, which is -1 wrapped to 64 bits. A null text gives this value.
constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};

// ---- HexCharToInt ------------------------------------------------------------

struct CharCase {
    // Kept as int so bytes from 0x80 up can be written as positive numbers and cast to char in the
    // test.
    int character;
    int value;
    friend void PrintTo(const CharCase& c, std::ostream* os) { *os << c.character; }
};

class HexCharToIntTest : public ::testing::TestWithParam<CharCase> {};

TEST_P(HexCharToIntTest, GivesDigitValue) {
    EXPECT_EQ(HexCharToInt(static_cast<char>(GetParam().character)), GetParam().value);
}

// Letters map case-insensitively to 10 through 35, so 'g' gives 16 even though it is not a hex
// digit. The characters just outside each range give -1: 0x2F and 0x3A around the digits, 0x40 and
// 0x5B around the capitals, 0x60 and 0x7B around the small letters. So do the blank, NUL and high
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, HexCharToIntTest,
    ::testing::Values(CharCase{'0', 0}, CharCase{'9', 9}, CharCase{'a', 10}, CharCase{'A', 10},
                      CharCase{'f', 15}, CharCase{'F', 15}, CharCase{'g', 16}, CharCase{'z', 35},
                      CharCase{'Z', 35}, CharCase{0x2F, -1}, CharCase{0x3A, -1}, CharCase{0x40, -1},
                      CharCase{0x5B, -1}, CharCase{0x60, -1}, CharCase{0x7B, -1}, CharCase{' ', -1},
                      CharCase{'\0', -1}, CharCase{0x80, -1}, CharCase{0xB0, -1},
                      CharCase{0xFF, -1}));

// Where char is signed these casts give negative values; the expected result is -1 either way.
TEST(HexCharToInt, EveryByteFrom0x80IsMinusOne) {
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        EXPECT_EQ(HexCharToInt(static_cast<char>(byte)), -1) << byte;
    }
}

// ---- HexStrToUInt64 --------------------------------------------------------------

struct StrCase {
    const char* name;
    // A null text stands for passing a null pointer, not an empty string.
    std::optional<std::string> text;  // nullopt: NULL
    std::uint64_t value;
    friend void PrintTo(const StrCase& c, std::ostream* os) { *os << c.name; }
};

class HexStrToUInt64Test : public ::testing::TestWithParam<StrCase> {};

TEST_P(HexStrToUInt64Test, GivesValue) {
    const auto& text = GetParam().text;
    if (!text) {
        EXPECT_EQ(HexStrToUInt64(nullptr), GetParam().value);
        return;
    }
    // An exact-size copy, so that a read past the end shows under AddressSanitizer.
    std::vector<char> exact(text->begin(), text->end());
    exact.push_back('\0');
    // The vector has no spare capacity past the terminator, so reading beyond it would be caught
    // by AddressSanitizer.
    EXPECT_EQ(HexStrToUInt64(exact.data()), GetParam().value);
}

std::string Repeat(char c, std::size_t count) { return std::string(count, c); }

// Each character's HexCharToInt value is multiplied by 16 to the power of its place from the
// right, and the terms are summed modulo 2^64. For "0x10": 0 + 33*256 + 1*16 + 0 = 8464. For " 1":
// -16 + 1 = -15 = kAllOnes - 14. Two bytes from 0x80 up each count -1, giving -16 - 1 = -17. For a
// long run of f's, only the first 128 are taken, and places of 16 or more add 0, so the result is
// kAllOnes.
INSTANTIATE_TEST_SUITE_P(
    Table, HexStrToUInt64Test,
    ::testing::Values(
        StrCase{"Null", std::nullopt, kAllOnes}, StrCase{"Empty", "", 0},
        StrCase{"LowerCase", "1f", 31}, StrCase{"UpperCase", "1F", 31}, StrCase{"FF", "FF", 255},
        StrCase{"LeadingZeros", "000A", 10}, StrCase{"LetterG", "g", 16},
        StrCase{"LetterGAtPlace0", "1g", 32}, StrCase{"LetterZ", "z", 35},
        // A blank counts -1 at its place.
        StrCase{"TrailingBlank", "12 ", 287}, StrCase{"LeadingBlank", " 1", kAllOnes - 14},
        StrCase{"MinusOne", "-1", kAllOnes - 14}, StrCase{"LoneMinus", "-", kAllOnes},
        StrCase{"XCounts33", "0x10", 8464}, StrCase{"SixteenF", Repeat('f', 16), kAllOnes},
        StrCase{"TwoTo63", "8" + Repeat('0', 15), std::uint64_t{1} << 63},
        StrCase{"TwoTo64IsZero", "1" + Repeat('0', 16), 0},
        StrCase{"ManyLeadingZeros", Repeat('0', 34) + "1f", 31},
        // Overflowing places: a term of 2^64 or more adds 0, one below -2^63 adds 2^63.
        StrCase{"LetterGAtPlace15", "g" + Repeat('0', 15), 0},
        StrCase{"LetterZAtPlace15", "z" + Repeat('0', 15), 0},
        StrCase{"MinusAtPlace15", "-" + Repeat('0', 15), kAllOnes - (std::uint64_t{1} << 60) + 1},
        StrCase{"MinusAtPlace16", "-" + Repeat('0', 16), std::uint64_t{1} << 63},
        StrCase{"TwoMinusesWrapToZero", "--" + Repeat('0', 16), 0},
        StrCase{"DigitAtPlace100", "1" + Repeat('0', 100) + "2", 2},
        StrCase{"DoubleByteCharacter", "\xB0\xA1", kAllOnes - 16},
        // Only the first 128 characters are taken.
        StrCase{"CutAt128", Repeat('0', 128) + "ff", 0},
        StrCase{"LongTextOfF", Repeat('f', 300), kAllOnes}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- IsHexString -----------------------------------------------------------------

TEST(IsHexString, AcceptsOnlyHexDigits) {
    const struct {
        const char* text;
        int result;
    } cases[] = {{"", 1},     {"09afAF", 1}, {"g", 0},        {"1 2", 0},
                 {"0x12", 0}, {"12G4", 0},   {"\xB0\xA1", 0}, {"abcdef0123456789ABCDEF", 1}};
    // The empty text is accepted. "0x12" is refused for its x, and "1 2" for its blank.
    for (const auto& c : cases) EXPECT_EQ(IsHexString(c.text), c.result) << c.text;
}

// ---- HexWordsToUInt16 --------------------------------------------------------------

struct WordsCase {
    const char* name;
    std::string text;
    std::vector<std::uint16_t> values;
    // These are the expected info log lines: each word as split, then a header line, then each
    // stored value in decimal.
    std::vector<std::string> lines;
    friend void PrintTo(const WordsCase& c, std::ostream* os) { *os << c.name; }
};

class HexWordsToUInt16Test : public MainPanelTest,
                             public ::testing::WithParamInterface<WordsCase> {};

TEST_P(HexWordsToUInt16Test, StoresAndLogsEachWord) {
    std::uint16_t values[8];
    // Filler shows which entries the function wrote; entries past the expected count must keep it.
    for (auto& v : values) v = 0xBEEF;
    HexWordsToUInt16(GetParam().text.c_str(), values);

    const auto& expected = GetParam().values;
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(values[k], expected[k]) << k;
    for (std::size_t k = expected.size(); k < 8; ++k) EXPECT_EQ(values[k], 0xBEEF) << k;
    EXPECT_EQ(fwtest::InfoLog(mainpanel), GetParam().lines);
}

// Words are split at each single space, so a double space or an edge blank makes an empty word
// worth 0. "1\t2" is one word: 256 - 16 + 2 = 242. "-1" is -16 + 1 = -15, or 65521 in 16 bits.
// "10000" is 65536, whose low 16 bits are 0.
INSTANTIATE_TEST_SUITE_P(
    Table, HexWordsToUInt16Test,
    ::testing::Values(
        WordsCase{
            "TwoWords", "12 ab", {18, 171}, {"12", "ab", "change string to int:", "18", "171"}},
        WordsCase{"DoubleSpace",
                  "12  ab",
                  {18, 0, 171},
                  {"12", "", "ab", "change string to int:", "18", "0", "171"}},
        WordsCase{"Empty", "", {0}, {"", "change string to int:", "0"}},
        WordsCase{"LeadingAndTrailingSpace",
                  " 1 ",
                  {0, 1, 0},
                  {"", "1", "", "change string to int:", "0", "1", "0"}},
        // 0x100 - 0x10 + 2: the tab counts -1 inside the word.
        WordsCase{"TabBelongsToWord", "1\t2", {242}, {"1\t2", "change string to int:", "242"}},
        WordsCase{"MinusOne", "-1", {65521}, {"-1", "change string to int:", "65521"}},
        WordsCase{"LowSixteenBits", "10000", {0}, {"10000", "change string to int:", "0"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainPanelTest, HexWordsToUInt16StaysInsideItsTables) {
    // More words than the table holds: the first 64 are taken.
    std::string many;
    // Builds 70 one-digit words "0 1 2 ... 9 0 ...", so word 63 is 63 % 10 = 3.
    for (int k = 0; k < 70; ++k) many += (k == 0 ? "" : " ") + std::to_string(k % 10);
    std::uint16_t values[70] = {};
    for (auto& v : values) v = 0xBEEF;
    HexWordsToUInt16(many.c_str(), values);
    EXPECT_EQ(values[63], 3);
    EXPECT_EQ(values[64], 0xBEEF);
    // 64 words, one header and 64 values: the seventy-first to last words are neither stored nor
    // logged.
    EXPECT_EQ(fwtest::InfoLog(mainpanel).size(), 64u + 1u + 64u);

    // A word longer than 63 characters is cut: the trailing 1 is dropped.
    ResetTextBox(mainpanel, MAIN_INFO_LOG, "");
    // 64 characters: the cut keeps 63 zeros, so the value is 0 and the logged word is the 63
    // zeros.
    const std::string longWord = std::string(63, '0') + "1";
    std::uint16_t one[1] = {0xBEEF};
    HexWordsToUInt16(longWord.c_str(), one);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(fwtest::InfoLog(mainpanel).front(), std::string(63, '0'));

    // A values array with fewer entries than words gets only what fits.
    ResetTextBox(mainpanel, MAIN_INFO_LOG, "");
    std::uint16_t two[2] = {};
    // The third word is neither stored in the two-entry array nor logged.
    HexWordsToUInt16("1 2 3", two);
    EXPECT_EQ(two[0], 1);
    EXPECT_EQ(two[1], 2);
    EXPECT_EQ(fwtest::InfoLog(mainpanel),
              (std::vector<std::string>{"1", "2", "change string to int:", "1", "2"}));
}

// ---- the stub device test interface ---------------------------------------------------

TEST(StubTestEngine, ReachesNoDeviceWritesNothingAndReportsSuccess) {
    // A null backend selects the stub, which reaches no device.
    SetTestEngineBackend(nullptr);
    CloseTestEngine();  // harmless with nothing open
    EXPECT_EQ(OpenTestEngine(), 1);

    char version[TE_TEXT_SIZE] = {};
    EXPECT_EQ(ReadFwVersion(version), 1);
    char address[TE_TEXT_SIZE] = {}, name[TE_TEXT_SIZE] = {}, loadCap[TE_TEXT_SIZE] = {},
         trim[TE_TEXT_SIZE] = {}, free[TE_FREE_TEXT_SIZE] = {};
    EXPECT_EQ(ReadAllParams(address, name, loadCap, trim, free), 1);
    // The whole buffer is compared, not just the text up to its terminator, so the stub writes no
    // bytes at all.
    for (const auto* buffer : {version, address, name, loadCap, trim}) {
        EXPECT_EQ(std::string(buffer, TE_TEXT_SIZE), std::string(TE_TEXT_SIZE, '\0'));
    }
    EXPECT_EQ(std::string(free, TE_FREE_TEXT_SIZE), std::string(TE_FREE_TEXT_SIZE, '\0'));

    EXPECT_EQ(WriteBtNameToDevice(""), 1);
    EXPECT_EQ(WriteBtAddToDevice("", "", ""), 1);
    EXPECT_EQ(WriteBtAddToDevice("00A1B2", "5B", "0002"), 1);
    EXPECT_EQ(WriteXtalLoadCapToDevice(0), 1);
    EXPECT_EQ(WriteXtalTrimToDevice(-5), 1);
    EXPECT_EQ(WriteAllToDevice("", "", "", "", 0, 0, ""), 1);
    CloseTestEngine();
}

// A backend that fills a buffer to the last byte still hands back a terminated text:
// 63 bytes of the 64, 255 of the free text's 256.
TEST(TestEngineBackend, TextsEndInsideTheirBuffers) {
    // Fills every byte, leaving no terminator, to show the free-standing functions terminate the
    // text inside the buffer themselves.
    struct Overfilling : TestEngineBackend {
        int ReadFwVersion(char (&buffer)[TE_TEXT_SIZE]) override {
            std::memset(buffer, 'V', sizeof buffer);
            return 1;
        }
        int ReadAllParams(char (&a)[TE_TEXT_SIZE], char (&b)[TE_TEXT_SIZE], char (&c)[TE_TEXT_SIZE],
                          char (&d)[TE_TEXT_SIZE], char (&e)[TE_FREE_TEXT_SIZE]) override {
            for (char* buffer : {a, b, c, d}) std::memset(buffer, 'P', TE_TEXT_SIZE);
            // Since e is a reference to an array, sizeof e is the full free-text size, not a
            // pointer size.
            std::memset(e, 'F', sizeof e);
            return 1;
        }
    } overfilling;
    // Installs the overfilling backend only until the end of this test.
    ScopedTestEngineBackend scoped(overfilling);

    char version[TE_TEXT_SIZE] = {};
    ReadFwVersion(version);
    EXPECT_EQ(std::strlen(version), 63u);
    char a[TE_TEXT_SIZE] = {}, b[TE_TEXT_SIZE] = {}, c[TE_TEXT_SIZE] = {}, d[TE_TEXT_SIZE] = {},
         e[TE_FREE_TEXT_SIZE] = {};
    ReadAllParams(a, b, c, d, e);
    for (const char* buffer : {a, b, c, d}) EXPECT_EQ(std::strlen(buffer), 63u);
    EXPECT_EQ(std::strlen(e), 255u);
}

}  // namespace
