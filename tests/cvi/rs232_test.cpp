// The engine's RS232 operations against a pseudo-terminal standing in for the cable.
#include <gtest/gtest.h>
#include <libserialport.h>
#include <termios.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "cvi.h"
#include "pseudo_terminal.h"
#include "rs232_backend.h"

namespace {

// Checks the engine's RS232 functions (open, close, read, write, flush and time-out setting) on
// port 2 through a pseudo-terminal, along with the pure helpers that map port names to devices and
// line settings to termios flags or library settings. The fixture points FW_COM2 at the
// pseudo-terminal's slave before a test opens the port, so the engine opens that slave for COM2.
// The test writes to the other end with Send, reads it with Receive, and inspects what the slave
// was given with LineSettings and PendingInput. TearDown closes the port and restores the shared
// time-out scale so no state carries into the next test.
constexpr int kPort = 2;

class Rs232Test : public ::testing::Test {
protected:
    // This must run before any Open, because the engine looks up FW_COM2 when it opens the port;
    // the overwrite flag 1 replaces any value left behind earlier.
    void SetUp() override { setenv("FW_COM2", line.SlavePath().c_str(), 1); }
    // CloseCom runs even after a failed assertion, and its result is ignored because some tests
    // have already closed the port and get kRS232PortNotOpen here. SetTimeoutScale takes no port,
    // so resetting it to 1.0 keeps a scale set by one test out of the next.
    void TearDown() override {
        CloseCom(kPort);
        unsetenv("FW_COM2");
        cvi::rs232::SetTimeoutScale(1.0);
    }
    // Defaults give 9600 baud, no parity, 8 data bits and 1 stop bit, with 512-byte input and
    // output queues.
    static int Open(long baudRate = 9600, int parity = 0, int dataBits = 8, int stopBits = 1) {
        return OpenComConfig(kPort, "COM2", baudRate, parity, dataBits, stopBits, 512, 512);
    }
    // A negative ComRd result becomes text such as "<code>" so an error never compares equal to
    // data; otherwise the string is cut to the bytes actually read, e.g. a 127-byte buffer that
    // got 3 bytes yields "abc".
    static std::string Read(std::size_t count) {
        std::string bytes(count, '\0');
        const int result = ComRd(kPort, bytes.data(), count);
        return result < 0 ? "<" + std::to_string(result) + ">" : bytes.substr(0, result);
    }

    // Each test gets a fresh pseudo-terminal, and its slave path is what FW_COM2 names.
    fwtest::PseudoTerminal line;
};

// Every operation, by name, on a port number.
const std::pair<const char*, std::function<int(int)>> kOperations[] = {
    {"OpenComConfig", [](int port) { return OpenComConfig(port, "", 9600, 0, 8, 1, 512, 512); }},
    {"CloseCom", [](int port) { return CloseCom(port); }},
    {"ComRd",
     [](int port) {
         // The lambda only needs a valid pointer and size; for bad or closed ports the contents
         // are never checked.
         char buffer[4];
         return ComRd(port, buffer, sizeof buffer);
     }},
    {"ComWrt", [](int port) { return ComWrt(port, "x", 1); }},
    {"FlushInQ", [](int port) { return FlushInQ(port); }},
    {"FlushOutQ", [](int port) { return FlushOutQ(port); }},
    {"SetComTime", [](int port) { return SetComTime(port, 1.0); }},
};

// Only 1 to 8 are valid port numbers, so -1, 0, 9 and 1000 must be refused by every operation, and
// LastError still records the refusal for such a number.
TEST(Rs232Ports, NumbersOutsideOneToEightAreInvalidForEveryOperation) {
    for (const int port : {-1, 0, 9, 1000}) {
        for (const auto& [name, operation] : kOperations) {
            EXPECT_EQ(operation(port), kRS232InvalidPortNumber) << name << " on port " << port;
        }
        EXPECT_EQ(cvi::rs232::LastError(port).code, kRS232InvalidPortNumber);
    }
}

// Port 5 is never opened here; OpenComConfig is skipped because it would open the port rather than
// report it closed.
TEST(Rs232Ports, OperationsOnAPortNotOpenReportIt) {
    for (const auto& [name, operation] : kOperations) {
        if (std::string(name) == "OpenComConfig") continue;
        EXPECT_EQ(operation(5), kRS232PortNotOpen) << name;
    }
    const cvi::rs232::Error error = cvi::rs232::LastError(5);
    EXPECT_EQ(error.code, kRS232PortNotOpen);
    EXPECT_EQ(error.message, "COM5 is not open");
}

// "COMn" maps to /dev/ttyS(n-1) (COM12 gives ttyS11 even on port 1), and a null or empty name
// falls back to the port number. A non-empty FW_COMn overrides only its own port, and any other
// name, including "COM", "COM1x" and "COM0", is passed through unchanged.
TEST(Rs232Ports, DeviceNamesMapToLinuxDevices) {
    struct Case {
        const char* environment;  // FW_COM3, or null for unset
        int port;
        const char* deviceName;
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, 3, "COM3", "/dev/ttyS2"},
        {nullptr, 1, "COM1", "/dev/ttyS0"},
        {nullptr, 3, nullptr, "/dev/ttyS2"},
        {nullptr, 3, "", "/dev/ttyS2"},
        {"/dev/ttyUSB0", 3, "COM3", "/dev/ttyUSB0"},
        {"/dev/ttyUSB0", 3, "", "/dev/ttyUSB0"},
        {"/dev/ttyUSB0", 4, "COM4", "/dev/ttyS3"},  // another port's setting
        {"", 3, "COM3", "/dev/ttyS2"},              // empty: the default
        {nullptr, 1, "COM12", "/dev/ttyS11"},
        {nullptr, 1, "/dev/ttyACM0", "/dev/ttyACM0"},
        {nullptr, 1, "COM", "COM"},
        {nullptr, 1, "COM1x", "COM1x"},
        {nullptr, 1, "COM0", "COM0"},
    };
    for (const Case& c : cases) {
        // Each case sets or clears FW_COM3 itself so the previous case's value cannot leak in.
        if (c.environment != nullptr) {
            setenv("FW_COM3", c.environment, 1);
        } else {
            unsetenv("FW_COM3");
        }
        EXPECT_EQ(cvi::rs232::DevicePath(c.port, c.deviceName), c.expected)
            << "port " << c.port << ", name " << (c.deviceName ? c.deviceName : "(null)")
            << ", FW_COM3 " << (c.environment ? c.environment : "(unset)");
    }
    // Cleared so later tests resolve port 3 by default.
    unsetenv("FW_COM3");
}

// Each case reopens the still-open port with new settings. Only the speed and CSTOPB are compared,
// because the pseudo-terminal reports nothing else faithfully.
TEST_F(Rs232Test, OpenSetsTheLineSettings) {
    // A pseudo-terminal keeps the speed and the stop bits; it forces 8 bits, no parity.
    struct Case {
        long baudRate;
        int parity, dataBits, stopBits;
        speed_t speed;
        bool twoStopBits;
    };
    const Case cases[] = {
        {9600, 0, 8, 1, B9600, false},  {115200, 2, 7, 1, B115200, false},
        {19200, 1, 8, 2, B19200, true}, {4800, 3, 5, 1, B4800, false},
        {2400, 4, 6, 2, B2400, true},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Open(c.baudRate, c.parity, c.dataBits, c.stopBits), 0) << c.baudRate;
        unsigned flags = 0, speed = 0;
        ASSERT_TRUE(line.LineSettings(flags, speed));
        EXPECT_EQ(speed, c.speed) << c.baudRate;
        EXPECT_EQ((flags & CSTOPB) != 0, c.twoStopBits) << c.baudRate;
    }
}

// PortSettings is empty until the port opens, then echoes the open's arguments exactly. Odd queue
// sizes such as -1 and 0 come back unchanged.
TEST_F(Rs232Test, AnOpenPortKeepsTheSettingsItWasOpenedWith) {
    using cvi::rs232::LineSettings;
    EXPECT_EQ(cvi::rs232::PortSettings(kPort), std::nullopt);
    const LineSettings cases[] = {
        {.baudRate = 9600,
         .parity = 0,
         .dataBits = 8,
         .stopBits = 1,
         .inputQueueSize = 512,
         .outputQueueSize = 512},
        {.baudRate = 115200,
         .parity = 2,
         .dataBits = 7,
         .stopBits = 2,
         .inputQueueSize = 1024,
         .outputQueueSize = 64},
        {.baudRate = 4800,
         .parity = 3,
         .dataBits = 5,
         .stopBits = 1,
         .inputQueueSize = -1,
         .outputQueueSize = 0},
    };
    for (const LineSettings& c : cases) {
        SCOPED_TRACE(c.baudRate);
        ASSERT_EQ(OpenComConfig(kPort, "COM2", c.baudRate, c.parity, c.dataBits, c.stopBits,
                                c.inputQueueSize, c.outputQueueSize),
                  0);
        const auto kept = cvi::rs232::PortSettings(kPort);
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->baudRate, c.baudRate);
        EXPECT_EQ(kept->parity, c.parity);
        EXPECT_EQ(kept->dataBits, c.dataBits);
        EXPECT_EQ(kept->stopBits, c.stopBits);
        EXPECT_EQ(kept->inputQueueSize, c.inputQueueSize);
        EXPECT_EQ(kept->outputQueueSize, c.outputQueueSize);
    }
    // A refused open leaves the open port as it was; a close forgets the settings.
    EXPECT_EQ(Open(9600, 7), kRS232BadParameter);
    // Parity 7 was refused, so the port stays open with the last good settings, those of the
    // 4800-baud case.
    EXPECT_EQ(cvi::rs232::PortSettings(kPort), cases[2]);
    ASSERT_EQ(CloseCom(kPort), 0);
    EXPECT_EQ(cvi::rs232::PortSettings(kPort), std::nullopt);
    // Out-of-range ports give no settings rather than an error.
    for (const int port : {0, 9}) EXPECT_EQ(cvi::rs232::PortSettings(port), std::nullopt);
}

// A pseudo-terminal shows neither the size nor the parity, so the flags it is given
// are checked as built.
TEST(Rs232Settings, ControlFlagsOfAPseudoTerminalPort) {
    // Parity codes map as 0 none, 1 odd (PARENB|PARODD), 2 even (PARENB), 3 mark
    // (PARENB|PARODD|CMSPAR) and 4 space (PARENB|CMSPAR).
    struct Case {
        int parity, dataBits, stopBits;
        unsigned flags;  // beside CLOCAL | CREAD
    };
    const Case cases[] = {
        {0, 8, 1, CS8},
        {2, 8, 1, CS8 | PARENB},
        {1, 7, 2, CS7 | PARENB | PARODD | CSTOPB},
        {3, 5, 1, CS5 | PARENB | PARODD | CMSPAR},
        {4, 6, 2, CS6 | PARENB | CMSPAR | CSTOPB},
        {0, 6, 1, CS6},
    };
    // What the terminal had: every line bit set, beside a speed and a bit kept as it is.
    const unsigned everyLineBit = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    // The speed bits and HUPCL lie outside the line bits and must pass through untouched. CRTSCTS
    // is among the cleared bits, so hardware flow control ends up off.
    const unsigned kept = B19200 | HUPCL;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "parity " << c.parity << ", data bits " << c.dataBits
                                          << ", stop bits " << c.stopBits);
        const cvi::rs232::LineSettings settings{
            .baudRate = 9600, .parity = c.parity, .dataBits = c.dataBits, .stopBits = c.stopBits};
        EXPECT_EQ(cvi::rs232::TermiosControlFlags(0, settings), c.flags | CLOCAL | CREAD);
        // For parity 2, 8 data bits and 1 stop bit, starting from every line bit set, the result
        // is CS8|PARENB|CLOCAL|CREAD|B19200|HUPCL; CSIZE's other bits, PARODD, CMSPAR, CSTOPB and
        // CRTSCTS are all cleared.
        EXPECT_EQ(cvi::rs232::TermiosControlFlags(everyLineBit | kept, settings),
                  c.flags | CLOCAL | CREAD | kept);
    }
}

// The control flags leave the baud rate to the speed bits; the library takes it as an int.
TEST(Rs232Settings, SettingsOutsideTheLinesRangeAreNotMapped) {
    // Valid ranges shown by these cases are parity 0 to 4, data bits 5 to 8 and stop bits 1 or 2.
    // A baud of 0, a negative baud or 2147483648 (above INT_MAX) still maps to control flags,
    // which ignore the baud, but LibrarySettings refuses it.
    struct Case {
        long baudRate;
        int parity, dataBits, stopBits;
        bool flagsMapped;  // by TermiosControlFlags; LibrarySettings maps none of them
    };
    const Case cases[] = {
        {9600, 5, 8, 1, false},       {9600, -1, 8, 1, false},      {9600, INT_MAX, 8, 1, false},
        {9600, INT_MIN, 8, 1, false}, {9600, 0, 4, 1, false},       {9600, 0, 9, 1, false},
        {9600, 0, 0, 1, false},       {9600, 0, INT_MIN, 1, false}, {9600, 0, INT_MAX, 1, false},
        {9600, 0, 8, 0, false},       {9600, 0, 8, 3, false},       {9600, 0, 8, -1, false},
        {9600, 5, 9, 3, false},       {0, 0, 8, 1, true},           {-9600, 0, 8, 1, true},
        {2147483648L, 0, 8, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "baud " << c.baudRate << ", parity " << c.parity << ", data bits "
                     << c.dataBits << ", stop bits " << c.stopBits);
        const cvi::rs232::LineSettings settings{.baudRate = c.baudRate,
                                                .parity = c.parity,
                                                .dataBits = c.dataBits,
                                                .stopBits = c.stopBits};
        EXPECT_EQ(cvi::rs232::TermiosControlFlags(0, settings).has_value(), c.flagsMapped);
        // Starting from 0 and from all bits set shows that validity depends only on the settings,
        // not on the prior flags.
        EXPECT_EQ(cvi::rs232::TermiosControlFlags(~0u, settings).has_value(), c.flagsMapped);
        EXPECT_EQ(cvi::rs232::LibrarySettings(settings), std::nullopt);
    }
}

// The baud (1 up to INT_MAX), data bits and stop bits pass through unchanged. The parity code
// becomes the matching sp_parity in the same 0 to 4 order, and flow control is always none for
// these cases.
TEST(Rs232Settings, ConfigurationOfALibraryPort) {
    struct Case {
        long baudRate;
        int parity, dataBits, stopBits;
        sp_parity libraryParity;
    };
    const Case cases[] = {
        {9600, 0, 8, 1, SP_PARITY_NONE},       {19200, 1, 7, 2, SP_PARITY_ODD},
        {115200, 2, 8, 1, SP_PARITY_EVEN},     {4800, 3, 5, 1, SP_PARITY_MARK},
        {2400, 4, 6, 2, SP_PARITY_SPACE},      {1, 0, 8, 1, SP_PARITY_NONE},
        {2147483647, 0, 8, 1, SP_PARITY_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "baud " << c.baudRate << ", parity " << c.parity);
        const std::optional<cvi::rs232::LibraryConfig> config =
            cvi::rs232::LibrarySettings({.baudRate = c.baudRate,
                                         .parity = c.parity,
                                         .dataBits = c.dataBits,
                                         .stopBits = c.stopBits});
        ASSERT_TRUE(config.has_value());
        EXPECT_EQ(config->baudRate, c.baudRate);
        EXPECT_EQ(config->bits, c.dataBits);
        EXPECT_EQ(config->parity, static_cast<int>(c.libraryParity));
        EXPECT_EQ(config->stopBits, c.stopBits);
        EXPECT_EQ(config->flowControl, static_cast<int>(SP_FLOWCONTROL_NONE));
    }
}

// Each refused open names the port and device, then the reason. 12345 is within every range but is
// refused separately as an unsupported rate, after the range checks.
TEST_F(Rs232Test, OpenRefusesBadSettingsAndMissingDevices) {
    struct Case {
        long baudRate;
        int parity, dataBits, stopBits;
        int expected;
        const char* message;  // after "COM2 (<device>): "
    };
    const Case cases[] = {
        {0, 0, 8, 1, kRS232BadParameter,
         "bad line settings: baud 0, parity 0, data bits 8, stop bits 1"},
        {-9600, 0, 8, 1, kRS232BadParameter,
         "bad line settings: baud -9600, parity 0, data bits 8, stop bits 1"},
        {2147483648L, 0, 8, 1, kRS232BadParameter,
         "bad line settings: baud 2147483648, parity 0, data bits 8, stop bits 1"},
        {9600, 5, 8, 1, kRS232BadParameter,
         "bad line settings: baud 9600, parity 5, data bits 8, stop bits 1"},
        {9600, -1, 8, 1, kRS232BadParameter,
         "bad line settings: baud 9600, parity -1, data bits 8, stop bits 1"},
        {9600, 0, 4, 1, kRS232BadParameter,
         "bad line settings: baud 9600, parity 0, data bits 4, stop bits 1"},
        {9600, 0, 9, 1, kRS232BadParameter,
         "bad line settings: baud 9600, parity 0, data bits 9, stop bits 1"},
        {9600, 0, 8, 0, kRS232BadParameter,
         "bad line settings: baud 9600, parity 0, data bits 8, stop bits 0"},
        {9600, 0, 8, 3, kRS232BadParameter,
         "bad line settings: baud 9600, parity 0, data bits 8, stop bits 3"},
        // No such rate on this line.
        {12345, 0, 8, 1, kRS232BadParameter, "baud rate 12345 is not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.baudRate << " " << c.parity << " " << c.dataBits << " " << c.stopBits);
        EXPECT_EQ(Open(c.baudRate, c.parity, c.dataBits, c.stopBits), c.expected);
        const cvi::rs232::Error error = cvi::rs232::LastError(kPort);
        EXPECT_EQ(error.code, c.expected);
        EXPECT_EQ(error.message, "COM2 (" + line.SlavePath() + "): " + c.message);
        // No open succeeded earlier in this test, so each refusal leaves the port closed.
        EXPECT_EQ(ComWrt(kPort, "x", 1), kRS232PortNotOpen);
    }

    // A device that does not exist reports kRS232CannotOpenPort with the system's error text.
    setenv("FW_COM2", "/dev/no-such-counter", 1);
    EXPECT_EQ(Open(), kRS232CannotOpenPort);
    const cvi::rs232::Error error = cvi::rs232::LastError(kPort);
    EXPECT_EQ(error.code, kRS232CannotOpenPort);
    EXPECT_EQ(error.message, "COM2 (/dev/no-such-counter): cannot open: No such file or directory");

    // A successful open forgets the last failure.
    setenv("FW_COM2", line.SlavePath().c_str(), 1);
    ASSERT_EQ(Open(), 0);
    // A successful open resets the port's last error code to 0.
    EXPECT_EQ(cvi::rs232::LastError(kPort).code, 0);
}

TEST_F(Rs232Test, WritesTheBytesAsGiven) {
    ASSERT_EQ(Open(), 0);
    // Ten bytes, including a NUL, a CR and 0xff, must arrive unaltered: nothing stops at the NUL
    // and no newline is translated.
    const std::string bytes = std::string(":MEAS?\n") + '\0' + "\r\xff";
    EXPECT_EQ(ComWrt(kPort, bytes.data(), bytes.size()), static_cast<int>(bytes.size()));
    EXPECT_EQ(line.Receive(bytes.size()), bytes);
    // A zero-length write succeeds and returns 0.
    EXPECT_EQ(ComWrt(kPort, bytes.data(), 0), 0);
}

// With a 30 s time-out, reading 4 of the 14 bytes returns at once, well inside the 20 s bound, and
// the other 10 stay pending on the line.
TEST_F(Rs232Test, ReadStopsAtTheCountOrAtTheTimeOut) {
    ASSERT_EQ(Open(), 0);
    // At the count: the rest stays queued, and no time-out is waited for.
    ASSERT_EQ(SetComTime(kPort, 30.0), 0);
    line.Send("2441.00000MHz\n");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Read(4), "2441");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(line.PendingInput(), 10);
    EXPECT_EQ(Read(10), ".00000MHz\n");

    // At the time-out: what came, or nothing.
    ASSERT_EQ(SetComTime(kPort, 0.05), 0);
    line.Send("abc");
    // With a 0.05 s time-out, a 127-byte read returns the 3 bytes that came; the next read gets
    // none and returns 0 rather than an error.
    EXPECT_EQ(Read(127), "abc");
    EXPECT_EQ(Read(127), "");
    EXPECT_EQ(cvi::rs232::LastError(kPort).code, 0);  // a time-out of a read is no error

    // A time-out of 0 takes only what is there.
    ASSERT_EQ(SetComTime(kPort, 0.0), 0);
    // A time-out of 0 returns at once with whatever is already queued.
    EXPECT_EQ(Read(8), "");
    line.Send("xy");
    EXPECT_EQ(Read(8), "xy");
    // A null buffer is accepted when the count is 0.
    EXPECT_EQ(ComRd(kPort, nullptr, 0), 0);
}

// With scale 0.01, the 20 s time-out becomes about 0.2 s, so the empty read ends far inside the 10
// s bound.
TEST_F(Rs232Test, TimeOutsAreScaled) {
    ASSERT_EQ(Open(), 0);
    cvi::rs232::SetTimeoutScale(0.01);
    ASSERT_EQ(SetComTime(kPort, 20.0), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Read(16), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// The time-out is known only while the port is open and defaults to 10 s. Negative and NaN values
// are refused and leave the last good value, and reopening restores the default.
TEST_F(Rs232Test, SetComTimeKeepsTheTimeOutOfTheOpenPort) {
    EXPECT_EQ(cvi::rs232::TimeoutSeconds(kPort), std::nullopt);
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(cvi::rs232::TimeoutSeconds(kPort), 10.0);
    EXPECT_EQ(SetComTime(kPort, 0.5), 0);
    EXPECT_EQ(cvi::rs232::TimeoutSeconds(kPort), 0.5);
    EXPECT_EQ(SetComTime(kPort, -0.5), kRS232BadParameter);
    EXPECT_EQ(SetComTime(kPort, std::nan("")), kRS232BadParameter);
    EXPECT_EQ(cvi::rs232::LastError(kPort).code, kRS232BadParameter);
    EXPECT_EQ(cvi::rs232::TimeoutSeconds(kPort), 0.5);
    ASSERT_EQ(Open(), 0);  // afresh
    EXPECT_EQ(cvi::rs232::TimeoutSeconds(kPort), 10.0);
}

// FlushInQ discards bytes already sent, so only the later "fresh" is read; FlushOutQ with nothing
// queued returns 0.
TEST_F(Rs232Test, FlushInQDropsWhatWaited) {
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(SetComTime(kPort, 0.05), 0);
    line.Send("stale");
    EXPECT_EQ(FlushInQ(kPort), 0);
    EXPECT_EQ(line.PendingInput(), 0);
    line.Send("fresh");
    EXPECT_EQ(Read(16), "fresh");
    EXPECT_EQ(FlushOutQ(kPort), 0);
}

TEST_F(Rs232Test, AWriteThatCannotFinishTimesOut) {
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(SetComTime(kPort, 0.05), 0);
    // The instrument reads nothing, so the line's buffers fill up.
    const std::string bytes(1 << 20, 'x');
    EXPECT_EQ(ComWrt(kPort, bytes.data(), bytes.size()), kRS232WriteTimeout);
    const cvi::rs232::Error error = cvi::rs232::LastError(kPort);
    EXPECT_EQ(error.code, kRS232WriteTimeout);
    EXPECT_NE(error.message.find("write timed out after"), std::string::npos) << error.message;
}

TEST_F(Rs232Test, AHungUpLineIsAnIoError) {
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(SetComTime(kPort, 0.05), 0);
    // After the other end hangs up, the read fails with kRS232IoError instead of timing out empty.
    // rfind at position 0 checks that the message starts with the port prefix.
    line.HangUp();
    EXPECT_EQ(Read(8), "<" + std::to_string(kRS232IoError) + ">");
    const cvi::rs232::Error error = cvi::rs232::LastError(kPort);
    EXPECT_EQ(error.code, kRS232IoError);
    EXPECT_EQ(error.message.rfind("COM2 (" + line.SlavePath() + "): read failed: ", 0), 0u)
        << error.message;
}

// Opening an open port reapplies the new settings, as the B19200 speed shows. A second close
// reports the port not open, and a later open works normally.
TEST_F(Rs232Test, CloseEndsThePortAndReopenWorks) {
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(Open(19200), 0);  // open again: afresh, with the new settings
    unsigned flags = 0, speed = 0;
    ASSERT_TRUE(line.LineSettings(flags, speed));
    EXPECT_EQ(speed, static_cast<unsigned>(B19200));

    EXPECT_EQ(CloseCom(kPort), 0);
    EXPECT_EQ(CloseCom(kPort), kRS232PortNotOpen);
    EXPECT_EQ(ComWrt(kPort, "x", 1), kRS232PortNotOpen);

    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(ComWrt(kPort, "ok", 2), 2);
    EXPECT_EQ(line.Receive(2), "ok");
}

TEST_F(Rs232Test, CloseWaitsForAReadOnAnotherThread) {
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(SetComTime(kPort, 0.3), 0);
    // The thread's result is checked only after join, so the value written by ComRd is always
    // visible here.
    int readResult = 1;
    std::thread reader([&] {
        char buffer[8];
        readResult = ComRd(kPort, buffer, sizeof buffer);
    });
    // Most often the reader is waiting in its read by now; the close must not pull
    // the device from under it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The close must wait for the reader's 0.3 s read to finish, or win the race before the read
    // starts; either way the read ends cleanly.
    EXPECT_EQ(CloseCom(kPort), 0);
    reader.join();
    // Either the read ran first and timed out empty, or the port was already closed.
    EXPECT_TRUE(readResult == 0 || readResult == kRS232PortNotOpen) << readResult;
}

}  // namespace
