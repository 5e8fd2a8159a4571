// Backend side of the HidDfu stand-in: the simulated dongle behind HidDfu.h.
// Tests choose its faults, plug and unplug it and read back the calls it got;
// the program never includes this header.
//
// The dongle has vendor 0x0A12, product 0x4007 and one HID interface with usage
// 1 on usage page 0xFF00. It is plugged in by default and runs firmware "1.6.3".
// An upgrade sends the image at Timing::bytesPerSecond (progress 0 to 95 %),
// then the dongle reboots for Timing::rebootSeconds (holding at 95 %), then it
// reports 100 % and runs the version the image's file name carries
// ("V1.6.5_20250510.bin" gives "1.6.5"). All times come from the engine clock,
// so on the virtual clock an upgrade takes no real time.
//
// Runs by hand choose a fault through the environment, read at the first call:
//   FW_SIM_DONGLE_FAULT=<setting>, one of
//     none | no-device | disconnect-fails | connect-fails | start-refused |
//     not-under-way | stall-at:<N> | fail-at:<N> | version-read-fails |
//     closing-disconnect-fails
//   with N a whole percent from 0 to 100. An unknown setting is reported on
//   stderr and the dongle runs without a fault.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace hiddfu::sim {

enum class Fault {
    None,
    NoDevice,                // not found: as if unplugged
    DisconnectFails,         // every disconnect fails
    ConnectFails,            // found but cannot be opened
    StartRefused,            // the dongle refuses the upgrade request
    NotUnderWay,             // the upgrade aborts right after its start
    StallAt,                 // progress stops at `percent`, the upgrade never ends
    FailAt,                  // the upgrade fails once progress reaches `percent`
    VersionReadFails,        // the version request is never answered
    ClosingDisconnectFails,  // the disconnect after a finished upgrade fails
};

struct FaultChoice {
    Fault fault = Fault::None;
    int percent = 0;  // StallAt and FailAt: 0 to 100
};

struct Timing {
    double bytesPerSecond = 30000.0;  // 60-byte reports, each acknowledged, every 2 ms
    double rebootSeconds = 8.0;
};

// One call of the library as the dongle saw it.
struct Call {
    std::string name;       // "hidDfuConnect"
    std::string arguments;  // "0x0A12, 0x4007, 1, 0xFF00"
    int result = 0;         // hidDfuGetLastError: 0; hidDfuGetProgress: the reading
    std::thread::id thread;
    // hidDfuGetFirmwareVersions: the caller's buffer as it came in, as many bytes as
    // the length it passed; empty for the other calls.
    std::string buffer;
};

// Back to the start: plugged in, no fault, default timing, firmware "1.6.3", not
// connected, no upgrade, no last error, no calls recorded, no call hook. The
// environment setting is not read again.
void Reset();

void SetFault(FaultChoice choice);
FaultChoice CurrentFault();
// Reads a FW_SIM_DONGLE_FAULT setting; false when it is not one.
bool ParseFault(std::string_view setting, FaultChoice& choice);

void SetTiming(Timing timing);

// Unplugging ends the connection and any upgrade under way.
void Plug();
void Unplug();

bool Connected();
std::string FirmwareVersion();  // what the dongle runs now
// From now on the dongle runs firmware whose version text is `version`, of any
// form ("2.1", ""), until an upgrade installs another.
void SetFirmwareVersion(std::string version);

// The calls made since the last Reset or ClearCalls, oldest first. The record
// keeps the latest 100000 calls.
std::vector<Call> Calls();
void ClearCalls();

// Runs on the calling thread at the entry of every library call, outside the
// library's lock, with the call's name; a test may block a call there to act
// while an upgrade is at that step. An empty function removes the hook.
void SetCallHook(std::function<void(std::string_view name)> hook);

}  // namespace hiddfu::sim
