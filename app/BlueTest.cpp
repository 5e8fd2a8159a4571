// The device test interface, the hexadecimal conversions and the address checks.
#include "BlueTest.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "BlueTestBackend.h"
#include "Main.h"
#include "Panels.h"

// ---- device test interface --------------------------------------------------

namespace {

// The device test library is not part of this program: the base class's stubs
// stand in for it until a backend is installed.
TestEngineBackend gStubBackend;
std::atomic<TestEngineBackend*> gBackend{nullptr};

TestEngineBackend& Backend() {
    TestEngineBackend* backend = gBackend.load(std::memory_order_acquire);
    return backend != nullptr ? *backend : gStubBackend;
}

// Whatever a backend wrote, the caller gets a text that ends inside its buffer.
template <std::size_t N>
void EndInside(char (&buffer)[N]) {
    buffer[N - 1] = '\0';
}

}  // namespace

void SetTestEngineBackend(TestEngineBackend* backend) {
    gBackend.store(backend, std::memory_order_release);
}

int OpenTestEngine(void) { return Backend().Open(); }

void CloseTestEngine(void) { Backend().Close(); }

int ReadFwVersion(char (&version)[TE_TEXT_SIZE]) {
    const int result = Backend().ReadFwVersion(version);
    EndInside(version);
    return result;
}

int ReadAllParams(char (&btAdd)[TE_TEXT_SIZE], char (&btName)[TE_TEXT_SIZE],
                  char (&xtalLoadCap)[TE_TEXT_SIZE], char (&xtalTrim)[TE_TEXT_SIZE],
                  char (&freeText)[TE_FREE_TEXT_SIZE]) {
    const int result = Backend().ReadAllParams(btAdd, btName, xtalLoadCap, xtalTrim, freeText);
    EndInside(btAdd);
    EndInside(btName);
    EndInside(xtalLoadCap);
    EndInside(xtalTrim);
    EndInside(freeText);
    return result;
}

int WriteBtNameToDevice(const char* btName) { return Backend().WriteBtName(btName); }

int WriteBtAddToDevice(const char* lap, const char* uap, const char* nap) {
    return Backend().WriteBtAdd(lap, uap, nap);
}

int WriteXtalLoadCapToDevice(int xtalLoadCap) { return Backend().WriteXtalLoadCap(xtalLoadCap); }

int WriteXtalTrimToDevice(int xtalTrim) { return Backend().WriteXtalTrim(xtalTrim); }

int WriteAllToDevice(const char* lap, const char* uap, const char* nap, const char* btName,
                     int xtalLoadCap, int xtalTrim, const char* freeText) {
    return Backend().WriteAll(lap, uap, nap, btName, xtalLoadCap, xtalTrim, freeText);
}

// ---- hexadecimal text ---------------------------------------------------------

int IsHexString(const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
        const bool digit =
            (*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f') || (*c >= 'A' && *c <= 'F');
        if (!digit) return 0;
    }
    return 1;
}

int HexCharToInt(char character) {
    // Taken as signed: every byte from 0x80 up (each half of a Chinese character) is -1.
    const signed char c = static_cast<signed char>(character);
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return -1;
}

namespace {

// One term digit x 16^place, exact in double precision, as an unsigned 64-bit
// addend. Out-of-range terms are given their fixed results here rather than left
// to a conversion the language does not define.
std::uint64_t TermToUInt64(double term) {
    constexpr double kTwoTo64 = 18446744073709551616.0;
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (term >= kTwoTo64) return 0;
    if (term < -kTwoTo63) return std::uint64_t{1} << 63;
    if (term >= 0) return static_cast<std::uint64_t>(term);
    // -2^63 <= term < 0: its value modulo 2^64, so a digit of -1 subtracts 16^place.
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(term));
}

}  // namespace

std::uint64_t HexStrToUInt64(const char* text) {
    if (text == nullptr) return ~std::uint64_t{0};
    // Places stay below HEX_TEXT_MAX, so 16^place stays finite and no term is NaN.
    const std::size_t length = strnlen(text, HEX_TEXT_MAX);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const double place = static_cast<double>(length - 1 - i);
        sum += TermToUInt64(HexCharToInt(text[i]) * std::pow(16.0, place));
    }
    return sum;
}

void HexWordsToUInt16Sized(const char* text, std::uint16_t* values, std::size_t count) {
    char words[HEX_WORDS_MAX][HEX_WORD_MAX + 1] = {};
    const std::size_t limit = std::min(count, HEX_WORDS_MAX);
    std::size_t wordCount = 0;
    const char* start = text;
    while (wordCount < limit) {
        const char* space = std::strchr(start, ' ');
        const std::size_t length =
            space != nullptr ? static_cast<std::size_t>(space - start) : std::strlen(start);
        std::memcpy(words[wordCount], start, std::min(length, HEX_WORD_MAX));
        ++wordCount;
        if (space == nullptr) break;
        start = space + 1;
    }

    char line[512];
    for (std::size_t k = 0; k < wordCount; ++k) {
        std::snprintf(line, sizeof line, "%s", words[k]);
        LogInfo(line);
    }
    LogInfo("change string to int:");
    for (std::size_t k = 0; k < wordCount; ++k) {
        values[k] = static_cast<std::uint16_t>(HexStrToUInt64(words[k]) & 0xFFFFu);
        std::snprintf(line, sizeof line, "%d", static_cast<int>(values[k]));
        LogInfo(line);
    }
}

// ---- address-field checks -------------------------------------------------------

namespace {

// The hint is shared by the three fields and always speaks of the one that
// changed last, so it is cleared first.
int CheckAddressField(int event, int control, std::size_t length, const char* lengthHint,
                      const char* formatHint) {
    if (event != EVENT_VAL_CHANGED) return 0;
    SetCtrlVal(mainpanel, MAIN_ADDRESS_HINT, "");
    char text[251] = {};
    GetCtrlVal(mainpanel, control, text);
    if (std::strlen(text) != length) {
        SetCtrlVal(mainpanel, MAIN_ADDRESS_HINT, lengthHint);
        return 0;
    }
    if (IsHexString(text) != 1) SetCtrlVal(mainpanel, MAIN_ADDRESS_HINT, formatHint);
    return 0;
}

}  // namespace

int CVICALLBACK BtAddVerify1(int, int, int event, void*, int, int) {
    return CheckAddressField(event, MAIN_NAP, 4, "NAP输入长度有误，请核对",
                             "NAP输入格式有误，请核对");
}

int CVICALLBACK BtAddVerify2(int, int, int event, void*, int, int) {
    return CheckAddressField(event, MAIN_UAP, 2, "UAP输入长度有误，请核对",
                             "UAP输入格式有误，请核对");
}

int CVICALLBACK BtAddVerify3(int, int, int event, void*, int, int) {
    return CheckAddressField(event, MAIN_LAP, 6, "LAP输入长度有误，请核对",
                             "LAP输入格式有误，请核对");
}
