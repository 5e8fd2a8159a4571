// A pseudo-terminal pair standing in for a serial cable: the engine opens the
// slave side as a COM port, the test plays the instrument on the master side.
#pragma once

#include <string>

namespace fwtest {

class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // The device the engine opens (/dev/pts/N).
    const std::string& SlavePath() const { return slavePath_; }

    // Puts bytes into the port's input and returns once the port can read them all,
    // so that a read started afterwards finds them without racing the kernel.
    void Send(const std::string& bytes);
    // Bytes the port has written, waiting up to `seconds` for at least `atLeast`.
    std::string Receive(std::size_t atLeast, double seconds = 2.0);
    // One line the port has written, line feed included; "" when none came in time.
    std::string ReceiveLine(double seconds = 2.0);
    // Bytes waiting in the port's input queue.
    int PendingInput() const;
    // The line settings the port put on the terminal.
    bool LineSettings(unsigned& controlFlags, unsigned& speed) const;
    // The instrument goes away: the master side closes.
    void HangUp();

private:
    // Reads what the port wrote into unread_, waiting up to `seconds` for it.
    bool ReadMore(double seconds);

    int master_ = -1;
    int keeper_ = -1;  // a slave descriptor of our own: keeps the line up, shows its queue
    std::string slavePath_;
    std::string unread_;  // received past the last line handed out
};

}  // namespace fwtest
