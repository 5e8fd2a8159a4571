// The firmware upgrade over HID DFU: the upgrade worker's job, the upgrade
// sequence, the progress poll and the choice of an image file.
#pragma once

#include "cvi.h"

// Runs the whole upgrade of the image at `path` and shows the dongle's version
// after it: 1 when it was uploaded, the version read and shown and the
// connection closed; 0 after a failure, whose line it has already logged.
// Called on the upgrade worker's thread; makes every library call from it.
int UpgradeFirmware(const char* path);

// Follows the upgrade every 0.5 s until it reaches 100 % or 600 polls have been
// made, showing the progress; returns the library's result (0: finished well).
int PollUpgradeProgress(void);

// The file dialog of the image file (main thread). The path it shows is never
// uploaded: every upgrade uploads the fixed image.
int CVICALLBACK ChooseOtaFileCallBack(int panel, int control, int event, void* callbackData,
                                      int eventData1, int eventData2);
