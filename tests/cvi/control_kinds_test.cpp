// What each control kind can do, one row per kind (and per indicator where a
// kind may be one): the calls that take or give text or a number, appending,
// the length limit, typing and the password mask.
#include <gtest/gtest.h>

#include <string>

#include "cvi.h"
#include "engine.h"
#include "harness.h"

namespace {

int gEvents = 0;
int CVICALLBACK Count(int, int, int, void*, int, int) {
    ++gEvents;
    return 0;
}
const cvi::CallbackEntry kTable[] = {{"Count", Count, nullptr}};

enum class SetText { Refused, Replaces, Appends };

struct KindRow {
    const char* name;
    const char* kind;  // as the panel file names it
    bool indicator;
    SetText setText;
    bool setNumber;    // SetCtrlVal with a number
    bool getText;      // GetCtrlVal into a text buffer
    bool getNumber;    // GetCtrlVal into a number
    bool resetText;    // ResetTextBox
    bool limited;      // the file's maxLength holds
    bool typedText;    // the operator types text into it
    bool typedNumber;  // the operator sets its number
    bool maskable;     // becomes a password control
};

std::ostream& operator<<(std::ostream& out, const KindRow& row) { return out << row.name; }

constexpr auto R = SetText::Refused;
constexpr auto P = SetText::Replaces;
constexpr auto A = SetText::Appends;

// clang-format off
const KindRow kRows[] = {
    // name               kind        ind    setText num    gText  gNum   reset  limit  tText  tNum   mask
    {"command",           "command",  false, R,      false, true,  false, false, false, false, false, false},
    {"text_message",      "text",     false, P,      false, true,  false, false, false, false, false, false},
    {"string",            "string",   false, P,      false, true,  false, true,  true,  true,  false, true},
    {"string_indicator",  "string",   true,  P,      false, true,  false, true,  true,  false, false, true},
    {"numeric",           "numeric",  false, R,      true,  false, true,  false, false, false, true,  false},
    {"numeric_indicator", "numeric",  true,  R,      true,  false, true,  false, false, false, false, false},
    {"ring",              "ring",     false, R,      true,  false, true,  false, false, false, true,  false},
    {"ring_indicator",    "ring",     true,  R,      true,  false, true,  false, false, false, false, false},
    {"textbox",           "textbox",  false, A,      false, true,  false, true,  true,  true,  false, false},
    {"textbox_indicator", "textbox",  true,  A,      false, true,  false, true,  true,  false, false, false},
    {"led",               "led",      false, R,      true,  false, true,  false, false, false, false, false},
    {"progress",          "progress", false, R,      true,  false, true,  false, false, false, false, false},
};
// clang-format on

constexpr int kLimit = 4;

class ControlKindTest : public ::testing::TestWithParam<KindRow> {
protected:
    void SetUp() override {
        gEvents = 0;
        cvi::SetCallbackTable(kTable, std::size(kTable));
        const KindRow& row = GetParam();
        const std::string file =
            std::string(R"({"panels":[{"number":1,"controls":[{"id":1,"kind":")") + row.kind +
            R"(","label":"L","maxLength":)" + std::to_string(kLimit) +
            R"(,"min":0,"max":100,"indicator":)" + (row.indicator ? "true" : "false") +
            R"(,"items":[{"label":"a","value":0},{"label":"b","value":2}],)"
            R"("callback":"Count"}]}]})";
        harness_.WriteFile("Kind.uir", file);
        panel_ = LoadPanel(0, "Kind.uir", 1);
        ASSERT_GT(panel_, 0);
    }

    std::string Text() const { return cvi::QueryControl(panel_, 1)->text; }
    double Number() const { return cvi::QueryControl(panel_, 1)->number; }

    fwtest::Harness harness_;
    int panel_ = 0;
};

TEST_P(ControlKindTest, TextAndNumberCalls) {
    const KindRow& row = GetParam();
    const int first = SetCtrlVal(panel_, 1, "ab");
    const int second = SetCtrlVal(panel_, 1, "cd");
    if (row.setText == SetText::Refused) {
        EXPECT_EQ(first, UIEInvalidValueType);
        EXPECT_EQ(second, UIEInvalidValueType);
    } else {
        EXPECT_EQ(second, 0);
        EXPECT_EQ(Text(), row.setText == SetText::Appends ? "abcd" : "cd");
    }

    EXPECT_EQ(SetCtrlVal(panel_, 1, 2) == 0, row.setNumber);
    if (row.setNumber) {
        EXPECT_EQ(Number(), 2.0);
    }

    char text[16] = {};
    EXPECT_EQ(GetCtrlVal(panel_, 1, text) == 0, row.getText);
    // A button gives its label.
    if (row.getText) {
        EXPECT_EQ(text, std::string(row.kind) == "command" ? "L" : Text());
    }
    int number = -1;
    EXPECT_EQ(GetCtrlVal(panel_, 1, &number) == 0, row.getNumber);
    double real = -1;
    EXPECT_EQ(GetCtrlVal(panel_, 1, &real) == 0, row.getNumber);

    EXPECT_EQ(ResetTextBox(panel_, 1, "z") == 0, row.resetText);
    if (row.resetText) {
        EXPECT_EQ(Text(), "z");
    }
}

TEST_P(ControlKindTest, LengthLimit) {
    const KindRow& row = GetParam();
    int limit = -1;
    ASSERT_EQ(GetCtrlAttribute(panel_, 1, ATTR_MAX_ENTRY_LENGTH, &limit), 0);
    EXPECT_EQ(limit, row.limited ? kLimit : 0);
    if (row.setText == SetText::Refused) return;
    ResetTextBox(panel_, 1, "");
    SetCtrlVal(panel_, 1, "abcdefgh");
    EXPECT_EQ(Text().size(), row.limited ? static_cast<std::size_t>(kLimit) : 8u);
}

TEST_P(ControlKindTest, OperatorInput) {
    const KindRow& row = GetParam();
    cvi::input::Type(panel_, 1, "xy");
    EXPECT_EQ(Text() == "xy", row.typedText);
    EXPECT_EQ(gEvents, row.typedText ? 1 : 0) << "value-changed for typing only";

    gEvents = 0;
    const double numberBefore = Number();
    cvi::input::SetNumber(panel_, 1, 2);
    EXPECT_EQ(Number() == 2.0 && numberBefore != 2.0, row.typedNumber);
    EXPECT_EQ(gEvents, row.typedNumber ? 2 : 0) << "value-changed and commit";

    // A click commits on every kind that is shown and not dimmed.
    gEvents = 0;
    cvi::input::Click(panel_, 1);
    EXPECT_EQ(gEvents, 1);
}

TEST_P(ControlKindTest, PasswordMask) {
    EXPECT_EQ(cvi::password::Convert(panel_, 1, 8) == 0, GetParam().maskable);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, ControlKindTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
