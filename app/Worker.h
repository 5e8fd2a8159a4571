// The worker frame: every long action runs on the default thread pool between
// fixed opening and closing steps.
#pragma once

#include "cvi.h"

// Per scheduling callback: the data word handed to the pool, the id slot the
// pool writes, and the buffer for the engine's error text.
struct WorkerSlot {
    int data = 0;
    int id = 0;
    char errorText[256] = {};
};

// The body of a scheduling callback: on a commit, claims the single worker place
// and schedules `worker`; a commit while a worker is scheduled or running starts
// nothing. Returns 0.
int ScheduleWorker(int event, ThreadFunctionPtr worker, WorkerSlot& slot);

// The frame around a worker's job. `job` returns 1 for pass and 0 for fail;
// `closingLines` writes the worker's own lines after pass or fail is shown.
int RunInWorkerFrame(WorkerSlot& slot, int (*job)(), void (*closingLines)());

void DimButtons(void);
void UndimButtons(void);

// True while a worker is scheduled or running.
bool WorkerBusy();

// The seven scheduling callbacks and their workers.
int CVICALLBACK Reset(int panel, int control, int event, void* callbackData, int eventData1,
                      int eventData2);
int CVICALLBACK ReadAll(int panel, int control, int event, void* callbackData, int eventData1,
                        int eventData2);
int CVICALLBACK WriteBtAdd(int panel, int control, int event, void* callbackData,
                           int eventData1, int eventData2);
int CVICALLBACK WriteBtName(int panel, int control, int event, void* callbackData,
                            int eventData1, int eventData2);
int CVICALLBACK WriteXtalLoadCap(int panel, int control, int event, void* callbackData,
                                 int eventData1, int eventData2);
int CVICALLBACK WriteXtalTrim(int panel, int control, int event, void* callbackData,
                              int eventData1, int eventData2);
int CVICALLBACK WriteAll(int panel, int control, int event, void* callbackData, int eventData1,
                         int eventData2);

int CVICALLBACK ResetThread(void* functionData);
int CVICALLBACK ReadAllThread(void* functionData);
int CVICALLBACK WriteBtAddThread(void* functionData);
int CVICALLBACK WriteBtNameThread(void* functionData);
int CVICALLBACK WriteXtalLoadCapThread(void* functionData);
int CVICALLBACK WriteXtalTrimThread(void* functionData);
int CVICALLBACK WriteAllThread(void* functionData);

// The slots of the seven scheduling callbacks.
extern WorkerSlot gResetSlot;
extern WorkerSlot gReadAllSlot;
extern WorkerSlot gWriteBtAddSlot;
extern WorkerSlot gWriteBtNameSlot;
extern WorkerSlot gWriteXtalLoadCapSlot;
extern WorkerSlot gWriteXtalTrimSlot;
extern WorkerSlot gWriteAllSlot;
