// The serial link to the frequency counter, against a fake counter on the other
// end of a pseudo-terminal.
#include "PortCtrl.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "Main.h"
#include "Panels.h"
#include "harness.h"
#include "pseudo_terminal.h"
#include "rs232_backend.h"

namespace {

using Texts = std::vector<std::string>;

// Drives the program's serial-port routines through port 3, which the FW_COM3 variable maps to the
// slave end of a pseudo-terminal. FakeCounter answers on the master end. MeasuringClock replaces
// the program's clock, so every wait is recorded, and a 0.2 s wait makes the counter read the
// query and answer before that wait ends. Each test then reads back the info and error log boxes,
// split into entries by their stamps, and compares the texts, the bytes left on the line and the
// recorded waits. PortCtrlTest restores the environment variable, clock, time-out scale and
// SP3386_port after each test, because all of them are process-wide.
constexpr int kPort = 3;
// The only line the fake counter answers; MeasureFrequency must send exactly these bytes on each
// try.
const std::string kQuery = ":MEAS?\n";
// The expected error-log text for code -99; its line feeds make the entry span five lines of the
// log box, which Rs232ErrorTexts checks.
const std::string kTimeoutText =
    "Timeout error.\n\nEither increase timeout value,\n       check COM Port setting, or\n"
    "       check device.";
const std::string kNotOpenText = "No port is open.\nCheck COM Port setting in Configure.";
const std::string kInvalidPortText = "Invalid port number (must be in the range 1 to 8).";

// The counter on the far end: it answers each ":MEAS?\n" with the next prepared
// reply (the last one again once they run out), and nothing else.
class FakeCounter {
public:
    // Holds a reference, so the pseudo-terminal must outlive the counter; PortCtrlTest declares
    // line_ before counter_ for this reason.
    explicit FakeCounter(fwtest::PseudoTerminal& line) : line_(line) {}

    // Replaces the list but keeps answered_, so the count of earlier answers carries over into the
    // new list.
    void Replies(Texts replies) { replies_ = std::move(replies); }
    // From then on a well-formed query hangs up the line instead of being answered, which makes
    // the program's following read fail.
    void HangUpOnQuery() { hangUp_ = true; }

    // Takes the query the program wrote and measures; the reply is waiting in the
    // port's input before the program's wait is over, as a real counter's would.
    void Measure() {
        // Reads the line the program wrote; the call comes from inside the program's 0.2 s wait,
        // which follows the write.
        const std::string query = line_.ReceiveLine();
        // Every line is recorded, a wrong one too, so a test can compare the exact queries.
        queries_.push_back(query);
        if (query != kQuery) return;
        if (hangUp_) {
            line_.HangUp();
            return;
        }
        // With no replies prepared, nothing is sent back.
        if (replies_.empty()) return;
        // The index clamps to the last reply. With {"", A, B}, the first query gets no answer, the
        // second gets A, and the third and all later ones get B. answered_ advances for the empty
        // reply too.
        const std::string& reply = replies_[std::min(answered_++, replies_.size() - 1)];
        // An empty reply sends nothing, so the program's read finds the input queue empty.
        if (!reply.empty()) line_.Send(reply);
    }

    const Texts& Queries() const { return queries_; }
    // Bytes waiting in the program's input queue on the pseudo-terminal.
    int PendingInput() const { return line_.PendingInput(); }

private:
    fwtest::PseudoTerminal& line_;
    Texts replies_;
    std::size_t answered_ = 0;
    bool hangUp_ = false;
    Texts queries_;
};

// The harness's virtual clock, noting each wait; the counter measures during the
// program's 0.2 s wait after a query.
class MeasuringClock : public cvi::Clock {
public:
    // Forwards time and sleeping to the harness's virtual clock, so the program's waits still
    // advance that clock.
    MeasuringClock(cvi::VirtualClock& base, FakeCounter& counter)
        : base_(base), counter_(counter) {}
    cvi::CivilTime Now() override { return base_.Now(); }
    double MonotonicSeconds() override { return base_.MonotonicSeconds(); }
    void Sleep(double seconds) override {
        waits_.push_back(seconds);
        // Taken before Measure, so the count shows what the program's last read left behind, not
        // the counter's new reply.
        pendingAtWaits_.push_back(counter_.PendingInput());
        // Only a wait of 0.2 s, to within 1e-9, makes the counter answer; the 0.5 s wait after
        // each read does not.
        if (std::abs(seconds - 0.2) < 1e-9) counter_.Measure();
        base_.Sleep(seconds);
    }
    const std::vector<double>& Waits() const { return waits_; }
    // Bytes waiting in the port's input when each wait began.
    const std::vector<int>& PendingAtWaits() const { return pendingAtWaits_; }

private:
    cvi::VirtualClock& base_;
    FakeCounter& counter_;
    std::vector<double> waits_;
    std::vector<int> pendingAtWaits_;
};

// The texts handed to LogInfo / LogError, from a log box: each entry starts with
// its stamp, and a text with line feeds continues on the lines that follow.
Texts Entries(int control, const std::regex& stamp) {
    Texts entries;
    for (const std::string& line : fwtest::Lines(mainpanel, control)) {
        std::smatch match;
        // match_continuous anchors the stamp at the start of the line, so stamp-like text inside a
        // message does not start a new entry.
        if (std::regex_search(line, match, stamp, std::regex_constants::match_continuous)) {
            entries.push_back(line.substr(match.length()));
        } else if (!entries.empty()) {
            entries.back() += "\n" + line;
        } else {
            // A line before any stamp is kept with a marker, so a stray line shows up in the
            // comparison instead of being dropped.
            entries.push_back("<unstamped>" + line);
        }
    }
    return entries;
}

Texts InfoEntries() {
    // Info entries begin with a date, a time and one space; error entries begin with a time, two
    // spaces and three dashes.
    static const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )");
    return Entries(MAIN_INFO_LOG, stamp);
}

Texts ErrorEntries() {
    static const std::regex stamp(R"(\d\d:\d\d:\d\d  ---)");
    return Entries(MAIN_ERROR_LOG, stamp);
}

class PortCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the panel loads, since LoadMainPanel takes it.
        App_ver = kEditionAppVer;
        mainpanel = harness_.LoadMainPanel(App_ver);
        ASSERT_GT(mainpanel, 0);
        // The measuring clock is the program's clock for the whole test; TearDown puts the harness
        // clock back.
        clock_ = std::make_shared<MeasuringClock>(harness_.clock(), counter_);
        cvi::SetClock(clock_);
        // Makes COM3, port 3, open the pseudo-terminal's slave end; the overwrite flag 1 replaces
        // any value an earlier case left.
        setenv("FW_COM3", line_.SlavePath().c_str(), 1);
        // The port's time-outs are real time: 0.5 s becomes 10 ms.
        cvi::rs232::SetTimeoutScale(0.02);
    }
    void TearDown() override {
        // Closes port 3 while FW_COM3 and the scale still hold; the result is not checked, so
        // tests that never opened the port also pass.
        CloseCom(kPort);
        unsetenv("FW_COM3");
        cvi::rs232::SetTimeoutScale(1.0);
        // The empty deleter keeps the shared_ptr from deleting the clock that the harness owns.
        cvi::SetClock(std::shared_ptr<cvi::Clock>(&harness_.clock(), [](cvi::Clock*) {}));
        // SP3386_port is a global; resetting it makes TheCounterPortIsZeroUntilSet hold whatever
        // ran before it.
        SP3386_port = 0;
    }
    void ClearLogs() {
        // Empties both log boxes, so each case compares only its own entries.
        ResetTextBox(mainpanel, MAIN_INFO_LOG, "");
        ResetTextBox(mainpanel, MAIN_ERROR_LOG, "");
    }

    fwtest::Harness harness_;
    // line_ comes before counter_, and counter_ before clock_, because each is built with a
    // reference to the one before it and members initialise in declaration order.
    fwtest::PseudoTerminal line_;
    FakeCounter counter_{line_};
    std::shared_ptr<MeasuringClock> clock_;
};

TEST_F(PortCtrlTest, Rs232ErrorTexts) {
    // Codes -99, -3 and -2 have their own texts, other negative codes print the number, and 0 and
    // positive codes log nothing. INT_MIN is written as -2147483647 - 1 because 2147483648 does
    // not fit in an int.
    const std::pair<int, Texts> cases[] = {
        {-99, {kTimeoutText}},
        {-3, {kNotOpenText}},
        {-2, {kInvalidPortText}},
        {-1, {"RS232 error number =-1"}},
        {-6, {"RS232 error number =-6"}},
        {-2147483647 - 1, {"RS232 error number =-2147483648"}},
        {0, {}},
        {1, {}},
        {512, {}},
    };
    for (const auto& [code, expected] : cases) {
        ClearLogs();
        DisplayRS232Error(code);
        EXPECT_EQ(ErrorEntries(), expected) << code;
        EXPECT_TRUE(InfoEntries().empty()) << code;
    }
    // A text with line feeds spans several lines of the error log.
    ClearLogs();
    DisplayRS232Error(-99);
    const Texts lines = fwtest::Lines(mainpanel, MAIN_ERROR_LOG);
    // Five lines: the first text line, an empty line, then three more lines, the last two indented
    // by seven spaces.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[4], "       check device.");
    // The errors go to the log only; no popup is raised.
    EXPECT_TRUE(harness_.view().Popups().empty());
}

TEST_F(PortCtrlTest, OpenPortAndClosePort) {
    // Open at the baud rate, 8 data bits, no parity, 1 stop bit.
    EXPECT_EQ(OpenPort(kPort, 19200), 0);
    unsigned flags = 0, speed = 0;
    // Reads back the termios settings the open left on the pseudo-terminal; B19200 is the speed
    // constant, and a clear CSTOPB means one stop bit.
    ASSERT_TRUE(line_.LineSettings(flags, speed));
    EXPECT_EQ(speed, static_cast<unsigned>(B19200));
    EXPECT_EQ(flags & CSTOPB, 0u);
    // One byte written shows that port 3 reached the device FW_COM3 names.
    EXPECT_EQ(ComWrt(kPort, "x", 1), 1);  // the device named "COM3"
    EXPECT_EQ(ClosePort(kPort), 0);
    EXPECT_TRUE(ErrorEntries().empty());

    struct Case {
        const char* what;
        int port;
        const char* device;  // FW_COM3, or null for the pseudo-terminal
        int baudRate;
        Texts errors;
    };
    // Each failure returns 1 and logs one line: ports outside 1 to 8 get the range text, while a
    // missing device and an unsupported baud rate log the library's codes -4 and -5 as numbers.
    const Case failures[] = {
        {"port 9", 9, nullptr, 9600, {kInvalidPortText}},
        {"port 0", 0, nullptr, 9600, {kInvalidPortText}},
        {"no device", kPort, "/dev/no-such-counter", 9600, {"RS232 error number =-4"}},
        {"a baud rate the line lacks", kPort, nullptr, 12345, {"RS232 error number =-5"}},
    };
    for (const Case& c : failures) {
        ClearLogs();
        // Set again for each case, so the missing-device path does not carry into the baud-rate
        // case.
        setenv("FW_COM3", c.device != nullptr ? c.device : line_.SlavePath().c_str(), 1);
        EXPECT_EQ(OpenPort(c.port, c.baudRate), 1) << c.what;
        EXPECT_EQ(ErrorEntries(), c.errors) << c.what;
    }

    ClearLogs();
    // Port 3 was closed above, so a second close fails with the not-open text.
    EXPECT_EQ(ClosePort(kPort), 1);
    EXPECT_EQ(ErrorEntries(), Texts{kNotOpenText});
    EXPECT_TRUE(InfoEntries().empty());
    EXPECT_TRUE(harness_.view().Popups().empty());
}

// The pseudo-terminal forces 8 bits without parity, so the settings are taken
// from what the engine's port was asked to open with.
TEST_F(PortCtrlTest, OpenPortOpensEightBitsNoParityOneStopBitAndQueuesOf512) {
    for (const int baudRate : {9600, 19200, 115200}) {
        SCOPED_TRACE(baudRate);
        ASSERT_EQ(OpenPort(kPort, baudRate), 0);
        // Gives the parameters the engine's port was opened with, which the pseudo-terminal's own
        // settings would not show.
        const auto settings = cvi::rs232::PortSettings(kPort);
        ASSERT_TRUE(settings.has_value());
        EXPECT_EQ(settings->baudRate, baudRate);
        EXPECT_EQ(settings->parity, 0);
        EXPECT_EQ(settings->dataBits, 8);
        EXPECT_EQ(settings->stopBits, 1);
        EXPECT_EQ(settings->inputQueueSize, 512);
        EXPECT_EQ(settings->outputQueueSize, 512);
        // Closing each time lets the next baud rate open port 3 afresh.
        ASSERT_EQ(ClosePort(kPort), 0);
    }
    EXPECT_TRUE(ErrorEntries().empty());
}

TEST_F(PortCtrlTest, FlushComdEmptiesTheInputQueue) {
    ASSERT_EQ(OpenPort(kPort, 9600), 0);
    // Bytes sent from the counter's end wait in the port's input queue until FlushComd empties it.
    line_.Send("stale reply\n");
    FlushComd(kPort);
    EXPECT_EQ(line_.PendingInput(), 0);
    // Port 4 was never opened, and FlushComd still logs nothing.
    FlushComd(kPort + 1);  // not open: the results are not examined
    EXPECT_TRUE(ErrorEntries().empty());
}

TEST_F(PortCtrlTest, PortTraceWriteSendsTheCommandAsGivenAndTracesIt) {
    ASSERT_EQ(OpenPort(kPort, 9600), 0);
    // A 312-byte command: ":SENS:FREQ:" is 11 bytes, then 300 'A's and a line feed; it must arrive
    // and be traced whole.
    const std::string longCommand = ":SENS:FREQ:" + std::string(300, 'A') + "\n";
    struct Case {
        std::string command;
        int trace;
        Texts traces;
    };
    // Only trace 1 writes a trace line; 0 and 2 both stay silent.
    const Case cases[] = {
        {kQuery, 1, {"SP8836 Write >> :MEAS?\n"}},
        {"*IDN?", 1, {"SP8836 Write >> *IDN?"}},
        {longCommand, 1, {"SP8836 Write >> " + longCommand}},
        {kQuery, 0, {}},
        {kQuery, 2, {}},
    };
    for (const Case& c : cases) {
        ClearLogs();
        // Stale input placed before every write must be gone afterwards, which shows the write
        // empties the input queue first.
        line_.Send("left over from before");
        EXPECT_EQ(PortTraceWrite(kPort, c.command.c_str(), c.trace), 0);
        EXPECT_EQ(line_.PendingInput(), 0) << "the input queue is emptied first";
        EXPECT_EQ(line_.Receive(c.command.size()), c.command);
        EXPECT_EQ(InfoEntries(), c.traces) << c.command << " " << c.trace;
        EXPECT_TRUE(ErrorEntries().empty());
    }
    // Writing never waits on the clock; the 0.2 s wait comes from MeasureFrequency.
    EXPECT_TRUE(clock_->Waits().empty());
}

TEST_F(PortCtrlTest, PortTraceWriteFailures) {
    // Not open: traced all the same, then the error.
    EXPECT_EQ(PortTraceWrite(kPort, kQuery.c_str(), 1), 1);
    EXPECT_EQ(InfoEntries(), Texts{"SP8836 Write >> :MEAS?\n"});
    EXPECT_EQ(ErrorEntries(), Texts{kNotOpenText});

    // A command the counter never takes in fills the line until the write times out.
    ClearLogs();
    ASSERT_EQ(OpenPort(kPort, 9600), 0);
    // 1 MiB that nobody reads on the far end: the write stalls once the pseudo-terminal's buffer
    // is full and gives up at the port's time-out, shortened by the scale set in SetUp.
    const std::string flood(1 << 20, 'x');
    EXPECT_EQ(PortTraceWrite(kPort, flood.c_str(), 0), 1);
    EXPECT_EQ(ErrorEntries(), Texts{kTimeoutText});
    EXPECT_TRUE(InfoEntries().empty());
}

TEST_F(PortCtrlTest, PortTraceReadHandsOverTheReplyAndTracesIt) {
    ASSERT_EQ(OpenPort(kPort, 9600), 0);
    // 200 bytes, 127 'a's then 73 'b's: a read hands over only the first 127 and leaves the 73
    // 'b's in the queue.
    const std::string longReply = std::string(127, 'a') + std::string(73, 'b');
    struct Case {
        std::string sent;
        int trace;
        std::string reply;
        Texts traces;
        int leftInQueue;
    };
    // A 3 s time-out is set beforehand, yet after each read the port's time-out is 0.5 s, so the
    // read sets its own.
    ASSERT_EQ(SetComTime(kPort, 3.0), 0);
    // In the five-byte case of "24", NUL, "41", all five bytes leave the queue, but the caller's
    // text ends at the NUL, so both it and its trace read 24.
    const Case cases[] = {
        {"2441.00000MHz\n", 1, "2441.00000MHz\n", {"SP8836 Read >> 2441.00000MHz\n"}, 0},
        {"", 1, "", {"SP8836 Read >> "}, 0},
        {longReply,
         1,
         longReply.substr(0, 127),
         {"SP8836 Read >> " + longReply.substr(0, 127)},
         73},
        {std::string("24\0"
                     "41",
                     5),
         1,
         "24",
         {"SP8836 Read >> 24"},
         0},
        {"2441.00000MHz\n", 0, "2441.00000MHz\n", {}, 0},
        {"2441.00000MHz\n", 2, "2441.00000MHz\n", {}, 0},
    };
    for (const Case& c : cases) {
        ClearLogs();
        // Each case starts from an empty input queue.
        FlushInQ(kPort);
        line_.Send(c.sent);
        // Only the waits recorded during this case are compared.
        const auto waitsBefore = clock_->Waits().size();
        char reply[200];
        // Filling the buffer with 'x' makes a missing terminator show as trailing x's in the
        // comparison.
        std::memset(reply, 'x', sizeof reply);
        EXPECT_EQ(PortTraceRead(kPort, reply, c.trace), 0);
        EXPECT_EQ(std::string(reply), c.reply);
        EXPECT_EQ(InfoEntries(), c.traces);
        EXPECT_EQ(line_.PendingInput(), c.leftInQueue);
        EXPECT_TRUE(ErrorEntries().empty());
        const std::vector<double> waits(clock_->Waits().begin() + waitsBefore,
                                        clock_->Waits().end());
        ASSERT_EQ(waits, std::vector<double>{0.5}) << "one wait, after the read";
        // The queue count taken when the wait began already equals what is left after the read, so
        // the read happened before the 0.5 s wait.
        EXPECT_EQ(clock_->PendingAtWaits().back(), c.leftInQueue) << "the read came first";
        EXPECT_EQ(cvi::rs232::TimeoutSeconds(kPort), 0.5) << "and stays with the port";
    }
}

TEST_F(PortCtrlTest, PortTraceReadFailures) {
    // Not open: the caller gets an empty text, the trace and the wait come all the
    // same, then the error.
    char reply[128];
    std::memset(reply, 'x', sizeof reply);
    EXPECT_EQ(PortTraceRead(kPort, reply, 1), 1);
    EXPECT_EQ(std::string(reply), "");
    EXPECT_EQ(InfoEntries(), Texts{"SP8836 Read >> "});
    EXPECT_EQ(ErrorEntries(), Texts{kNotOpenText});
    // The single 0.5 s wait; a failing read does not skip it.
    EXPECT_EQ(clock_->Waits(), std::vector<double>{0.5});

    // The counter goes away.
    ClearLogs();
    ASSERT_EQ(OpenPort(kPort, 9600), 0);
    // Hanging up the far end after the open makes the read fail with code -6.
    line_.HangUp();
    EXPECT_EQ(PortTraceRead(kPort, reply, 1), 1);
    EXPECT_EQ(std::string(reply), "");
    EXPECT_EQ(ErrorEntries(), Texts{"RS232 error number =-6"});
}

// One MeasureFrequency row: the counter's replies in order, the expected result and frequency, and
// the number of queries the call should make.
struct Measurement {
    const char* name;
    Texts replies;
    int result;
    double frequency;
    int tries;
};

class MeasureFrequencyTest : public PortCtrlTest,
                             public ::testing::WithParamInterface<Measurement> {};

TEST_P(MeasureFrequencyTest, QueriesUntilAReplyIsAccepted) {
    const Measurement& m = GetParam();
    ASSERT_EQ(OpenPort(kPort, 9600), 0);
    // MeasureFrequency reads the port from this global, not from a parameter.
    SP3386_port = kPort;
    counter_.Replies(m.replies);

    // 123.0 is a marker; every row expects it to be overwritten, with 0.0 when no reply is
    // accepted.
    double frequency = 123.0;
    EXPECT_EQ(MeasureFrequency(&frequency), m.result);
    EXPECT_DOUBLE_EQ(frequency, m.frequency);

    EXPECT_EQ(counter_.Queries(), Texts(m.tries, kQuery));
    Texts traces;
    std::vector<double> waits;
    // Each try writes the query and reads a reply, tracing both, with a 0.2 s wait between the
    // write and the read and a 0.5 s wait after the read; the read trace shows at most 127 bytes.
    for (int i = 0; i < m.tries; ++i) {
        // The same clamping as FakeCounter: tries past the end of the list repeat its last reply.
        const std::string& reply = m.replies[std::min<std::size_t>(i, m.replies.size() - 1)];
        traces.push_back("SP8836 Write >> :MEAS?\n");
        traces.push_back("SP8836 Read >> " + reply.substr(0, 127));
        waits.insert(waits.end(), {0.2, 0.5});
    }
    EXPECT_EQ(InfoEntries(), traces);
    EXPECT_EQ(clock_->Waits(), waits);
    EXPECT_TRUE(ErrorEntries().empty());
}

// 200 bytes with an acceptable reading in the first 14, so the 127-byte read still sees that
// reading.
const std::string kOverlong = "2441.00000MHz\n" + std::string(186, '#');

// In these rows, accepted replies start with 244, have '.' at index 4 and the line feed at index
// 13, and the number is what strtod reads from the start, so 244x.abcdefgz gives 244. SixDecimals
// and CarriageReturnLineFeed move the line feed to index 14 and fail. Each rejection runs five
// tries and leaves 0.0. AfterAnOverlongReply passes only because the 73 unread bytes are emptied
// before the next query.
INSTANTIATE_TEST_SUITE_P(
    Replies, MeasureFrequencyTest,
    ::testing::Values(
        Measurement{"Accepted", {"2441.00000MHz\n"}, 1, 2441.0, 1},
        Measurement{"Fraction", {"2440.12345MHz\n"}, 1, 2440.12345, 1},
        Measurement{"UnexaminedCharacters", {"244x.abcdefgz\n"}, 1, 244.0, 1},
        Measurement{"SevenDecimalsEndingInZ", {"2449.9999999z\n"}, 1, 2449.9999999, 1},
        Measurement{"Exponent", {"2441.0e+00MHz\nrest"}, 1, 2441.0, 1},
        // Out of range: what strtod gives, still a reading.
        Measurement{"ExponentOverflow", {"2441.e999 MHz\n"}, 1, HUGE_VAL, 1},
        Measurement{"ExponentUnderflow", {"2440.e-99999z\n"}, 1, 0.0, 1},
        Measurement{"TextAfterTheLineFeed", {"2441.50000MHz\nOK\n"}, 1, 2441.5, 1},
        Measurement{"Overlong", {kOverlong}, 1, 2441.0, 1},
        Measurement{
            "AcceptedOnTheThirdTry", {"", "2450.00000MHz\n", "2441.25000MHz\n"}, 1, 2441.25, 3},
        // The rest of an overlong reply is emptied before the next query.
        Measurement{
            "AfterAnOverlongReply", {std::string(200, '#'), "2441.75000MHz\n"}, 1, 2441.75, 2},
        Measurement{"Character0", {"1441.00000MHz\n"}, 0, 0.0, 5},
        Measurement{"Character1", {"2541.00000MHz\n"}, 0, 0.0, 5},
        Measurement{"Character2", {"2450.00000MHz\n"}, 0, 0.0, 5},
        Measurement{"Character4", {"24410.0000MHz\n"}, 0, 0.0, 5},
        Measurement{"SixDecimals", {"2441.000000MHz\n"}, 0, 0.0, 5},
        Measurement{"CarriageReturnLineFeed", {"2441.00000MHz\r\n"}, 0, 0.0, 5},
        Measurement{"NoLineFeed", {"2441.00000MHz"}, 0, 0.0, 5},
        Measurement{"Nothing", {""}, 0, 0.0, 5},
        Measurement{"OverlongRejected", {std::string(200, '#')}, 0, 0.0, 5}),
    [](const ::testing::TestParamInfo<Measurement>& info) { return info.param.name; });

// With the port closed, the write fails, so MeasureFrequency returns 0 before any wait and leaves
// the frequency untouched, unlike a rejected reply, which sets 0.0.
TEST_F(PortCtrlTest, MeasureFrequencyGivesUpAtAFailedWriteOrRead) {
    // The port is not open: one query, not sent, one error, nothing waited.
    SP3386_port = kPort;
    double frequency = 123.0;
    EXPECT_EQ(MeasureFrequency(&frequency), 0);
    EXPECT_EQ(frequency, 123.0);
    EXPECT_EQ(InfoEntries(), Texts{"SP8836 Write >> :MEAS?\n"});
    EXPECT_EQ(ErrorEntries(), Texts{kNotOpenText});
    EXPECT_TRUE(clock_->Waits().empty());

    // The counter goes away while it should measure.
    ClearLogs();
    ASSERT_EQ(OpenPort(kPort, 9600), 0);
    // The counter hangs up inside the 0.2 s wait, so the read fails and the measurement ends after
    // one try with both waits recorded.
    counter_.HangUpOnQuery();
    EXPECT_EQ(MeasureFrequency(&frequency), 0);
    EXPECT_EQ(frequency, 123.0);
    EXPECT_EQ(InfoEntries(), (Texts{"SP8836 Write >> :MEAS?\n", "SP8836 Read >> "}));
    EXPECT_EQ(ErrorEntries(), Texts{"RS232 error number =-6"});
    EXPECT_EQ(clock_->Waits(), (std::vector<double>{0.2, 0.5}));
}

TEST_F(PortCtrlTest, TheCounterPortIsZeroUntilSet) {
    // TearDown resets it to 0 after every test; port 0 then fails as out of range.
    EXPECT_EQ(SP3386_port, 0);
    double frequency = 123.0;
    EXPECT_EQ(MeasureFrequency(&frequency), 0);
    EXPECT_EQ(frequency, 123.0);
    EXPECT_EQ(ErrorEntries(), Texts{kInvalidPortText});
}

}  // namespace
