// The engine's RS232 ports: port numbers 1 to 8 over Linux serial devices.
//
// Devices are driven through libserialport, except pseudo-terminals: libserialport
// 0.1.1 finds a device through its /sys/class/tty entry, which /dev/pts/N lacks,
// and its open asks for the modem lines (TIOCMGET), which the pty driver refuses.
// Those are driven through termios directly; everything else goes through the
// library.
//
// Every call may come from any thread. The port table has one lock; each open
// port has its own, which serialises the I/O on it, so a read that waits for its
// time-out never holds up another port, and a close waits for a read on another
// thread instead of pulling the device from under it.
#include <fcntl.h>
#include <libserialport.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "cvi.h"
#include "rs232_backend.h"

namespace {

using cvi::rs232::Error;
using cvi::rs232::LineSettings;
using SteadyClock = std::chrono::steady_clock;

// The time-out a port has until SetComTime changes it.
constexpr double kDefaultTimeoutSeconds = 10.0;

std::atomic<double> timeoutScale{1.0};

std::string SystemText(int errorNumber) { return std::strerror(errorNumber); }

// One open device. Each call fills `error` when it fails and then returns its code.
class Link {
public:
    virtual ~Link() = default;
    // Reads until `count` bytes came or `timeout` seconds passed (0: only what is
    // there); gives the count read, or a negative code when nothing could be read.
    virtual int Read(char* buffer, std::size_t count, double timeout, Error& error) = 0;
    // Hands all bytes to the device within `timeout` seconds, else kRS232WriteTimeout.
    virtual int Write(const char* buffer, std::size_t count, double timeout, Error& error) = 0;
    virtual int Flush(bool input, Error& error) = 0;
    virtual int Close(Error& error) = 0;
};

int Fail(Error& error, int code, std::string message) {
    error.code = code;
    error.message = std::move(message);
    return code;
}

// Why settings outside the line's range are refused (kRS232BadParameter).
std::string BadLineSettings(const std::string& name, const LineSettings& settings) {
    return name + ": bad line settings: baud " + std::to_string(settings.baudRate) + ", parity " +
           std::to_string(settings.parity) + ", data bits " + std::to_string(settings.dataBits) +
           ", stop bits " + std::to_string(settings.stopBits);
}

// The value `key` stands for in `table`; nothing for a key the table lacks, so no
// setting is ever used as an index.
template <typename Value, std::size_t size>
std::optional<Value> Lookup(const std::pair<int, Value> (&table)[size], int key) {
    for (const auto& [candidate, value] : table) {
        if (candidate == key) return value;
    }
    return std::nullopt;
}

// ---- libserialport ----------------------------------------------------------

std::string LibraryText(sp_return result) {
    switch (result) {
        case SP_ERR_FAIL: {
            char* text = sp_last_error_message();
            std::string message = text != nullptr ? text : "system error";
            sp_free_error_message(text);
            return message;
        }
        case SP_ERR_ARG:
            return "invalid argument";
        case SP_ERR_MEM:
            return "out of memory";
        case SP_ERR_SUPP:
            return "not supported by the device";
        default:
            return "unknown error";
    }
}

unsigned Milliseconds(double seconds) {
    const double milliseconds = std::ceil(seconds * 1000.0);
    return milliseconds >= static_cast<double>(UINT_MAX) ? UINT_MAX
                                                         : static_cast<unsigned>(milliseconds);
}

class LibraryLink : public Link {
public:
    LibraryLink(sp_port* port, std::string name) : port_(port), name_(std::move(name)) {}
    ~LibraryLink() override {
        if (port_ != nullptr) {
            sp_close(port_);
            sp_free_port(port_);
        }
    }

    int Read(char* buffer, std::size_t count, double timeout, Error& error) override {
        // The library's blocking calls wait forever on a time-out of 0.
        const int result = timeout > 0
                               ? sp_blocking_read(port_, buffer, count, Milliseconds(timeout))
                               : sp_nonblocking_read(port_, buffer, count);
        if (result < 0) {
            return Fail(error, kRS232IoError,
                        name_ + ": read failed: " + LibraryText(static_cast<sp_return>(result)));
        }
        return result;
    }

    int Write(const char* buffer, std::size_t count, double timeout, Error& error) override {
        const int result = timeout > 0
                               ? sp_blocking_write(port_, buffer, count, Milliseconds(timeout))
                               : sp_nonblocking_write(port_, buffer, count);
        if (result < 0) {
            return Fail(error, kRS232IoError,
                        name_ + ": write failed: " + LibraryText(static_cast<sp_return>(result)));
        }
        if (static_cast<std::size_t>(result) < count) {
            return Fail(error, kRS232WriteTimeout,
                        name_ + ": write timed out after " + std::to_string(result) + " of " +
                            std::to_string(count) + " bytes");
        }
        return result;
    }

    int Flush(bool input, Error& error) override {
        const sp_return result = sp_flush(port_, input ? SP_BUF_INPUT : SP_BUF_OUTPUT);
        if (result != SP_OK) {
            return Fail(error, kRS232IoError, name_ + ": flush failed: " + LibraryText(result));
        }
        return 0;
    }

    int Close(Error& error) override {
        const sp_return result = sp_close(port_);
        sp_free_port(port_);
        port_ = nullptr;
        if (result != SP_OK) {
            return Fail(error, kRS232IoError, name_ + ": close failed: " + LibraryText(result));
        }
        return 0;
    }

private:
    sp_port* port_;
    std::string name_;  // "COMn (device)", for messages
};

// The seam gives the library's enum values as plain ints.
static_assert(cvi::rs232::LibraryConfig{}.parity == SP_PARITY_INVALID);
static_assert(cvi::rs232::LibraryConfig{}.flowControl == SP_FLOWCONTROL_NONE);

std::unique_ptr<Link> OpenWithLibrary(const std::string& path, const LineSettings& settings,
                                      const std::string& name, Error& error) {
    const std::optional<cvi::rs232::LibraryConfig> config = cvi::rs232::LibrarySettings(settings);
    if (!config) {
        Fail(error, kRS232BadParameter, BadLineSettings(name, settings));
        return nullptr;
    }
    sp_port* port = nullptr;
    sp_return result = sp_get_port_by_name(path.c_str(), &port);
    if (result != SP_OK) {
        // The library knows a device only by its entry in /sys/class/tty.
        Fail(error, kRS232CannotOpenPort,
             name + (result == SP_ERR_ARG ? ": not a serial port (no /sys/class/tty entry)"
                                          : ": cannot open: " + LibraryText(result)));
        return nullptr;
    }
    result = sp_open(port, SP_MODE_READ_WRITE);
    if (result != SP_OK) {
        Fail(error, kRS232CannotOpenPort, name + ": cannot open: " + LibraryText(result));
        sp_free_port(port);
        return nullptr;
    }
    auto link = std::make_unique<LibraryLink>(port, name);
    // In order, stopping at the first value the device refuses.
    const std::pair<const char*, std::function<sp_return()>> steps[] = {
        {"baud rate", [&] { return sp_set_baudrate(port, config->baudRate); }},
        {"data bits", [&] { return sp_set_bits(port, config->bits); }},
        {"parity", [&] { return sp_set_parity(port, static_cast<sp_parity>(config->parity)); }},
        {"stop bits", [&] { return sp_set_stopbits(port, config->stopBits); }},
        {"flow control",
         [&] {
             return sp_set_flowcontrol(port, static_cast<sp_flowcontrol>(config->flowControl));
         }},
    };
    for (const auto& [what, step] : steps) {
        const sp_return stepResult = step();
        if (stepResult == SP_OK) continue;
        Fail(error, kRS232BadParameter,
             name + ": cannot set the " + what + ": " + LibraryText(stepResult));
        return nullptr;  // the link's destructor closes the port
    }
    return link;
}

// ---- termios, for pseudo-terminals --------------------------------------------

bool IsPseudoTerminal(const struct stat& info) {
    // Unix98 pty slaves, /dev/pts/N.
    const unsigned number = major(info.st_rdev);
    return S_ISCHR(info.st_mode) && number >= 136 && number <= 143;
}

bool BaudConstant(long baudRate, speed_t& speed) {
    static constexpr std::pair<long, speed_t> kRates[] = {
        {50, B50},           {75, B75},           {110, B110},         {134, B134},
        {150, B150},         {200, B200},         {300, B300},         {600, B600},
        {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
        {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
        {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
        {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
        {3500000, B3500000}, {4000000, B4000000},
    };
    for (const auto& [rate, constant] : kRates) {
        if (rate == baudRate) {
            speed = constant;
            return true;
        }
    }
    return false;
}

// What is left of `deadline`, in whole milliseconds rounded up, for poll.
int PollMilliseconds(SteadyClock::time_point deadline) {
    const auto left = deadline - SteadyClock::now();
    if (left <= SteadyClock::duration::zero()) return 0;
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds);
}

SteadyClock::time_point Deadline(double timeout) {
    // Beyond a year is as good as forever, and keeps the time_point from overflowing.
    const double seconds = std::min(timeout, 366.0 * 24 * 3600);
    return SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                    std::chrono::duration<double>(seconds));
}

class TermiosLink : public Link {
public:
    TermiosLink(int descriptor, std::string name)
        : descriptor_(descriptor), name_(std::move(name)) {}
    ~TermiosLink() override {
        if (descriptor_ >= 0) ::close(descriptor_);
    }

    int Read(char* buffer, std::size_t count, double timeout, Error& error) override {
        const auto deadline = Deadline(timeout);
        std::size_t got = 0;
        while (got < count) {
            const ssize_t result = ::read(descriptor_, buffer + got, count - got);
            if (result > 0) {
                got += static_cast<std::size_t>(result);
                continue;
            }
            const int errorNumber = result == 0 ? 0 : errno;
            if (errorNumber == EINTR) continue;
            if (errorNumber != EAGAIN) {
                // Keep what came; the next read reports the fault.
                if (got > 0) break;
                return Fail(
                    error, kRS232IoError,
                    name_ + ": read failed: " +
                        (errorNumber == 0 ? "the device hung up" : SystemText(errorNumber)));
            }
            const int wait = PollMilliseconds(deadline);
            if (wait == 0) break;
            pollfd request{descriptor_, POLLIN, 0};
            ::poll(&request, 1, wait);
        }
        return static_cast<int>(got);
    }

    int Write(const char* buffer, std::size_t count, double timeout, Error& error) override {
        const auto deadline = Deadline(timeout);
        std::size_t sent = 0;
        while (sent < count) {
            const ssize_t result = ::write(descriptor_, buffer + sent, count - sent);
            if (result > 0) {
                sent += static_cast<std::size_t>(result);
                continue;
            }
            const int errorNumber = result == 0 ? EAGAIN : errno;
            if (errorNumber == EINTR) continue;
            if (errorNumber != EAGAIN) {
                return Fail(error, kRS232IoError,
                            name_ + ": write failed: " + SystemText(errorNumber));
            }
            const int wait = PollMilliseconds(deadline);
            if (wait == 0) {
                return Fail(error, kRS232WriteTimeout,
                            name_ + ": write timed out after " + std::to_string(sent) + " of " +
                                std::to_string(count) + " bytes");
            }
            pollfd request{descriptor_, POLLOUT, 0};
            ::poll(&request, 1, wait);
        }
        return static_cast<int>(sent);
    }

    int Flush(bool input, Error& error) override {
        if (::tcflush(descriptor_, input ? TCIFLUSH : TCOFLUSH) != 0) {
            return Fail(error, kRS232IoError, name_ + ": flush failed: " + SystemText(errno));
        }
        return 0;
    }

    int Close(Error& error) override {
        const int result = ::close(descriptor_);
        const int errorNumber = errno;
        descriptor_ = -1;
        if (result != 0) {
            return Fail(error, kRS232IoError, name_ + ": close failed: " + SystemText(errorNumber));
        }
        return 0;
    }

private:
    int descriptor_;
    std::string name_;
};

std::unique_ptr<Link> OpenWithTermios(const std::string& path, const LineSettings& settings,
                                      const std::string& name, Error& error) {
    speed_t speed{};
    if (!BaudConstant(settings.baudRate, speed)) {
        Fail(error, kRS232BadParameter,
             name + ": baud rate " + std::to_string(settings.baudRate) + " is not supported");
        return nullptr;
    }
    const int descriptor = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        Fail(error, kRS232CannotOpenPort, name + ": cannot open: " + SystemText(errno));
        return nullptr;
    }
    auto link = std::make_unique<TermiosLink>(descriptor, name);
    termios attributes{};
    if (::tcgetattr(descriptor, &attributes) != 0) {
        Fail(error, kRS232CannotOpenPort, name + ": not a terminal: " + SystemText(errno));
        return nullptr;
    }
    ::cfmakeraw(&attributes);
    const std::optional<unsigned> controlFlags =
        cvi::rs232::TermiosControlFlags(attributes.c_cflag, settings);
    if (!controlFlags) {
        Fail(error, kRS232BadParameter, BadLineSettings(name, settings));
        return nullptr;  // the link's destructor closes the device, left as it was
    }
    attributes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    attributes.c_cflag = *controlFlags;
    attributes.c_cc[VMIN] = 1;
    attributes.c_cc[VTIME] = 0;
    ::cfsetispeed(&attributes, speed);
    ::cfsetospeed(&attributes, speed);
    if (::tcsetattr(descriptor, TCSANOW, &attributes) != 0) {
        Fail(error, kRS232CannotOpenPort, name + ": cannot configure: " + SystemText(errno));
        return nullptr;
    }
    return link;
}

// ---- the port table -------------------------------------------------------------

struct ComPort {
    explicit ComPort(const LineSettings& lineSettings) : settings(lineSettings) {}
    const LineSettings settings;  // as the port was opened with
    std::mutex mutex;             // serialises the I/O of this port
    std::unique_ptr<Link> link;   // guarded by mutex; null once closed
};

struct PortSlot {
    std::shared_ptr<ComPort> open;            // guarded by PortTable::mutex
    double timeout = kDefaultTimeoutSeconds;  // guarded by PortTable::mutex
    Error lastError;                          // guarded by PortTable::mutex
};

struct PortTable {
    std::mutex mutex;
    std::array<PortSlot, cvi::rs232::kLastPort + 1> slots;  // by port number; 0 unused
};

PortTable& Table() {
    static PortTable table;
    return table;
}

bool ValidPort(int port) { return port >= cvi::rs232::kFirstPort && port <= cvi::rs232::kLastPort; }

std::string PortName(int port) { return "COM" + std::to_string(port); }

// Keeps `error` as the port's last and gives its code. Never called with the
// table's lock held (a port's lock may be held: port before table).
int Record(int port, const Error& error) {
    PortTable& table = Table();
    std::lock_guard lock(table.mutex);
    table.slots[port].lastError = error;
    return error.code;
}

int NotOpen(int port) { return Record(port, {kRS232PortNotOpen, PortName(port) + " is not open"}); }

// The open port and its time-out, or null when the port is not open.
std::shared_ptr<ComPort> Find(int port, double* timeout = nullptr) {
    PortTable& table = Table();
    std::lock_guard lock(table.mutex);
    const PortSlot& slot = table.slots[port];
    if (timeout != nullptr) *timeout = slot.timeout * timeoutScale.load();
    return slot.open;
}

std::shared_ptr<ComPort> Take(int port) {
    PortTable& table = Table();
    std::lock_guard lock(table.mutex);
    return std::exchange(table.slots[port].open, nullptr);
}

// Closes a port taken out of the table, once the I/O in progress on it is over.
int CloseTaken(int port, const std::shared_ptr<ComPort>& com) {
    std::lock_guard lock(com->mutex);
    if (!com->link) return NotOpen(port);
    Error error;
    const int result = com->link->Close(error);
    com->link.reset();
    return result < 0 ? Record(port, error) : 0;
}

// Runs `operation` on the port's link under the port's lock; records a failure.
template <typename Operation>
int WithLink(int port, const std::shared_ptr<ComPort>& com, Operation operation) {
    std::lock_guard lock(com->mutex);
    if (!com->link) return NotOpen(port);
    Error error;
    const int result = operation(*com->link, error);
    return result < 0 ? Record(port, error) : result;
}

// A read or write of `count` bytes within the port's time-out; `what` names the
// buffer in the error.
template <typename Operation>
int Transfer(int port, const void* buffer, std::size_t count, const char* what,
             Operation operation) {
    if (!ValidPort(port)) return kRS232InvalidPortNumber;
    double timeout = 0;
    const auto com = Find(port, &timeout);
    if (!com) return NotOpen(port);
    if (count == 0) return 0;
    if (buffer == nullptr || count > INT_MAX) {
        return Record(port, {kRS232BadParameter, PortName(port) + ": bad " + what + " buffer"});
    }
    return WithLink(port, com,
                    [&](Link& link, Error& error) { return operation(link, timeout, error); });
}

// Empties the port's input queue (`input`) or its output queue.
int FlushQueue(int port, bool input) {
    if (!ValidPort(port)) return kRS232InvalidPortNumber;
    const auto com = Find(port);
    if (!com) return NotOpen(port);
    return WithLink(port, com,
                    [input](Link& link, Error& error) { return link.Flush(input, error); });
}

bool ParseComNumber(const char* name, long& number) {
    if (std::strncmp(name, "COM", 3) != 0 || name[3] == '\0') return false;
    number = 0;
    for (const char* digit = name + 3; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9' || number > 100000) return false;
        number = number * 10 + (*digit - '0');
    }
    return number >= 1;
}

}  // namespace

namespace cvi::rs232 {

std::string DevicePath(int port, const char* deviceName) {
    const std::string name = deviceName == nullptr || deviceName[0] == '\0'
                                 ? "COM" + std::to_string(port)
                                 : std::string(deviceName);
    long number = 0;
    if (!ParseComNumber(name.c_str(), number)) return name;
    const char* mapped = std::getenv(("FW_" + name).c_str());
    if (mapped != nullptr && mapped[0] != '\0') return mapped;
    return "/dev/ttyS" + std::to_string(number - 1);
}

Error LastError(int port) {
    if (!ValidPort(port)) {
        return {kRS232InvalidPortNumber, "port " + std::to_string(port) + " is not in the range " +
                                             std::to_string(kFirstPort) + " to " +
                                             std::to_string(kLastPort)};
    }
    PortTable& table = Table();
    std::lock_guard lock(table.mutex);
    return table.slots[port].lastError;
}

std::optional<LineSettings> PortSettings(int port) {
    if (!ValidPort(port)) return std::nullopt;
    const auto com = Find(port);
    if (!com) return std::nullopt;
    return com->settings;
}

// The seam gives the control flags as unsigned, which they are on Linux.
static_assert(std::is_same_v<tcflag_t, unsigned>);

std::optional<unsigned> TermiosControlFlags(unsigned current, const LineSettings& settings) {
    static constexpr std::pair<int, tcflag_t> kSize[] = {{5, CS5}, {6, CS6}, {7, CS7}, {8, CS8}};
    static constexpr std::pair<int, tcflag_t> kParity[] = {{0, 0},
                                                           {1, PARENB | PARODD},
                                                           {2, PARENB},
                                                           {3, PARENB | PARODD | CMSPAR},
                                                           {4, PARENB | CMSPAR}};
    static constexpr std::pair<int, tcflag_t> kStopBits[] = {{1, 0}, {2, CSTOPB}};
    const std::optional<tcflag_t> size = Lookup(kSize, settings.dataBits);
    const std::optional<tcflag_t> parity = Lookup(kParity, settings.parity);
    const std::optional<tcflag_t> stopBits = Lookup(kStopBits, settings.stopBits);
    if (!size || !parity || !stopBits) return std::nullopt;
    const tcflag_t kept =
        current & ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    return kept | CLOCAL | CREAD | *size | *parity | *stopBits;
}

std::optional<LibraryConfig> LibrarySettings(const LineSettings& settings) {
    static constexpr std::pair<int, sp_parity> kParity[] = {{0, SP_PARITY_NONE},
                                                            {1, SP_PARITY_ODD},
                                                            {2, SP_PARITY_EVEN},
                                                            {3, SP_PARITY_MARK},
                                                            {4, SP_PARITY_SPACE}};
    const std::optional<sp_parity> parity = Lookup(kParity, settings.parity);
    if (!parity || settings.baudRate < 1 || settings.baudRate > INT_MAX || settings.dataBits < 5 ||
        settings.dataBits > 8 || (settings.stopBits != 1 && settings.stopBits != 2)) {
        return std::nullopt;
    }
    return LibraryConfig{.baudRate = static_cast<int>(settings.baudRate),
                         .bits = settings.dataBits,
                         .parity = *parity,
                         .stopBits = settings.stopBits,
                         .flowControl = SP_FLOWCONTROL_NONE};
}

std::optional<double> TimeoutSeconds(int port) {
    if (!ValidPort(port)) return std::nullopt;
    PortTable& table = Table();
    std::lock_guard lock(table.mutex);
    const PortSlot& slot = table.slots[port];
    if (!slot.open) return std::nullopt;
    return slot.timeout;
}

void SetTimeoutScale(double factor) {
    if (factor > 0 && std::isfinite(factor)) timeoutScale.store(factor);
}

}  // namespace cvi::rs232

int OpenComConfig(int port, const char* deviceName, long baudRate, int parity, int dataBits,
                  int stopBits, int inputQueueSize, int outputQueueSize) {
    // The system keeps the queues; their sizes are accepted and kept, not used.
    if (!ValidPort(port)) return kRS232InvalidPortNumber;
    const std::string path = cvi::rs232::DevicePath(port, deviceName);
    const std::string name = PortName(port) + " (" + path + ")";
    const LineSettings settings{.baudRate = baudRate,
                                .parity = parity,
                                .dataBits = dataBits,
                                .stopBits = stopBits,
                                .inputQueueSize = inputQueueSize,
                                .outputQueueSize = outputQueueSize};
    // Refused here, before an open port is closed, so that it stays open. What
    // the library can be configured with is what a port accepts.
    if (!cvi::rs232::LibrarySettings(settings)) {
        return Record(port, {kRS232BadParameter, BadLineSettings(name, settings)});
    }

    // Opening an open port opens it afresh with the new settings.
    if (auto previous = Take(port)) CloseTaken(port, previous);

    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return Record(port, {kRS232CannotOpenPort, name + ": cannot open: " + SystemText(errno)});
    }
    Error error;
    std::unique_ptr<Link> link = IsPseudoTerminal(info)
                                     ? OpenWithTermios(path, settings, name, error)
                                     : OpenWithLibrary(path, settings, name, error);
    if (!link) return Record(port, error);

    auto com = std::make_shared<ComPort>(settings);
    com->link = std::move(link);
    std::shared_ptr<ComPort> displaced;
    {
        PortTable& table = Table();
        std::lock_guard lock(table.mutex);
        PortSlot& slot = table.slots[port];
        displaced = std::exchange(slot.open, com);
        slot.timeout = kDefaultTimeoutSeconds;
        slot.lastError = {};
    }
    // Another thread opened the same port meanwhile: the later open wins.
    if (displaced) CloseTaken(port, displaced);
    return 0;
}

int CloseCom(int port) {
    if (!ValidPort(port)) return kRS232InvalidPortNumber;
    const auto com = Take(port);
    if (!com) return NotOpen(port);
    return CloseTaken(port, com);
}

int ComRd(int port, char* buffer, std::size_t count) {
    return Transfer(port, buffer, count, "read", [&](Link& link, double timeout, Error& error) {
        return link.Read(buffer, count, timeout, error);
    });
}

int ComWrt(int port, const char* buffer, std::size_t count) {
    return Transfer(port, buffer, count, "write", [&](Link& link, double timeout, Error& error) {
        return link.Write(buffer, count, timeout, error);
    });
}

int FlushInQ(int port) { return FlushQueue(port, true); }

int FlushOutQ(int port) { return FlushQueue(port, false); }

int SetComTime(int port, double seconds) {
    if (!ValidPort(port)) return kRS232InvalidPortNumber;
    if (!(seconds >= 0) || !std::isfinite(seconds)) {
        return Record(port, {kRS232BadParameter,
                             PortName(port) + ": bad time-out " + std::to_string(seconds)});
    }
    PortTable& table = Table();
    std::lock_guard lock(table.mutex);
    PortSlot& slot = table.slots[port];
    if (!slot.open) {
        slot.lastError = {kRS232PortNotOpen, PortName(port) + " is not open"};
        return kRS232PortNotOpen;
    }
    slot.timeout = seconds;
    return 0;
}
