// HidDfu: firmware upgrade of a USB HID dongle over its device-firmware-upgrade
// interface. The program-facing calls, with C linkage.
//
// One connection at a time, held inside the library. Every call returns at once;
// an upgrade goes on inside the library after hidDfuUpgradeBin has returned and
// is followed through hidDfuGetProgress and hidDfuGetResult. Calls may come from
// any thread; they are serialised inside the library.
//
// Every call but hidDfuGetProgress and hidDfuGetLastError sets the last error:
// to the reason of a failure, or to "" when it succeeds. hidDfuGetResult sets it
// to the upgrade's state whenever it returns anything but HIDDFU_OK.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Results. Every failure is negative; hidDfuGetLastError says what happened.
enum {
    HIDDFU_OK = 0,
    HIDDFU_ERR_NO_DEVICE = -1,      // no dongle with that vendor and product
    HIDDFU_ERR_OPEN = -2,           // the dongle is there but could not be opened
    HIDDFU_ERR_NOT_CONNECTED = -3,  // the call needs a connection
    HIDDFU_ERR_IO = -4,             // the dongle did not answer as expected
    HIDDFU_ERR_IMAGE = -5,          // the image file is missing, empty or unusable
    HIDDFU_ERR_REFUSED = -6,        // the dongle refused the upgrade
    HIDDFU_ERR_BUSY = -7,           // an upgrade is under way
    HIDDFU_ERR_ABORTED = -8,        // the upgrade ended early (stopped, removed, not started)
    HIDDFU_ERR_VERIFY = -9,         // the dongle rejected the image
    HIDDFU_ERR_TIMEOUT = -10,       // no answer in time
    HIDDFU_ERR_ARGUMENT = -11,      // a null pointer or an unknown selector
    HIDDFU_ERR_BUFFER = -12,        // the caller's buffer is too small
    HIDDFU_UPGRADE_IN_PROGRESS = -14,
    HIDDFU_ERR_NO_UPGRADE = -15,  // no upgrade was started on this connection
};

// Closes the connection. HIDDFU_OK also when nothing is connected. An upgrade
// still under way on the connection ends with it.
int32_t hidDfuDisconnect(void);

// Opens the dongle's HID interface with this vendor, product, usage and usage
// page. `deviceCount`, when not null, receives the number of matching dongles
// found (1 when connected, 0 when none is plugged in).
int32_t hidDfuConnect(uint16_t vendorId, uint16_t productId, uint16_t usage, uint16_t usagePage,
                      int32_t* deviceCount);

// Starts uploading the image file at `imagePath` (taken relative to the working
// folder when relative). HIDDFU_OK: the upgrade has started and goes on inside
// the library after the call returns.
int32_t hidDfuUpgradeBin(const char* imagePath);

// HIDDFU_UPGRADE_IN_PROGRESS while the upgrade is under way, HIDDFU_OK once it
// has finished well, a failure code otherwise.
int32_t hidDfuGetResult(void);

// Progress of the current upgrade in percent, 0 to 100, in the low 8 bits:
// rising while the image is transferred, 95 while the dongle reboots into the new
// firmware, 100 when it is back. Leaves the last error as it is.
int32_t hidDfuGetProgress(void);

// Writes the version text of the firmware the dongle runs ("1.6.5") into
// `buffer`, zero-terminated; `length` holds the buffer's size on entry and the
// text's length on return. `which` selects the firmware: 0, the application.
int32_t hidDfuGetFirmwareVersions(char* buffer, uint16_t* length, uint8_t which);

// Stops an upgrade under way, waiting at most `timeoutMs` for the dongle to
// leave upgrade mode. HIDDFU_OK also when none is under way.
int32_t hidDfuStop(int32_t timeoutMs);

// The last error of the library, zero-terminated; "" after a call that
// succeeded. The text stays valid until the calling thread's next call of
// hidDfuGetLastError.
const char* hidDfuGetLastError(void);

#ifdef __cplusplus
}
#endif
