// The worker frame and the seven scheduling callbacks.
#include "Worker.h"

#include <atomic>

#include "Main.h"
#include "Panels.h"

WorkerSlot gResetSlot;
WorkerSlot gReadAllSlot;
WorkerSlot gWriteBtAddSlot;
WorkerSlot gWriteBtNameSlot;
WorkerSlot gWriteXtalLoadCapSlot;
WorkerSlot gWriteXtalTrimSlot;
WorkerSlot gWriteAllSlot;

namespace {

// Claimed on the main thread by the callback that schedules a worker and given
// back by that worker's last step: the dimming alone leaves a window between a
// commit and the worker's first steps in which a second commit could start one.
std::atomic<bool> gWorkerClaimed{false};

void SetDimmed(int dimmed) {
    for (int control : kDimmedControls) SetCtrlAttribute(mainpanel, control, ATTR_DIMMED, dimmed);
}

}  // namespace

bool WorkerBusy() { return gWorkerClaimed.load(); }

void DimButtons(void) { SetDimmed(1); }
void UndimButtons(void) { SetDimmed(0); }

int ScheduleWorker(int event, ThreadFunctionPtr worker, WorkerSlot& slot) {
    if (event != EVENT_COMMIT) return 0;
    if (gWorkerClaimed.exchange(true)) return 0;
    const int result =
        CmtScheduleThreadPoolFunction(DEFAULT_THREAD_POOL_HANDLE, worker, &slot.data, &slot.id);
    if (result < 0) {
        gWorkerClaimed.store(false);
        CmtGetErrorMessage(result, slot.errorText);
        MessagePopup("Error Starting Thread Function", slot.errorText);
    }
    return 0;
}

int RunInWorkerFrame(WorkerSlot& slot, int (*job)(), void (*closingLines)()) {
    ShowTestStatus(1);
    DimButtons();
    ResetTextBox(mainpanel, MAIN_INFO_LOG, "");
    ResetTextBox(mainpanel, MAIN_ERROR_LOG, "");

    const int result = job();

    ShowTestStatus(result == 1 ? 2 : 3);
    closingLines();
    UndimButtons();
    // No second scheduling through this slot can happen before the claim is
    // given back, so the slot still holds this worker's own id.
    CmtReleaseThreadPoolFunctionID(DEFAULT_THREAD_POOL_HANDLE, slot.id);
    gWorkerClaimed.store(false);
    return 0;
}

#define FW_SCHEDULING_CALLBACK(Callback, Thread, Slot)                                          \
    int CVICALLBACK Callback(int /*panel*/, int /*control*/, int event, void* /*callbackData*/, \
                             int /*eventData1*/, int /*eventData2*/) {                          \
        return ScheduleWorker(event, Thread, Slot);                                             \
    }

FW_SCHEDULING_CALLBACK(Reset, ResetThread, gResetSlot)
FW_SCHEDULING_CALLBACK(ReadAll, ReadAllThread, gReadAllSlot)
FW_SCHEDULING_CALLBACK(WriteBtAdd, WriteBtAddThread, gWriteBtAddSlot)
FW_SCHEDULING_CALLBACK(WriteBtName, WriteBtNameThread, gWriteBtNameSlot)
FW_SCHEDULING_CALLBACK(WriteXtalLoadCap, WriteXtalLoadCapThread, gWriteXtalLoadCapSlot)
FW_SCHEDULING_CALLBACK(WriteXtalTrim, WriteXtalTrimThread, gWriteXtalTrimSlot)
FW_SCHEDULING_CALLBACK(WriteAll, WriteAllThread, gWriteAllSlot)
