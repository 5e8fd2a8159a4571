// Backend side of the engine's RS232 ports: which Linux device a port stands
// for, the line settings and the last error of each port, how the settings
// become the device's, and the time-out scale that tests use. The program itself
// includes only cvi.h.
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

// The line settings of a port, as OpenComConfig took them.
struct LineSettings {
    long baudRate = 0;
    int parity = 0;  // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int dataBits = 0;
    int stopBits = 0;
    int inputQueueSize = 0;  // kept as given; the system keeps the queues
    int outputQueueSize = 0;
    friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// The settings the open `port` was asked for and configured with; nothing when
// the port is not open (or the number is out of range).
std::optional<LineSettings> PortSettings(int port);

// The control flags (termios c_cflag) a pseudo-terminal port gets: `current` (the
// terminal's own, after cfmakeraw) without its size, parity, stop-bit and hardware
// flow-control bits, with the settings' ones and CLOCAL | CREAD. The speed bits
// stay as they are. Nothing for settings outside what OpenComConfig accepts
// (parity 0-4, 5-8 data bits, 1 or 2 stop bits); the baud rate is not looked at.
std::optional<unsigned> TermiosControlFlags(unsigned current, const LineSettings& settings);

// What a port driven through libserialport is configured with, set in this order.
// Parity and flow control hold the values of the library's sp_parity and
// sp_flowcontrol as plain ints: the library's header stays in rs232.cpp.
struct LibraryConfig {
    int baudRate = 0;
    int bits = 0;
    int parity = -1;  // SP_PARITY_INVALID
    int stopBits = 0;
    int flowControl = 0;  // SP_FLOWCONTROL_NONE
    friend bool operator==(const LibraryConfig&, const LibraryConfig&) = default;
};

// The library's configuration for the settings; nothing for settings outside what
// OpenComConfig accepts: the range of TermiosControlFlags, and a baud rate from 1
// to INT_MAX.
std::optional<LibraryConfig> LibrarySettings(const LineSettings& settings);

// The port's time-out in seconds, as SetComTime last set it (10 after an open);
// nothing when the port is not open.
std::optional<double> TimeoutSeconds(int port);

// Multiplies every read and write time-out. 1 in the programs; tests shorten the
// real-time waits with it. Factors that are not positive are ignored.
void SetTimeoutScale(double factor);

}  // namespace cvi::rs232
