#include "PortCtrl.h"

#include <locale.h>
#include <stdlib.h>

#include <cstring>
#include <vector>

#include "Main.h"
#include "cvi.h"

int SP3386_port = 0;

namespace {

constexpr int kReplySize = 128;  // a reply is at most 127 characters and its zero
constexpr char kWritePrefix[] = "SP8836 Write >> ";
constexpr char kReadPrefix[] = "SP8836 Read >> ";

// The leading number of a reply, read as atof reads it in the C locale (out of
// range included: an infinite value or zero, still a reading). The Qt programs
// take the user's locale, where atof would stop at the '.' of a decimal-comma
// locale and lose the fraction.
double LeadingNumber(const char* reply) {
    // The C locale is built in: making it cannot fail.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return strtod_l(reply, nullptr, cLocale);
}

bool ReplyAccepted(const char* reply) {
    return reply[0] == '2' && reply[1] == '4' && reply[2] == '4' && reply[4] == '.' &&
           reply[12] == 'z' && reply[13] == '\n';
}

}  // namespace

int OpenPort(int port, int baudRate) {
    char deviceName[32];
    Fmt(deviceName, "%s<COM%i", port);
    const int result = OpenComConfig(port, deviceName, baudRate, 0, 8, 1, 512, 512);
    if (result < 0) {
        DisplayRS232Error(result);
        return 1;
    }
    return 0;
}

int ClosePort(int port) {
    const int result = CloseCom(port);
    if (result < 0) {
        DisplayRS232Error(result);
        return 1;
    }
    return 0;
}

void FlushComd(int port) {
    FlushInQ(port);
    FlushOutQ(port);
}

int PortTraceWrite(int port, const char* command, int trace) {
    FlushInQ(port);
    FlushOutQ(port);
    const std::size_t length = std::strlen(command);
    const int result = ComWrt(port, command, length);

    // Sized to the command, so a long one is traced in full.
    std::vector<char> line(sizeof kWritePrefix + length);
    FmtSized(line.data(), line.size(), "%s<SP8836 Write >> %s", command);
    if (trace == 1) LogInfo(line.data());

    if (result < 0) {
        DisplayRS232Error(result);
        return 1;
    }
    return 0;
}

int PortTraceRead(int port, char* reply, int trace) {
    char readBuffer[kReplySize];
    std::memset(readBuffer, 0, sizeof readBuffer);
    SetComTime(port, 0.5);
    const int result = ComRd(port, readBuffer, kReplySize - 1);
    readBuffer[kReplySize - 1] = '\0';
    // The caller gets the text read even when the read failed.
    std::strcpy(reply, readBuffer);

    char line[sizeof kReadPrefix + kReplySize - 1];
    Fmt(line, "%s<SP8836 Read >> %s", readBuffer);
    if (trace == 1) LogInfo(line);

    Delay(0.5);
    if (result < 0) {
        DisplayRS232Error(result);
        return 1;
    }
    return 0;
}

void DisplayRS232Error(int code) {
    char message[128];
    switch (code) {
        case -99:
            Fmt(message, "%s<%s",
                "Timeout error.\n\nEither increase timeout value,\n       check COM Port "
                "setting, or\n       check device.");
            break;
        case -3:
            Fmt(message, "%s<%s", "No port is open.\nCheck COM Port setting in Configure.");
            break;
        case -2:
            Fmt(message, "%s<%s", "Invalid port number (must be in the range 1 to 8).");
            break;
        default:
            if (code >= 0) return;
            Fmt(message, "%s<RS232 error number =%i", code);
            break;
    }
    LogError(message);
}

int MeasureFrequency(double* frequency) {
    int triesLeft = 5;
    bool found = false;
    char reply[kReplySize];
    while (triesLeft > 0 && !found) {
        --triesLeft;
        std::memset(reply, 0, sizeof reply);
        if (PortTraceWrite(SP3386_port, ":MEAS?\n", 1) == 1) return 0;
        Delay(0.2);
        if (PortTraceRead(SP3386_port, reply, 1) == 1) return 0;
        if (ReplyAccepted(reply)) {
            *frequency = LeadingNumber(reply);
            found = true;
        }
    }
    if (!found) *frequency = 0.0;
    return found ? 1 : 0;
}
