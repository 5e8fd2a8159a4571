// The worker frame: the seven scheduling callbacks, the opening and closing steps
// around a job, and one worker at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Main.h"
#include "Panels.h"
#include "Worker.h"
#include "engine.h"
#include "harness.h"

namespace {

using CallbackFn = int(int, int, int, void*, int, int);

// Ties one of the seven commit callbacks to the slot that holds its worker's id and error text, so
// a test can call every member in a loop and then check that member's own slot.
struct Family {
    const char* name;
    CallbackFn* callback;
    WorkerSlot* slot;
};

// Seven entries, one per callback; each test that loops over this array checks every callback in
// turn.
const Family kFamily[] = {
    {"Reset", Reset, &gResetSlot},
    {"ReadAll", ReadAll, &gReadAllSlot},
    {"WriteBtAdd", WriteBtAdd, &gWriteBtAddSlot},
    {"WriteBtName", WriteBtName, &gWriteBtNameSlot},
    {"WriteXtalLoadCap", WriteXtalLoadCap, &gWriteXtalLoadCapSlot},
    {"WriteXtalTrim", WriteXtalTrim, &gWriteXtalTrimSlot},
    {"WriteAll", WriteAll, &gWriteAllSlot},
};

// The controls the frame dims while a job runs. DimmedSet reads them in this order, so its result
// compares directly with kAllDimmed or kNoneDimmed.
constexpr int kDimmedSet[7] = {MAIN_UPGRADE,       MAIN_READ_ALL,       MAIN_WRITE_BT_ADD,
                               MAIN_WRITE_BT_NAME, MAIN_WRITE_LOAD_CAP, MAIN_FAIL_LAMP,
                               MAIN_WRITE_TRIM};
// Position in this array is position in kRunningRow, kPassRow and kFailRow. For example, index 3
// is MAIN_RUNNING_TEXT and index 7 is MAIN_RUNNING_LAMP.
constexpr int kIndicator[12] = {MAIN_PASS_TEXT,      MAIN_READY_TEXT,   MAIN_FAIL_TEXT,
                                MAIN_RUNNING_TEXT,   MAIN_STATUS_MARK,  MAIN_FAIL_LAMP,
                                MAIN_IDLE_LAMP,      MAIN_RUNNING_LAMP, MAIN_PROGRESS_TEXT,
                                MAIN_PROGRESS_VALUE, MAIN_RESULT_TITLE, MAIN_RESULT_RULE};
// While a job runs: the running text, running lamp, progress text, progress value, result title
// and result rule are shown (indices 3 and 7 to 11), and everything else is hidden.
const std::vector<bool> kRunningRow = {0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 1};
// After a pass: only the pass text, result title and result rule are shown.
const std::vector<bool> kPassRow = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1};
// After a fail: the fail text, fail lamp, result title and result rule are shown. MAIN_FAIL_LAMP
// is also one of the dimmed controls.
const std::vector<bool> kFailRow = {0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1};

// Reads the visibility of each kIndicator control on mainpanel, in array order.
std::vector<bool> Indicator() {
    std::vector<bool> shown;
    for (int control : kIndicator) shown.push_back(fwtest::Visible(mainpanel, control));
    return shown;
}

// Reads the dimmed state of each kDimmedSet control on mainpanel, in array order.
std::vector<bool> DimmedSet() {
    std::vector<bool> dimmed;
    for (int control : kDimmedSet) dimmed.push_back(fwtest::Dimmed(mainpanel, control));
    return dimmed;
}

const std::vector<bool> kAllDimmed(7, true);
const std::vector<bool> kNoneDimmed(7, false);

// A job run in the frame by TestThread: what it saw, and a gate that can hold it.
struct Probe {
    // Guards the four counters below; the job and the test thread meet only through it and through
    // changed.
    std::mutex mutex;
    std::condition_variable changed;
    // While true, ProbeJob blocks after reporting that it started; Release clears it. This is how
    // a test keeps a worker busy.
    bool hold = false;     // guarded by mutex
    // Set by the job once it is inside the frame; WaitUntilStarted waits for it.
    bool started = false;  // guarded by mutex
    // Starts at 1. The tests treat 1 as a pass and 0 as a fail when they pick the expected row.
    int outcome = 1;       // guarded by mutex: the job's result
    // Counts job runs, so a test can show that a refused commit ran nothing.
    int runs = 0;          // guarded by mutex
    // Seen by the job and by the closing lines (read after the pool is idle).
    std::vector<bool> jobIndicator, jobDimmed, closingIndicator, closingDimmed;
    // These snapshots are written only on the worker thread and read only after WaitForPoolIdle,
    // so they need no mutex.
    std::vector<std::string> jobInfo, jobError;
};

// Set in SetUp and cleared in TearDown after the pool is idle; ProbeJob and ProbeClosingLines
// dereference it without a check.
Probe* gProbe = nullptr;
// Shared by every test in the file, so its id carries over from one test to the next.
WorkerSlot gTestSlot;

// Takes its snapshots before locking, so they show what the frame set up before it called the job.
// It then counts the run, signals started, and blocks while hold is set.
int ProbeJob() {
    Probe& probe = *gProbe;
    probe.jobIndicator = Indicator();
    probe.jobDimmed = DimmedSet();
    probe.jobInfo = fwtest::Lines(mainpanel, MAIN_INFO_LOG);
    probe.jobError = fwtest::Lines(mainpanel, MAIN_ERROR_LOG);
    std::unique_lock lock(probe.mutex);
    ++probe.runs;
    probe.started = true;
    probe.changed.notify_all();
    probe.changed.wait(lock, [&] { return !probe.hold; });
    return probe.outcome;
}

// Called by the frame after it shows pass or fail but before it undims. "End" becomes the only
// info line expected afterwards, which proves the logs were emptied before the job.
void ProbeClosingLines() {
    gProbe->closingIndicator = Indicator();
    gProbe->closingDimmed = DimmedSet();
    LogInfo("End");
}

// The function the pool runs: the frame wraps ProbeJob, with ProbeClosingLines as its closing
// step.
int CVICALLBACK TestThread(void*) {
    return RunInWorkerFrame(gTestSlot, ProbeJob, ProbeClosingLines);
}

class WorkerFrameTest : public ::testing::Test {
protected:
    // Panels are copied before LoadPanel. ShowTestStatus(0) sets the starting row that later tests
    // compare with: the ready text and the idle lamp shown. The last check makes sure no worker is
    // left over from an earlier test.
    void SetUp() override {
        harness_.CopyPanels();
        mainpanel = LoadPanel(0, "Main_CN2.uir", 1);
        ASSERT_GT(mainpanel, 0);
        ShowTestStatus(0);
        gProbe = &probe_;
        ASSERT_FALSE(WorkerBusy());
    }
    // Release must come first. A job still held at the gate would otherwise keep WaitForPoolIdle
    // waiting forever, and gProbe is cleared only once no job can still reach it.
    void TearDown() override {
        Release();
        cvi::WaitForPoolIdle();
        gProbe = nullptr;
    }
    // Clears the gate and notifies under the lock, so a job waiting in ProbeJob wakes and sees
    // hold false.
    void Release() {
        std::lock_guard lock(probe_.mutex);
        probe_.hold = false;
        probe_.changed.notify_all();
    }
    // Returns once ProbeJob has set started. After that, WorkerBusy is true until the job is
    // released.
    void WaitUntilStarted() {
        std::unique_lock lock(probe_.mutex);
        probe_.changed.wait(lock, [&] { return probe_.started; });
    }
    int Runs() {
        std::lock_guard lock(probe_.mutex);
        return probe_.runs;
    }
    // Joins each popup's title and text as "title|text", the form the scheduling-failure test
    // expects.
    std::vector<std::string> Popups() {
        std::vector<std::string> texts;
        for (const auto& popup : harness_.view().Popups()) {
            texts.push_back(popup.title + "|" + popup.text);
        }
        return texts;
    }

    Probe probe_;
    fwtest::Harness harness_;
};

TEST_F(WorkerFrameTest, OpensAndClosesAroundTheJobInOrder) {
    // Runs once with a pass outcome (1) and once with a fail (0), through the same shared slot.
    for (int outcome : {1, 0}) {
        SCOPED_TRACE(outcome);
        {
            std::lock_guard lock(probe_.mutex);
            probe_.outcome = outcome;
        }
        // These lines exist before scheduling, so the empty jobInfo and jobError below show that
        // the frame cleared both logs.
        LogInfo("earlier info");
        LogError("earlier error");
        ScheduleWorker(EVENT_COMMIT, TestThread, gTestSlot);
        // The worker writes the probe snapshots; reading them is valid only after the pool is
        // idle.
        cvi::WaitForPoolIdle();

        // Running, dimmed and both logs emptied before the job.
        EXPECT_EQ(probe_.jobIndicator, kRunningRow);
        EXPECT_EQ(probe_.jobDimmed, kAllDimmed);
        EXPECT_TRUE(probe_.jobInfo.empty());
        EXPECT_TRUE(probe_.jobError.empty());
        // The closing lines come after pass or fail is shown, before the undimming.
        const std::vector<bool>& row = outcome == 1 ? kPassRow : kFailRow;
        // While the closing lines run, the result is already shown and every control is still
        // dimmed.
        EXPECT_EQ(probe_.closingIndicator, row);
        EXPECT_EQ(probe_.closingDimmed, kAllDimmed);
        EXPECT_EQ(Indicator(), row);  // 62 visible after a fail only
        EXPECT_EQ(DimmedSet(), kNoneDimmed);
        // Only the line written by ProbeClosingLines remains.
        EXPECT_EQ(fwtest::InfoLog(mainpanel), std::vector<std::string>{"End"});
        EXPECT_TRUE(fwtest::ErrorLog(mainpanel).empty());
        // The worker released its own id, once.
        EXPECT_GT(gTestSlot.id, 0);
        // Releasing the id a second time is refused as invalid, which means the frame already
        // released it.
        EXPECT_EQ(CmtReleaseThreadPoolFunctionID(DEFAULT_THREAD_POOL_HANDLE, gTestSlot.id),
                  CMT_ERR_INVALID_ID);
        // Checked on both passes, so the second commit found the frame free after the first.
        EXPECT_FALSE(WorkerBusy());
    }
    EXPECT_TRUE(harness_.view().Popups().empty());
}

// Each callback returns 0 for the four non-commit events, starts no worker, and leaves its slot id
// as it was.
TEST_F(WorkerFrameTest, CallbacksScheduleNothingButOnACommit) {
    for (const Family& member : kFamily) {
        SCOPED_TRACE(member.name);
        const int idBefore = member.slot->id;
        for (int event : {EVENT_NONE, EVENT_VAL_CHANGED, EVENT_GOT_FOCUS, EVENT_LOST_FOCUS}) {
            EXPECT_EQ(member.callback(mainpanel, MAIN_UPGRADE, event, nullptr, 0, 0), 0);
        }
        EXPECT_FALSE(WorkerBusy());
        cvi::WaitForPoolIdle();
        EXPECT_EQ(member.slot->id, idBefore);
    }
    // The starting row from SetUp is unchanged: the ready text and idle lamp only.
    EXPECT_EQ(Indicator(), (std::vector<bool>{0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(harness_.view().Popups().empty());
}

TEST_F(WorkerFrameTest, AFailedSchedulingShowsTheEngineTextAndChangesNothing) {
    char engineText[256];
    // The engine's own text for a stopped pool; the callback's popup must carry exactly this text.
    ASSERT_EQ(CmtGetErrorMessage(CMT_ERR_POOL_STOPPED, engineText), 0);
    const std::string expected = std::string("Error Starting Thread Function|") + engineText;
    // Written before any callback, and expected intact after every failed attempt.
    LogInfo("kept info");
    LogError("kept error");
    for (const Family& member : kFamily) {
        SCOPED_TRACE(member.name);
        harness_.view().ClearPopups();
        // Makes only the next schedule call fail; the test expects that failure to carry the
        // stopped-pool text.
        cvi::pool::FailNext(cvi::pool::Operation::Schedule);
        EXPECT_EQ(member.callback(mainpanel, MAIN_UPGRADE, EVENT_COMMIT, nullptr, 0, 0), 0);
        // A popup was cleared before each member, so exactly one popup belongs to this member.
        EXPECT_EQ(Popups(), std::vector<std::string>{expected});
        // The failure text is kept in the member's slot as well as shown in the popup.
        EXPECT_EQ(member.slot->errorText, std::string(engineText));
        EXPECT_EQ(DimmedSet(), kNoneDimmed);
        EXPECT_EQ(Indicator(), (std::vector<bool>{0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
        EXPECT_EQ(fwtest::InfoLog(mainpanel), std::vector<std::string>{"kept info"});
        EXPECT_EQ(fwtest::ErrorLog(mainpanel), std::vector<std::string>{"kept error"});
        // The failure does not keep later commits from starting a worker.
        EXPECT_FALSE(WorkerBusy());
    }
}

TEST_F(WorkerFrameTest, ACommitWhileAWorkerIsUnderWayStartsNothing) {
    {
        std::lock_guard lock(probe_.mutex);
        // Set before scheduling, so the job blocks right after it reports that it started.
        probe_.hold = true;
    }
    ScheduleWorker(EVENT_COMMIT, TestThread, gTestSlot);
    // Taken right after scheduling; every later commit must leave this id in place.
    const int runningId = gTestSlot.id;
    // Without this wait WorkerBusy could still be false, because the job might not have started
    // yet.
    WaitUntilStarted();
    EXPECT_TRUE(WorkerBusy());

    // Every callback of the family, and the frame's own worker again.
    for (const Family& member : kFamily) {
        SCOPED_TRACE(member.name);
        const int idBefore = member.slot->id;
        // Each family callback still returns 0, but schedules nothing while the test worker runs.
        EXPECT_EQ(member.callback(mainpanel, MAIN_UPGRADE, EVENT_COMMIT, nullptr, 0, 0), 0);
        EXPECT_EQ(member.slot->id, idBefore);
    }
    ScheduleWorker(EVENT_COMMIT, TestThread, gTestSlot);
    EXPECT_EQ(gTestSlot.id, runningId);

    // Only after this release can the held job return and the frame close.
    Release();
    cvi::WaitForPoolIdle();
    // One run only: none of the eight refused commits ran a job.
    EXPECT_EQ(Runs(), 1);
    EXPECT_EQ(CmtReleaseThreadPoolFunctionID(DEFAULT_THREAD_POOL_HANDLE, runningId),
              CMT_ERR_INVALID_ID);
    EXPECT_TRUE(harness_.view().Popups().empty());

    // Once it has ended, the next commit starts a worker again.
    ScheduleWorker(EVENT_COMMIT, TestThread, gTestSlot);
    cvi::WaitForPoolIdle();
    EXPECT_EQ(Runs(), 2);
    // A new scheduling gives a new id, because the old one was released.
    EXPECT_NE(gTestSlot.id, runningId);
}

}  // namespace
