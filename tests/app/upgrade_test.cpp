// The firmware upgrade as the operator runs it: the upgrade button on this
// edition's main panel, the simulated dongle behind HidDfu, the virtual clock.
#include "Upgrade.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Config.h"
#include "Main.h"
#include "Panels.h"
#include "engine.h"
#include "harness.h"
#include "hiddfu_backend.h"

namespace {

namespace sim = hiddfu::sim;
using sim::Fault;

// The image path these tests expect UpgradeBin to receive. SetUp writes a file there, relative to
// the project folder, and the file-dialog tests expect this path to be uploaded whatever the
// operator chose.
constexpr char kImage[] = "./firmware/V1.6.5_20250510.bin";

// `format` with `text` in place of its "%s".
std::string WithText(const char* format, const std::string& text) {
    // Only the first "%s" is replaced, and the search is by bytes. For example, "Failed（%s）\r"
    // with "x" gives "Failed（x）\r".
    const std::string whole(format);
    const std::size_t at = whole.find("%s");
    return whole.substr(0, at) + text + whole.substr(at + 2);
}

// Each milestone line is given in both languages, and the log must hold exactly the one ForEdition
// returns.
std::string StartLine() { return ForEdition("开始", "Start"); }
std::string PollLine() { return ForEdition("升级中...", "Upgrading..."); }
// This line, DoneLine and VersionLine end in "\r" while StartLine, PollLine and EndLine do not, so
// the carriage return is part of the exact text the log is compared with.
std::string RebootLine() {
    return ForEdition("升级完成95%，设备重启中，请等待一分钟...\r",
                      "Upgrade completed 95%，device rebooting, waiting for 60 seconds...\r");
}
std::string DoneLine() { return ForEdition("升级完成100%\r", "Upgrade completed 100%\r"); }
std::string VersionLine() {
    return ForEdition("升级后设备版本为:V1.6.5\r", "Device version(After Upgrade):V1.6.5\r");
}
std::string EndLine() { return ForEdition("结束", "End"); }

// The library calls of an upgrade that stops after step `last` (2 opening
// disconnect, 3 connect, 4 start, 5 under-way check, 6 poll, 7 version read,
// 9 closing disconnect), each followed by the fetch of the last error; progress
// readings are left out.
std::vector<std::string> CallsThrough(int last) {
    // Step 5 fetches the text twice because a progress reading sits between the two fetches, and
    // Calls() filters out progress readings. No step 8 is listed, so CallsThrough(8) equals
    // CallsThrough(7).
    const std::string fetch = "GetLastError()";
    const std::vector<std::pair<int, std::vector<std::string>>> kSteps = {
        {2, {"Disconnect()", fetch}},
        {3, {"Connect(0x0A12, 0x4007, 1, 0xFF00)", fetch}},
        {4, {std::string("UpgradeBin(") + kImage + ")", fetch}},
        {5, {"GetResult()", fetch, fetch}},
        {6, {"GetResult()", fetch}},
        {7, {"GetFirmwareVersions(64, 0)", fetch}},
        {9, {"Disconnect()", fetch}},
    };
    std::vector<std::string> calls;
    // The loop relies on kSteps being in ascending step order and stops at the first step past
    // `last`. For example, CallsThrough(3) gives Disconnect(), GetLastError(), Connect(...),
    // GetLastError().
    for (const auto& [step, stepCalls] : kSteps) {
        if (step > last) break;
        calls.insert(calls.end(), stepCalls.begin(), stepCalls.end());
    }
    return calls;
}

// Holds the library call of one name until the test lets it go on, so that the
// test can act while the upgrade is at that step.
class CallGate {
public:
    void Install(std::string name) {
        name_ = std::move(name);
        // The hook runs on the thread making the library call, so it blocks the worker and not the
        // test. Once open_ is set it stays set, so later calls of the same name pass straight
        // through.
        sim::SetCallHook([this](std::string_view call) {
            if (call != name_) return;
            std::unique_lock lock(mutex_);
            held_ = true;
            changed_.notify_all();
            // The 10 s limit lets a test that never opens the gate fail instead of hanging.
            changed_.wait_for(lock, std::chrono::seconds(10), [&] { return open_; });
        });
    }
    // This returns false if the named call has not arrived within 10 s, which callers turn into a
    // failed assertion.
    bool WaitUntilHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return held_; });
    }
    // This releases the held call and every later call of the same name.
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    // This is set before the hook is installed and only read afterwards, so the hook reads it
    // without the lock.
    std::string name_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // This becomes true when the named call reaches the hook and never goes back to false.
    bool held_ = false;  // guarded by mutex_
    bool open_ = false;  // guarded by mutex_
};

// Each test gets a fresh harness, an empty simulator, a newly loaded main panel and the project
// folder as its working folder. TearDown restores the previous working folder.
class UpgradeTest : public ::testing::Test {
protected:
    void SetUp() override {
        App_ver = kEditionAppVer;
        // 2 s of transfer at the dongle's rate, then 8 s of reboot at 95 %.
        harness_.WriteFile("firmware/V1.6.5_20250510.bin", std::string(60000, '\x5A'));
        // The image path is relative to the working folder, as in the programs.
        char cwd[4096];
        // If an assertion here ends SetUp early, TearDown still runs, which is why it checks
        // savedDir_ before changing back.
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        savedDir_ = cwd;
        // kImage is relative, so the worker can find the image only from the project folder.
        ASSERT_EQ(chdir(harness_.projectDir().c_str()), 0);
        // The simulator is emptied before the panel loads, so no fault, hook or call list carries
        // over from an earlier test.
        sim::Reset();
        mainpanel = harness_.LoadMainPanel(App_ver);
        ASSERT_GT(mainpanel, 0);
        ShowTestStatus(0);
    }
    void TearDown() override {
        // The gate is opened before waiting for the pool. Otherwise a worker held in the hook
        // would keep WaitForPoolIdle waiting for the gate's 10 s limit.
        gate_.Open();
        cvi::WaitForPoolIdle();
        sim::Reset();
        if (!savedDir_.empty()) {
            EXPECT_EQ(chdir(savedDir_.c_str()), 0);
        }
    }

    // The operator presses the upgrade button; the upgrade runs to its end.
    void Upgrade() {
        // Clearing the calls first means Calls() and ProgressReadings() describe only this
        // upgrade. This matters in tests that upgrade several times.
        sim::ClearCalls();
        // The click hands the upgrade to a worker thread, as the thread check in the first test
        // shows, so the wait below is what makes the run finish before any check.
        cvi::input::Click(mainpanel, MAIN_UPGRADE);
        cvi::WaitForPoolIdle();
    }
    void ChooseFile(int result, const std::string& path) {
        // The answer is set before the click because the view answers the file dialog during the
        // click itself.
        harness_.view().AnswerFileSelect(result, path);
        cvi::input::Click(mainpanel, MAIN_CHOOSE_OTA_FILE);
    }

    std::vector<std::string> Log() const { return fwtest::InfoLog(mainpanel); }
    std::string Outcome() const { return fwtest::Outcome(mainpanel); }
    std::string Text(int control) const { return fwtest::Text(mainpanel, control); }
    int Number(int control) const { return static_cast<int>(fwtest::Number(mainpanel, control)); }

    // The library calls of the last upgrade as "Name(arguments)", without the
    // "hidDfu" prefix and without the progress readings.
    static std::vector<std::string> Calls() {
        std::vector<std::string> calls;
        for (const auto& call : sim::Calls()) {
            if (call.name == "hidDfuGetProgress") continue;
            calls.push_back(call.name.substr(6) + "(" + call.arguments + ")");
        }
        return calls;
    }
    // This collects the value returned by each progress reading, in call order.
    static std::vector<int> ProgressReadings() {
        std::vector<int> readings;
        for (const auto& call : sim::Calls()) {
            if (call.name == "hidDfuGetProgress") readings.push_back(call.result);
        }
        return readings;
    }

    fwtest::Harness harness_;
    CallGate gate_;
    // This stays empty until SetUp has read the working folder.
    std::string savedDir_;
};

TEST_F(UpgradeTest, AFullUpgradePassesLogsEachMilestoneAndShowsTheNewVersion) {
    Upgrade();

    EXPECT_EQ(Outcome(), "pass");
    EXPECT_EQ(Log(), (std::vector<std::string>{StartLine(), PollLine(), RebootLine(), DoneLine(),
                                               VersionLine(), EndLine()}));
    EXPECT_TRUE(fwtest::ErrorLog(mainpanel).empty());
    EXPECT_EQ(Text(MAIN_FW_VERSION_AFTER), "V1.6.5\r");
    EXPECT_EQ(Text(MAIN_PROGRESS_TEXT), "100%");
    EXPECT_EQ(Number(MAIN_PROGRESS_VALUE), 100);
    // None of the controls dimmed while the upgrade runs is left dimmed after it.
    for (int control : kDimmedControls) EXPECT_FALSE(fwtest::Dimmed(mainpanel, control));

    EXPECT_EQ(Calls(), CallsThrough(9));
    const std::vector<int> readings = ProgressReadings();
    // With SetUp's 8 s reboot and half-second polls, 95 is read on many polls, yet the expected
    // log holds RebootLine only once.
    EXPECT_GE(std::count(readings.begin(), readings.end(), 95), 10)
        << "the reboot notice is logged once although 95 is read on many polls";
    EXPECT_EQ(readings.back(), 100);
    // The closing disconnect of step 9 leaves no connection open.
    EXPECT_FALSE(sim::Connected());
    EXPECT_EQ(sim::FirmwareVersion(), "1.6.5");

    const auto calls = sim::Calls();
    ASSERT_FALSE(calls.empty());
    for (const auto& call : calls) {
        // Every library call comes from one thread, and that thread is not the test's.
        EXPECT_EQ(call.thread, calls.front().thread) << call.name << " from another thread";
    }
    EXPECT_NE(calls.front().thread, std::this_thread::get_id()) << "not the worker's thread";

    // The under-way check reads the progress once between two fetches of the text.
    std::vector<std::string> names;
    for (const auto& call : calls) names.push_back(call.name);
    const auto start = std::find(names.begin(), names.end(), "hidDfuUpgradeBin");
    // The slice below needs seven calls after UpgradeBin. Asserting first keeps start + 7 inside
    // the vector.
    ASSERT_GE(names.end() - start, 7);
    EXPECT_EQ(std::vector<std::string>(start, start + 7),
              (std::vector<std::string>{"hidDfuUpgradeBin", "hidDfuGetLastError", "hidDfuGetResult",
                                        "hidDfuGetLastError", "hidDfuGetProgress",
                                        "hidDfuGetLastError", "hidDfuGetProgress"}));
}

TEST_F(UpgradeTest, NoRebootNoticeWhenThePollNeverReads95) {
    // Without a reading of 95 the reboot notice must not be logged.
    sim::SetTiming({30000.0, 0.0});  // a dongle back from its reboot within one poll
    Upgrade();

    const std::vector<int> readings = ProgressReadings();
    // The test only means something if no reading was 95, so that precondition is asserted before
    // the log is checked.
    ASSERT_EQ(std::count(readings.begin(), readings.end(), 95), 0);
    EXPECT_EQ(Outcome(), "pass");
    EXPECT_EQ(Log(), (std::vector<std::string>{StartLine(), PollLine(), DoneLine(), VersionLine(),
                                               EndLine()}));
}

TEST_F(UpgradeTest, AStalledUpgradeIsGivenUpAfter600PollsOfHalfASecond) {
    sim::SetFault({Fault::StallAt, 40});
    const double before = harness_.clock().MonotonicSeconds();
    Upgrade();

    const std::vector<int> readings = ProgressReadings();
    // The stall holds progress at 40 until the poll limit, so exactly 600 poll readings follow the
    // under-way check's single reading.
    EXPECT_EQ(readings.size(), 1u + 600u) << "one reading of the under-way check, then the polls";
    // The difference is exactly 300 s on the virtual clock. Only the 600 half-second waits
    // advanced it; nothing else in the run moved the clock.
    EXPECT_DOUBLE_EQ(harness_.clock().MonotonicSeconds() - before, 600 * 0.5);
    EXPECT_EQ(Text(MAIN_PROGRESS_TEXT), "40%");
    EXPECT_EQ(Number(MAIN_PROGRESS_VALUE), 40);
}

TEST_F(UpgradeTest, AFailedUpgradeKeepsTheConnectionForTheNextOneAndTheLastVersionShown) {
    Upgrade();
    ASSERT_EQ(Outcome(), "pass");
    // The refused start fails at step 4 and leaves the connection open, as the StartRefused case
    // of the table also expects.
    sim::SetFault({Fault::StartRefused, 0});
    Upgrade();
    ASSERT_EQ(Outcome(), "fail");
    EXPECT_TRUE(sim::Connected());
    // A failed upgrade does not clear the version shown by the previous pass.
    EXPECT_EQ(Text(MAIN_FW_VERSION_AFTER), "V1.6.5\r");

    // An empty choice removes the fault for the next run.
    sim::SetFault({});
    Upgrade();
    EXPECT_EQ(Outcome(), "pass");
    // The third run makes the same calls as a fresh one, so the connection left open by the
    // failure needs no extra handling.
    EXPECT_EQ(Calls(), CallsThrough(9)) << "the opening disconnect closed the old connection";
}

TEST_F(UpgradeTest, AnUpgradeAlreadyFinishedAtTheUnderWayCheckFails) {
    // The dongle is back from its reboot before the check: 0 is not "under way".
    bool advanced = false;  // touched on the worker's thread only
    // On the first result read, the clock jumps 60 s, well past the 2 s transfer and 8 s reboot.
    // The flag keeps later result reads from advancing it again.
    sim::SetCallHook([&](std::string_view call) {
        if (call != "hidDfuGetResult" || advanced) return;
        advanced = true;
        harness_.clock().Advance(60.0);
    });
    Upgrade();
    // The hook is removed before `advanced` goes out of scope, because the hook refers to it.
    sim::SetCallHook({});

    EXPECT_EQ(Outcome(), "fail");
    // The failure line carries an empty library text, and no poll or version line comes before it.
    EXPECT_EQ(
        Log(),
        (std::vector<std::string>{
            StartLine(),
            WithText(ForEdition("升级设备出错（%s）\r", "Failed to upgrade firmware（%s）\r"), ""),
            EndLine()}));
    // After the failed check there is no closing disconnect, so the calls stop at step 5.
    EXPECT_EQ(Calls(), CallsThrough(5));
}

TEST_F(UpgradeTest, TheVersionShownIsCharacters0To4OfTheDonglesText) {
    // A two-digit part is not shown whole: "10.2.3" gives 1, '.' and '.'.
    const char image[] = "./firmware/V10.2.3_20250510.bin";
    // image + 2 drops the leading "./", because WriteFile takes a path relative to the project
    // folder.
    harness_.WriteFile(image + 2, std::string(60000, '\x5A'));
    // Called directly on the test thread, UpgradeFirmware returns 1 on a pass. The failure test
    // below expects 0 on a failure.
    EXPECT_EQ(UpgradeFirmware(image), 1);
    EXPECT_EQ(sim::FirmwareVersion(), "10.2.3");
    // The expected text reads as 'V', character 0 ('1'), a dot, character 2 ('.'), a dot,
    // character 4 ('.'), then "\r".
    EXPECT_EQ(Text(MAIN_FW_VERSION_AFTER), "V1....\r");
    EXPECT_EQ(Log().back(),
              ForEdition("升级后设备版本为:V1....\r", "Device version(After Upgrade):V1....\r"));
}

// The version buffer is zero-filled before the read: a version text shorter than
// five characters ends the shown version with its own end, and nothing the
// buffer held before the read shows after it.
TEST_F(UpgradeTest, AVersionTextShorterThanFiveCharactersEndsTheShownVersion) {
    // Each shown value stops where the version text ends. For "" the first character read is
    // already the end, so only "V" remains, and no short case keeps the "\r".
    const struct {
        const char* version;
        const char* shown;
    } kCases[] = {{"2.1", "V2.1."}, {"3.0.", "V3.0."}, {"7", "V7."}, {"", "V"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.version);
        // The new firmware reports its version in a form of its own.
        const std::string version = c.version;
        // The version is replaced only when it is read, so the upgrade itself runs as usual. Each
        // pass of the loop installs its own hook over the previous one.
        sim::SetCallHook([version](std::string_view call) {
            if (call == "hidDfuGetFirmwareVersions") sim::SetFirmwareVersion(version);
        });
        Upgrade();

        EXPECT_EQ(Outcome(), "pass");
        EXPECT_EQ(Text(MAIN_FW_VERSION_AFTER), c.shown);
        EXPECT_EQ(Log(), (std::vector<std::string>{
                             StartLine(), PollLine(), RebootLine(), DoneLine(),
                             ForEdition("升级后设备版本为:", "Device version(After Upgrade):") +
                                 std::string(c.shown),
                             EndLine()}));
        const auto calls = sim::Calls();
        const auto read = std::find_if(calls.begin(), calls.end(), [](const sim::Call& call) {
            return call.name == "hidDfuGetFirmwareVersions";
        });
        ASSERT_NE(read, calls.end());
        // The simulator records the 64-byte buffer handed to the version read, which the call's
        // first argument sizes. It must arrive all zero.
        EXPECT_EQ(read->buffer, std::string(64, '\0')) << "the buffer was not zero-filled";
    }
}

// ---- every failure, in this edition's language ---------------------------------

struct FailureCase {
    // This is used as the test's name suffix, so it must be a valid test name.
    const char* name;
    sim::FaultChoice fault;
    // When set, the image is deleted before the run so that UpgradeBin cannot open it.
    bool removeImage;
    // The expected calls are CallsThrough(lastStep) followed by extraCalls. A value of 6 or more
    // adds the poll line, and 9 adds the version line and the new shown version.
    int lastStep;         // the step that fails
    bool milestones;      // the poll reached 100 %
    const char* chinese;  // the failure line, "%s" for the library's text
    const char* english;
    // This text is put in place of "%s" in the failure line.
    const char* libraryText;
    std::vector<std::string> extraCalls;  // after the failing step
    bool connectionOpen;                  // left open for the next upgrade
};

// Failing cases print as their name.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// Each failure case runs with UpgradeTest's SetUp and TearDown.
class UpgradeFailure : public UpgradeTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UpgradeFailure, LogsOneLineWithTheLibrarysTextShowsFailAndEndsWithTheEndLine) {
    const FailureCase& c = GetParam();
    sim::SetFault(c.fault);
    const std::string versionBefore = Text(MAIN_FW_VERSION_AFTER);
    if (c.removeImage) harness_.RemoveFile("firmware/V1.6.5_20250510.bin");
    Upgrade();

    std::vector<std::string> expected{StartLine()};
    // Only failures at or after the poll step have logged the poll line.
    if (c.lastStep >= 6) expected.push_back(PollLine());
    if (c.milestones) {
        expected.push_back(RebootLine());
        expected.push_back(DoneLine());
    }
    // Only a failure at the closing disconnect comes after the version has been read and logged.
    if (c.lastStep == 9) expected.push_back(VersionLine());
    expected.push_back(WithText(ForEdition(c.chinese, c.english), c.libraryText));
    expected.push_back(EndLine());
    EXPECT_EQ(Log(), expected);
    // Failures are written to the info log, not the error log, and raise no popup.
    EXPECT_TRUE(fwtest::ErrorLog(mainpanel).empty());
    EXPECT_EQ(Outcome(), "fail");
    EXPECT_TRUE(harness_.view().Popups().empty());

    std::vector<std::string> calls = CallsThrough(c.lastStep);
    calls.insert(calls.end(), c.extraCalls.begin(), c.extraCalls.end());
    EXPECT_EQ(Calls(), calls);
    EXPECT_EQ(sim::Connected(), c.connectionOpen);
    // The shown version changes only when the version read succeeded, which is the case only for
    // step 9.
    EXPECT_EQ(Text(MAIN_FW_VERSION_AFTER), c.lastStep == 9 ? "V1.6.5\r" : versionBefore);
}

// Only the two failures of UpgradeBin itself are followed by this call.
const std::string kStop = "Stop(100)";

INSTANTIATE_TEST_SUITE_P(
    EveryStep, UpgradeFailure,
    ::testing::Values(
        FailureCase{"OpeningDisconnect",
                    {Fault::DisconnectFails, 0},
                    false,
                    2,
                    false,
                    "请重新插拔USB，断开设备出错（%s）\r",
                    "Please remove and plug the USB cable, the device failed to be "
                    "disconnected（%s）\r",
                    "the dongle did not answer the request to release its HID interface",
                    {},
                    false},
        FailureCase{"NoDevice",
                    {Fault::NoDevice, 0},
                    false,
                    3,
                    false,
                    "USB连设备出错（%s）\r",
                    "Failed to connect device（%s）\r",
                    "no device with vendor 0x0A12 product 0x4007 found",
                    {},
                    false},
        FailureCase{"Connect",
                    {Fault::ConnectFails, 0},
                    false,
                    3,
                    false,
                    "USB连设备出错（%s）\r",
                    "Failed to connect device（%s）\r",
                    "device 0x0A12:0x4007 found but its HID interface could not be opened (in "
                    "use by another program?)",
                    {},
                    false},
        FailureCase{"StartRefused",
                    {Fault::StartRefused, 0},
                    false,
                    4,
                    false,
                    "升级设备出错（%s），请检查选择固件是否正确！\r",
                    "Failed to upgrade（%s），Please check the firmware file！\r",
                    "the dongle refused the upgrade request: bootloader locked",
                    {kStop},
                    true},
        FailureCase{"ImageMissing",
                    {},
                    true,
                    4,
                    false,
                    "升级设备出错（%s），请检查选择固件是否正确！\r",
                    "Failed to upgrade（%s），Please check the firmware file！\r",
                    "cannot open firmware image './firmware/V1.6.5_20250510.bin': no such file",
                    {kStop},
                    true},
        FailureCase{"NotUnderWay",
                    {Fault::NotUnderWay, 0},
                    false,
                    5,
                    false,
                    "升级设备出错（%s）\r",
                    "Failed to upgrade firmware（%s）\r",
                    "the dongle did not enter upgrade mode; the upgrade was abandoned",
                    {},
                    true},
        FailureCase{"StalledPoll",
                    {Fault::StallAt, 40},
                    false,
                    6,
                    false,
                    "升级设备出错（%s）\r",
                    "Failed to upgrade firmware（%s）\r",
                    "upgrade stalled at 40 %: the dongle stopped answering",
                    {},
                    true},
        FailureCase{"FailedPoll",
                    {Fault::FailAt, 60},
                    false,
                    6,
                    false,
                    "升级设备出错（%s）\r",
                    "Failed to upgrade firmware（%s）\r",
                    "the dongle rejected the data at 60 %: checksum error in the received block",
                    {},
                    true},
        FailureCase{"FailedAfter100",
                    {Fault::FailAt, 100},
                    false,
                    6,
                    true,
                    "升级设备出错（%s）\r",
                    "Failed to upgrade firmware（%s）\r",
                    "the dongle rejected the new firmware at 100 %: image verification failed "
                    "after the reboot",
                    {},
                    true},
        FailureCase{"VersionRead",
                    {Fault::VersionReadFails, 0},
                    false,
                    7,
                    true,
                    "读设备固件版本出错（%s）\r",
                    "Failed to read device version（%s）\r",
                    "no answer to the version request within 1000 ms",
                    {},
                    true},
        FailureCase{"ClosingDisconnect",
                    {Fault::ClosingDisconnectFails, 0},
                    false,
                    9,
                    true,
                    "断开设备出错（%s）\r",
                    "Failed to disconnect device（%s）\r",
                    "the dongle did not acknowledge the disconnect after its reboot",
                    {},
                    false}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// ---- the image file dialog -------------------------------------------------------

TEST_F(UpgradeTest, TheFileDialogOffersBinFilesAnywhereAndCanBeCancelled) {
    // A view that keeps every popup request whole, settings included.
    struct RecordingView : cvi::HeadlessView {
        // The request is recorded and then passed to the headless view, so the answer preset with
        // AnswerFileSelect still applies.
        cvi::PopupAnswer Popup(const cvi::PopupRequest& request) override {
            requests.push_back(request);
            return HeadlessView::Popup(request);
        }
        std::vector<cvi::PopupRequest> requests;  // main thread only
    };
    auto view = std::make_shared<RecordingView>();
    // Panels loaded under the old view go with it, so the main panel must be loaded again under
    // the new view.
    cvi::Attach(view);  // panels go with the old view
    mainpanel = harness_.LoadMainPanel(App_ver);
    ASSERT_GT(mainpanel, 0);

    // The cancel answer leaves the path unchanged; only the request's settings are checked here.
    view->AnswerFileSelect(VAL_NO_FILE_SELECTED, "");
    cvi::input::Click(mainpanel, MAIN_CHOOSE_OTA_FILE);
    ASSERT_EQ(view->requests.size(), 1u);
    const cvi::PopupRequest& dialog = view->requests[0];
    EXPECT_EQ(dialog.kind, cvi::PopupRequest::Kind::FileSelect);
    EXPECT_EQ(dialog.title, "Open File");
    EXPECT_EQ(dialog.defaultDirectory, "");
    EXPECT_EQ(dialog.defaultFileSpec, "*.bin");
    EXPECT_EQ(dialog.fileTypeList, "*.*");
    EXPECT_EQ(dialog.buttonLabel, 2);
    EXPECT_FALSE(dialog.restrictDirectory);
    EXPECT_FALSE(dialog.restrictExtension);
    EXPECT_TRUE(dialog.allowCancel);
    EXPECT_FALSE(dialog.allowMakeDirectory);
}

// Choosing a file updates the shown path and the stored name. The upgrade that follows still sends
// kImage and puts kImage back into otaFilePath, leaving the shown path and stored name as chosen.
TEST_F(UpgradeTest, AChosenFileIsShownButNeverUploaded) {
    const std::string chosen = "/bench/images/V9.9.9_other.bin";
    ChooseFile(VAL_EXISTING_FILE_SELECTED, chosen);
    ASSERT_EQ(harness_.view().Popups().size(), 1u);
    EXPECT_EQ(harness_.view().Popups()[0].title, "Open File");
    EXPECT_EQ(Text(MAIN_OTA_FILE_PATH), chosen);
    EXPECT_STREQ(sConfigIni.otaFileName, "V9.9.9_other.bin");

    Upgrade();
    EXPECT_EQ(Outcome(), "pass");
    EXPECT_EQ(Calls(), CallsThrough(9)) << "the fixed image was uploaded";
    EXPECT_STREQ(sConfigIni.otaFilePath, kImage);
    EXPECT_EQ(Text(MAIN_OTA_FILE_PATH), chosen);
    EXPECT_STREQ(sConfigIni.otaFileName, "V9.9.9_other.bin");
}

// The gate holds hidDfuConnect, step 3, on the worker. The dialog runs on the test thread while
// the worker waits there.
TEST_F(UpgradeTest, AFileChosenWhileAnUpgradeRunsNeverReachesIt) {
    // The worker has fixed the path; the dialog answers before the image is sent.
    gate_.Install("hidDfuConnect");
    sim::ClearCalls();
    cvi::input::Click(mainpanel, MAIN_UPGRADE);
    ASSERT_TRUE(gate_.WaitUntilHeld());
    const std::string chosen = "/bench/images/V9.9.9_other.bin";
    ChooseFile(VAL_EXISTING_FILE_SELECTED, chosen);
    gate_.Open();
    cvi::WaitForPoolIdle();

    EXPECT_EQ(Outcome(), "pass");
    EXPECT_EQ(Calls(), CallsThrough(9)) << "the fixed image was uploaded";
    // The dialog wrote the path after the worker had read it, so the chosen path stays stored yet
    // was never uploaded.
    EXPECT_STREQ(sConfigIni.otaFilePath, chosen.c_str()) << "the choice came after the worker's";
    EXPECT_EQ(Text(MAIN_OTA_FILE_PATH), chosen);
}

// A real choice is made first, so the loop can show that a cancelled dialog and a failed one each
// leave it untouched.
TEST_F(UpgradeTest, ACancelledOrFailedDialogChangesNothing) {
    ChooseFile(VAL_EXISTING_FILE_SELECTED, "/bench/V1.0.0_first.bin");
    for (int result : std::initializer_list<int>{VAL_NO_FILE_SELECTED, UIENoView}) {
        SCOPED_TRACE(result);
        ChooseFile(result, "/bench/V2.0.0_second.bin");
        EXPECT_EQ(Text(MAIN_OTA_FILE_PATH), "/bench/V1.0.0_first.bin");
        EXPECT_STREQ(sConfigIni.otaFilePath, "/bench/V1.0.0_first.bin");
        EXPECT_STREQ(sConfigIni.otaFileName, "V1.0.0_first.bin");
    }
}

TEST_F(UpgradeTest, ALongFileNameIsCutBeforeADoubleByteCharacter) {
    // 127 bytes fit: two ASCII bytes and 62 two-byte characters make 126, and
    // the 63rd character would end on byte 128.
    std::string name = "xy";
    for (int i = 0; i < 70; ++i) name += "固";
    const std::string chosen = "/bench/" + name + ".bin";
    ChooseFile(VAL_EXISTING_FILE_SELECTED, chosen);

    EXPECT_EQ(Text(MAIN_OTA_FILE_PATH), chosen);
    EXPECT_STREQ(sConfigIni.otaFilePath, chosen.c_str());
    // The stored name keeps "xy" and 62 characters, 126 bytes, while otaFilePath keeps the whole
    // path.
    EXPECT_EQ(std::string(sConfigIni.otaFileName), name.substr(0, 126));
}

TEST_F(UpgradeTest, ALibraryTextTooLongForTheMessageIsCutAndTheMessageKeepsItsEnding) {
    const char* format = ForEdition("升级设备出错（%s），请检查选择固件是否正确！\r",
                                    "Failed to upgrade（%s），Please check the firmware file！\r");
    // The failure line may hold 511 bytes. The format without its "%s" takes strlen(format) - 2 of
    // them, and room is what is left for the library's text.
    const std::size_t room = 511 - (std::strlen(format) - 2);  // for the library's text
    const std::string head = "cannot open firmware image '";
    std::string segment;  // one folder name of 200 bytes
    for (int i = 0; i < 100; ++i) segment += "固";
    std::string path = "./";
    // This is the offset in the text where the third folder name begins, counted before any "x" is
    // added.
    const std::size_t thirdStart = head.size() + path.size() + 2 * (segment.size() + 1);
    // These assertions place the limit inside the third folder name, past its first byte and
    // before its end.
    ASSERT_LT(thirdStart + 1, room);
    ASSERT_LT(room, thirdStart + segment.size());
    // An odd number of bytes of the third folder name fit: the cut would split a character.
    if ((room - thirdStart) % 2 == 0) path += "x";
    path += segment + "/" + segment + "/" + segment + "/" + segment + ".bin";
    const std::string text = head + path + "': no such file";

    // The path does not exist, so UpgradeBin fails at step 4. Called directly, UpgradeFirmware
    // logs only the start line and the failure line.
    EXPECT_EQ(UpgradeFirmware(path.c_str()), 0);
    const std::vector<std::string> log = Log();
    ASSERT_EQ(log.size(), 2u);
    // The text is cut one byte short of room, before the split character, and the format's ending
    // after "%s" is kept whole.
    EXPECT_EQ(log[1], WithText(format, text.substr(0, room - 1)));
    // The total is (strlen(format) - 2) + (room - 1) = 510 bytes, one less than the limit because
    // of the dropped half character.
    EXPECT_EQ(log[1].size(), 510u);
}

}  // namespace
