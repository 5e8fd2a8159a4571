// Backend side of the engine's RS232 ports: which Linux device a port stands
// for, the last error of each port, and the time-out scale that tests use. The
// program itself includes only cvi.h.
#pragma once

#include <optional>
#include <string>

namespace cvi::rs232 {

// Port numbers the engine accepts; others give kRS232InvalidPortNumber.
inline constexpr int kFirstPort = 1;
inline constexpr int kLastPort = 8;

// The device that OpenComConfig opens for `deviceName`:
// - "COMn" (n a decimal number) is the path in the environment variable FW_COMn
//   when it is set and not empty, else /dev/ttyS<n-1> (COM1 is /dev/ttyS0);
// - an empty or null name stands for "COM<port>";
// - any other name is taken as the device's path.
std::string DevicePath(int port, const char* deviceName);

struct Error {
    int code = 0;         // a kRS232* code; 0 when none since the port was opened
    std::string message;  // what went wrong, for a person: device, call, system text
};
// The last failure on `port`: kept until the next failure or a successful open.
Error LastError(int port);

// The port's time-out in seconds, as SetComTime last set it (10 after an open);
// nothing when the port is not open.
std::optional<double> TimeoutSeconds(int port);

// Multiplies every read and write time-out. 1 in the programs; tests shorten the
// real-time waits with it. Factors that are not positive are ignored.
void SetTimeoutScale(double factor);

}  // namespace cvi::rs232
