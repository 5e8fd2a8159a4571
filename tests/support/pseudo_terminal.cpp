/*
 * Opens a pseudo-terminal master and keeps a slave descriptor of its own, set raw. Send writes to
 * the master and waits until the slave's input queue holds the bytes. Receive and ReceiveLine read
 * the master into unread_ against a deadline, and HangUp closes the master.
 */
#include "pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <utility>

namespace fwtest {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Turns fractional seconds into a steady-clock deadline; After(0.5) is half a second from now.
SteadyClock::time_point After(double seconds) {
    return SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                    std::chrono::duration<double>(seconds));
}

// Clamps to 0 because poll treats a negative timeout as waiting forever.
double SecondsLeft(SteadyClock::time_point deadline) {
    const std::chrono::duration<double> left = deadline - SteadyClock::now();
    return left.count() > 0 ? left.count() : 0;
}

}  // namespace

PseudoTerminal::PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("no ptsname");
    slavePath_ = name;
    keeper_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (keeper_ < 0) throw std::runtime_error("cannot open " + slavePath_);
    // Raw from the start, so nothing is echoed back before the engine opens the port.
    termios attributes{};
    tcgetattr(keeper_, &attributes);
    cfmakeraw(&attributes);
    tcsetattr(keeper_, TCSANOW, &attributes);
}

PseudoTerminal::~PseudoTerminal() {
    if (keeper_ >= 0) close(keeper_);
    if (master_ >= 0) close(master_);
}

// Loops over partial writes, then waits up to 2 s for the queue to grow by the sent count: 3 bytes
// queued and 5 sent waits for 8. It returns silently at the deadline.
void PseudoTerminal::Send(const std::string& bytes) {
    const int before = PendingInput();
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t result = write(master_, bytes.data() + sent, bytes.size() - sent);
        if (result < 0) throw std::runtime_error("pseudo-terminal write failed");
        sent += static_cast<std::size_t>(result);
    }
    const auto deadline = After(2.0);
    while (PendingInput() < before + static_cast<int>(bytes.size()) &&
           SteadyClock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

bool PseudoTerminal::ReadMore(double seconds) {
    pollfd request{master_, POLLIN, 0};
    if (master_ < 0 || poll(&request, 1, static_cast<int>(std::ceil(seconds * 1000))) <= 0)
        return false;
    char chunk[4096];
    const ssize_t result = read(master_, chunk, sizeof chunk);
    if (result <= 0) return false;
    unread_.append(chunk, static_cast<std::size_t>(result));
    return true;
}

// Hands out everything buffered, which may be more than atLeast, or less if the deadline passes.
// It also takes any partial line ReceiveLine kept back.
std::string PseudoTerminal::Receive(std::size_t atLeast, double seconds) {
    const auto deadline = After(seconds);
    while (unread_.size() < atLeast && ReadMore(SecondsLeft(deadline))) {
    }
    return std::exchange(unread_, {});
}

// On timeout it returns "" but leaves the partial line in unread_ for the next call.
std::string PseudoTerminal::ReceiveLine(double seconds) {
    const auto deadline = After(seconds);
    std::size_t end;
    while ((end = unread_.find('\n')) == std::string::npos) {
        if (!ReadMore(SecondsLeft(deadline))) return "";
    }
    std::string line = unread_.substr(0, end + 1);
    unread_.erase(0, end + 1);
    return line;
}

// Asked on the keeper descriptor, so it counts bytes the slave side can read; if the ioctl fails,
// it reports 0.
int PseudoTerminal::PendingInput() const {
    int count = 0;
    ioctl(keeper_, FIONREAD, &count);
    return count;
}

// `speed` is the termios speed code such as B9600, not a plain baud number.
bool PseudoTerminal::LineSettings(unsigned& controlFlags, unsigned& speed) const {
    termios attributes{};
    if (tcgetattr(keeper_, &attributes) != 0) return false;
    controlFlags = attributes.c_cflag;
    speed = cfgetospeed(&attributes);
    return true;
}

// Setting -1 stops the destructor from closing it twice and makes ReadMore fail from now on; the
// keeper stays open.
void PseudoTerminal::HangUp() {
    if (master_ >= 0) close(master_);
    master_ = -1;
}

}  // namespace fwtest
