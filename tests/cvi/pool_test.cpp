// The default thread pool.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "cvi.h"
#include "engine.h"
#include "harness.h"

namespace {

// Records what ReadOwnId saw on the pool thread; `seenId` starts at -1 and `ran` at false, so a
// function that never ran can be told apart from one that did. The test reads these fields only
// after WaitForPoolIdle.
struct Probe {
    int* idSlot = nullptr;
    std::atomic<int> seenId{-1};
    std::atomic<bool> ran{false};
    std::thread::id thread;
};

// Reads the id through `idSlot` while running. If the scheduler stored the id only after starting
// the function, `seenId` would hold the 0 the test put there, not the id.
int CVICALLBACK ReadOwnId(void* data) {
    auto* probe = static_cast<Probe*>(data);
    probe->seenId = *probe->idSlot;  // written before the function could run
    probe->thread = std::this_thread::get_id();
    probe->ran = true;
    return 0;
}

TEST(ThreadPool, WritesTheIdBeforeTheFunctionRunsAndReleasesItOnce) {
    fwtest::Harness harness;
    // Fifty rounds give a late id write fifty chances to show up.
    for (int round = 0; round < 50; ++round) {
        Probe probe;
        int id = 0;
        probe.idSlot = &id;
        ASSERT_EQ(CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, ReadOwnId, &probe, &id),
                  0);
        // `probe` lives on this stack frame, so the function must finish before the round ends and
        // the probe goes away.
        cvi::WaitForPoolIdle();
        ASSERT_TRUE(probe.ran);
        EXPECT_GT(id, 0);
        EXPECT_EQ(probe.seenId.load(), id);
        EXPECT_NE(probe.thread, std::this_thread::get_id());
        EXPECT_EQ(CmtReleaseThreadPoolFunctionID(DEFAULT_THREAD_POOL_HANDLE, id), 0);
        // The id is released once: a second release of it is refused.
        EXPECT_EQ(CmtReleaseThreadPoolFunctionID(DEFAULT_THREAD_POOL_HANDLE, id),
                  CMT_ERR_INVALID_ID);
    }
}

TEST(ThreadPool, ErrorsHaveCodesAndTexts) {
    int id = 0;
    // Handle 5 is not a pool, so it is refused; the null data is expected never to reach
    // ReadOwnId.
    EXPECT_EQ(CmtScheduleThreadPoolFunction(5, ReadOwnId, nullptr, &id), CMT_ERR_INVALID_POOL);
    EXPECT_EQ(CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, nullptr, nullptr, &id),
              CMT_ERR_NULL_FUNCTION);
    // The next schedule is made to fail as a stopped pool would, and the function must then never
    // run.
    cvi::pool::FailNext(cvi::pool::Operation::Schedule);
    Probe probe;
    probe.idSlot = &id;
    EXPECT_EQ(CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, ReadOwnId, &probe, &id),
              CMT_ERR_POOL_STOPPED);
    cvi::WaitForPoolIdle();
    EXPECT_FALSE(probe.ran);
    char text[256];
    // -777 is none of the pool's codes, yet a message for it must still come back longer than five
    // characters.
    const int codes[] = {CMT_ERR_INVALID_POOL, CMT_ERR_NULL_FUNCTION, CMT_ERR_INVALID_ID,
                         CMT_ERR_POOL_STOPPED, -777};
    for (int code : codes) {
        ASSERT_EQ(CmtGetErrorMessage(code, text), 0);
        EXPECT_GT(std::strlen(text), 5u) << code;
    }
}

TEST(ThreadPool, ChosenFailuresFailThatManySchedulesUntilCleared) {
    fwtest::Harness harness;
    auto schedule = [](Probe& probe, int& id) {
        probe.idSlot = &id;
        return CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, ReadOwnId, &probe, &id);
    };
    // With a count of 2, the first two schedules fail and the third succeeds. `refused` is reused
    // for both failed tries.
    cvi::pool::FailNext(cvi::pool::Operation::Schedule, 2);
    Probe refused;
    int refusedId = 0;
    EXPECT_EQ(schedule(refused, refusedId), CMT_ERR_POOL_STOPPED);
    EXPECT_EQ(schedule(refused, refusedId), CMT_ERR_POOL_STOPPED);
    Probe third;
    int thirdId = 0;
    EXPECT_EQ(schedule(third, thirdId), 0);

    // Three failures are armed, then cleared, so the very next schedule succeeds.
    cvi::pool::FailNext(cvi::pool::Operation::Schedule, 3);
    cvi::pool::ClearFailures();
    Probe afterClear;
    int afterClearId = 0;
    EXPECT_EQ(schedule(afterClear, afterClearId), 0);

    cvi::WaitForPoolIdle();
    EXPECT_FALSE(refused.ran);
    EXPECT_TRUE(third.ran);
    EXPECT_TRUE(afterClear.ran);
    // Only the two schedules that succeeded have ids to release.
    EXPECT_EQ(CmtReleaseThreadPoolFunctionID(DEFAULT_THREAD_POOL_HANDLE, thirdId), 0);
    EXPECT_EQ(CmtReleaseThreadPoolFunctionID(DEFAULT_THREAD_POOL_HANDLE, afterClearId), 0);
}

}  // namespace
