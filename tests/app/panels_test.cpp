// The control numbers behind the names of Panels.h, written out here: every other
// test takes its numbers from those names, so a wrong number there would pass
// them all. The status indicator is checked through the calls ShowTestStatus makes.
#include "Panels.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "Main.h"
#include "engine.h"
#include "harness.h"
#include "headless_view.h"

namespace {

struct Pin {
    const char* name;
    int value;   // as Panels.h has it
    int number;  // as it must be
};
#define PIN(name, number) \
    { #name, name, number }

const Pin kPins[] = {
    // Main panel: the logs, the device-parameter fields and the displays.
    PIN(MAIN_INFO_LOG, 59),
    PIN(MAIN_ERROR_LOG, 4),
    PIN(MAIN_TRANS_TYPE, 5),
    PIN(MAIN_BT_NAME, 7),
    PIN(MAIN_LAP, 8),
    PIN(MAIN_UAP, 9),
    PIN(MAIN_NAP, 10),
    PIN(MAIN_XTAL_TRIM, 16),
    PIN(MAIN_XTAL_LOAD_CAP, 17),
    PIN(MAIN_ADDRESS_HINT, 24),
    PIN(MAIN_FW_VERSION_READ, 25),
    PIN(MAIN_FREE_TEXT, 26),
    PIN(MAIN_FREQCAL_FILE, 27),
    PIN(MAIN_BTNAME_FILE, 29),
    PIN(MAIN_BTADD_FILE, 31),
    PIN(MAIN_OTA_FILE_PATH, 37),
    PIN(MAIN_DEVICE_NAME, 46),
    PIN(MAIN_FW_VERSION_AFTER, 47),
    PIN(MAIN_FW_VERSION, 49),
    // Configuration panel.
    PIN(CONFIG_TRANS_TYPE, 4),
    PIN(CONFIG_NEW_PASSWORD, 5),
    PIN(CONFIG_BTNAME_FILE, 11),
    PIN(CONFIG_BTADD_FILE, 12),
    PIN(CONFIG_FREQCAL_FILE, 13),
    // Login panel.
    PIN(LOGIN_PASSWORD, 2),
};

// The status indicator in the order its controls are set, each with its
// visibility in the states idle, running, pass and fail.
struct IndicatorPin {
    Pin pin;
    bool visible[4];
};
const IndicatorPin kIndicator[12] = {
    {PIN(MAIN_PASS_TEXT, 56), {0, 0, 1, 0}},     {PIN(MAIN_READY_TEXT, 38), {1, 0, 0, 0}},
    {PIN(MAIN_FAIL_TEXT, 57), {0, 0, 0, 1}},     {PIN(MAIN_RUNNING_TEXT, 53), {0, 1, 0, 0}},
    {PIN(MAIN_STATUS_MARK, 6), {0, 0, 0, 0}},    {PIN(MAIN_FAIL_LAMP, 62), {0, 0, 0, 1}},
    {PIN(MAIN_IDLE_LAMP, 61), {1, 0, 0, 0}},     {PIN(MAIN_RUNNING_LAMP, 58), {0, 1, 0, 0}},
    {PIN(MAIN_PROGRESS_TEXT, 60), {0, 1, 0, 0}}, {PIN(MAIN_PROGRESS_VALUE, 40), {0, 1, 0, 0}},
    {PIN(MAIN_RESULT_TITLE, 51), {0, 1, 1, 1}},  {PIN(MAIN_RESULT_RULE, 52), {0, 1, 1, 1}},
};

TEST(PanelsTest, EachNameStandsForItsNumber) {
    for (const Pin& pin : kPins) EXPECT_EQ(pin.value, pin.number) << pin.name;
    for (const IndicatorPin& row : kIndicator) {
        EXPECT_EQ(row.pin.value, row.pin.number) << row.pin.name;
    }
    EXPECT_EQ(std::vector<int>(std::begin(kDimmedControls), std::end(kDimmedControls)),
              (std::vector<int>{12, 13, 14, 15, 18, 62, 19}));
}

// A headless view that keeps each visibility change it is sent, in order (the
// engine sends them with its lock held; only the test's own thread reads them).
class VisibilityRecorder : public cvi::HeadlessView {
public:
    using Call = std::pair<int, int>;  // control, visible
    void Apply(cvi::Change change) override {
        if (change.kind == cvi::Change::Kind::ControlAttribute &&
            change.attribute == ATTR_VISIBLE) {
            calls_.emplace_back(change.control, change.intValue);
        }
        HeadlessView::Apply(std::move(change));
    }
    std::vector<Call> Take() { return std::exchange(calls_, {}); }

private:
    std::vector<Call> calls_;
};

TEST(PanelsTest, ShowTestStatusSetsTheIndicatorInOrderToTheRowOfTheState) {
    fwtest::Harness harness;
    auto recorder = std::make_shared<VisibilityRecorder>();
    cvi::Attach(recorder);  // in place of the harness's own view
    mainpanel = harness.LoadMainPanel(kEditionAppVer);
    ASSERT_GT(mainpanel, 0);
    const char* const states[4] = {"idle", "running", "pass", "fail"};
    for (int state = 0; state < 4; ++state) {
        SCOPED_TRACE(states[state]);
        std::vector<VisibilityRecorder::Call> expected;
        for (const IndicatorPin& row : kIndicator) {
            expected.emplace_back(row.pin.number, row.visible[state]);
        }
        recorder->Take();
        ShowTestStatus(state);
        EXPECT_EQ(recorder->Take(), expected);
    }
}

}  // namespace
