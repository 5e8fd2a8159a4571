// Label printing through BarTender's automation server: create its application
// object, store the Bluetooth address in the label's data file, have it run the
// label script, and have it quit. Each function returns 0 for success, 1 for failure.
#pragma once

#include "activex.h"

// BarTender's application object (interface IBtApplication); 0 until created.
// The quit leaves it as it is.
extern CAObjHandle AppHandle;

int NewBarTenderApplication(void);
// Stores `text` (the Bluetooth address) as the whole of "BT SN.txt".
int WriteBTToTxtForDB(const char* text);
int BarTenderPrinter(void);
int QuitBarTenderApplication(void);
