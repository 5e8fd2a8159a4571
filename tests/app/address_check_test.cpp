// The checks of the three address fields, driven by typing into the main panel.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "bluetest_fixture.h"

namespace {

using bluetest::MainPanelTest;

// One row: the field to type into, the text typed, and the hint expected afterwards. PrintTo makes
// gtest print the row by its name instead of its bytes.
struct CheckCase {
    const char* name;
    int field;
    std::string typed;
    std::string hint;
    friend void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }
};

class AddressCheckTest : public MainPanelTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(AddressCheckTest, HintSpeaksOfTheTypedText) {
    // The field starts with other text and the hint with "stale hint". Rows expecting "" then
    // prove the check cleared the old hint.
    SetCtrlVal(mainpanel, GetParam().field, "x");
    SetCtrlVal(mainpanel, MAIN_ADDRESS_HINT, "stale hint");
    cvi::input::Type(mainpanel, GetParam().field, GetParam().typed);
    EXPECT_EQ(Text(MAIN_ADDRESS_HINT), GetParam().hint);
    EXPECT_EQ(Text(GetParam().field), GetParam().typed);  // the text is kept as typed
}

// Shared by several NAP rows and by the last-field test below.
const std::string kNapLength = "NAP输入长度有误，请核对";
const std::string kNapFormat = "NAP输入格式有误，请核对";

INSTANTIATE_TEST_SUITE_P(
    Table, AddressCheckTest,
    ::testing::Values(CheckCase{"NapUpper", MAIN_NAP, "12AB", ""},
                      CheckCase{"NapLower", MAIN_NAP, "12ab", ""},
                      CheckCase{"NapZeros", MAIN_NAP, "0000", ""},
                      CheckCase{"NapThree", MAIN_NAP, "123", kNapLength},
                      CheckCase{"NapFive", MAIN_NAP, "12345", kNapLength},
                      CheckCase{"NapEmpty", MAIN_NAP, "", kNapLength},
                      CheckCase{"NapLetterG", MAIN_NAP, "12G4", kNapFormat},
                      CheckCase{"NapPrefix", MAIN_NAP, "0x12", kNapFormat},
                      CheckCase{"NapBlank", MAIN_NAP, "12 4", kNapFormat},
                      // Two double-byte characters are four bytes: right length, wrong characters.
                      CheckCase{"NapDoubleByte", MAIN_NAP, "蓝牙", kNapFormat},
                      CheckCase{"UapValid", MAIN_UAP, "5B", ""},
                      CheckCase{"UapPrefix", MAIN_UAP, "0x", "UAP输入格式有误，请核对"},
                      CheckCase{"UapOne", MAIN_UAP, "5", "UAP输入长度有误，请核对"},
                      CheckCase{"LapValid", MAIN_LAP, "00A1B2", ""},
                      CheckCase{"LapFive", MAIN_LAP, "00A1B", "LAP输入长度有误，请核对"},
                      CheckCase{"LapLetter", MAIN_LAP, "00A1BZ", "LAP输入格式有误，请核对"}),
    [](const auto& info) { return std::string(info.param.name); });

// The hint reflects only the field changed last. A valid UAP clears the NAP message, even though
// NAP still holds the short "123".
TEST_F(MainPanelTest, AddressHintFollowsTheFieldChangedLast) {
    cvi::input::Type(mainpanel, MAIN_NAP, "123");
    EXPECT_EQ(Text(MAIN_ADDRESS_HINT), kNapLength);
    cvi::input::Type(mainpanel, MAIN_UAP, "5B");
    EXPECT_EQ(Text(MAIN_ADDRESS_HINT), "");
}

// Only typing runs the check. Pressing Enter and a direct EVENT_COMMIT call leave the hint alone,
// and the callback returns 0.
TEST_F(MainPanelTest, AddressCheckIgnoresOtherEvents) {
    SetCtrlVal(mainpanel, MAIN_NAP, "123");
    SetCtrlVal(mainpanel, MAIN_ADDRESS_HINT, "stale hint");
    cvi::input::Enter(mainpanel, MAIN_NAP);
    EXPECT_EQ(Text(MAIN_ADDRESS_HINT), "stale hint");
    EXPECT_EQ(BtAddVerify2(mainpanel, MAIN_UAP, EVENT_COMMIT, nullptr, 0, 0), 0);
    EXPECT_EQ(Text(MAIN_ADDRESS_HINT), "stale hint");
}

TEST_F(MainPanelTest, AddressCheckReadsAnOverlongTextSafely) {
    // Longer than the check's buffer: read cut, still the wrong length.
    cvi::input::Type(mainpanel, MAIN_LAP, std::string(300, 'A'));
    EXPECT_EQ(Text(MAIN_ADDRESS_HINT), "LAP输入长度有误，请核对");
}

}  // namespace
