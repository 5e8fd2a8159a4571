// The six device-parameter workers: reading all parameters from the dongle and
// writing them back, through the device test interface.
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>

#include "BlueTest.h"
#include "Config.h"
#include "Main.h"
#include "Panels.h"
#include "Worker.h"

namespace {

// Every worker but the device-name writer copies main control 5 into the record;
// a read that leaves the value untouched keeps the record's own.
void CopyTransType() {
    int transType = sConfigIni.transType.load();
    GetCtrlVal(mainpanel, MAIN_TRANS_TYPE, &transType);
    sConfigIni.transType.store(transType);
}

// Opens the interface with its two lines; false when it did not open.
bool OpenWithLines() {
    LogInfo("Open TestEngine......");
    if (OpenTestEngine() == 0) return false;
    LogInfo("Open TestEngine Success");
    return true;
}

// Closing lines of every worker that opens the interface (and of the writer of
// all fields, also when it refused before opening).
void CloseWithLines() {
    CloseTestEngine();
    LogInfo("Close TestEngine");
    LogInfo("End");
}

// ---- reading ------------------------------------------------------------------

constexpr int TOKEN_SLOTS = 7;
constexpr std::size_t TOKEN_MAX = 7;

// Splits at blanks (0x20 only); runs of blanks and leading blanks make no empty
// token. The first seven tokens fill the slots, each cut to TOKEN_MAX characters.
void SplitAddressTokens(const char* text, char (&slots)[TOKEN_SLOTS][TOKEN_MAX + 1]) {
    int slot = 0;
    const char* c = text;
    while (slot < TOKEN_SLOTS) {
        while (*c == ' ') ++c;
        if (*c == '\0') break;
        std::size_t length = 0;
        for (; *c != ' ' && *c != '\0'; ++c) {
            if (length < TOKEN_MAX) slots[slot][length++] = *c;
        }
        ++slot;
    }
}

// atoi's reading (white space, sign, digits up to the first other character),
// held to the range of int where atoi would leave the result undefined.
int DecimalToInt(const char* text) {
    const char* c = text;
    while (std::isspace(static_cast<unsigned char>(*c))) ++c;
    const bool negative = *c == '-';
    if (*c == '-' || *c == '+') ++c;
    long long value = 0;
    for (; *c >= '0' && *c <= '9'; ++c) {
        value = value * 10 + (*c - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

int ReadAllJob() {
    SetCtrlVal(mainpanel, MAIN_NAP, "");
    SetCtrlVal(mainpanel, MAIN_UAP, "");
    SetCtrlVal(mainpanel, MAIN_LAP, "");
    SetCtrlVal(mainpanel, MAIN_BT_NAME, "");
    SetCtrlVal(mainpanel, MAIN_XTAL_LOAD_CAP, 0);
    SetCtrlVal(mainpanel, MAIN_XTAL_TRIM, 0);
    SetCtrlVal(mainpanel, MAIN_FW_VERSION_READ, "");
    ResetTextBox(mainpanel, MAIN_FREE_TEXT, "");

    CopyTransType();

    if (!OpenWithLines()) return 0;

    char version[TE_TEXT_SIZE] = {};
    if (ReadFwVersion(version) == 1) {
        SetCtrlVal(mainpanel, MAIN_FW_VERSION_READ, version);
    } else {
        LogError("读取版本号失败！");
    }

    char btAdd[TE_TEXT_SIZE] = {};
    char rawName[TE_TEXT_SIZE] = {};
    char loadCapText[TE_TEXT_SIZE] = {};
    char trimText[TE_TEXT_SIZE] = {};
    char freeText[TE_FREE_TEXT_SIZE] = {};
    ReadAllParams(btAdd, rawName, loadCapText, trimText, freeText);

    // The device lists the address bytes least significant first; the fields show
    // each part most significant first. Slot 1 is not part of the address.
    char slots[TOKEN_SLOTS][TOKEN_MAX + 1] = {};
    SplitAddressTokens(btAdd, slots);
    char lap[TE_TEXT_SIZE] = {};
    char uap[TE_TEXT_SIZE] = {};
    char nap[TE_TEXT_SIZE] = {};
    std::strcat(lap, slots[3]);
    std::strcat(lap, slots[2]);
    std::strcat(lap, slots[1]);
    std::strcat(uap, slots[4]);
    std::strcat(nap, slots[6]);
    std::strcat(nap, slots[5]);

    char name[TE_TEXT_SIZE] = {};
    std::size_t nameLength = 0;
    for (const char* c = rawName; *c != '\0'; ++c) {
        if (*c != '"') name[nameLength++] = *c;
    }

    // Only a lower-case "0x" marks the digits; without it the value is 0.
    char loadCapDigits[TE_TEXT_SIZE] = {};
    if (const char* prefix = std::strstr(loadCapText, "0x"); prefix != nullptr) {
        std::strcpy(loadCapDigits, prefix + 2);
    }
    const int loadCap = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(HexStrToUInt64(loadCapDigits) & 0xFFFFFFFFu));
    const int trim = DecimalToInt(trimText);

    SetCtrlVal(mainpanel, MAIN_NAP, nap);
    SetCtrlVal(mainpanel, MAIN_UAP, uap);
    SetCtrlVal(mainpanel, MAIN_LAP, lap);
    SetCtrlVal(mainpanel, MAIN_BT_NAME, name);
    SetCtrlVal(mainpanel, MAIN_XTAL_LOAD_CAP, loadCap);
    SetCtrlVal(mainpanel, MAIN_XTAL_TRIM, trim);
    SetCtrlVal(mainpanel, MAIN_FREE_TEXT, freeText);
    return 1;
}

// ---- writing ------------------------------------------------------------------

int WriteBtAddJob() {
    char nap[TE_TEXT_SIZE] = {};
    char uap[TE_TEXT_SIZE] = {};
    char lap[TE_TEXT_SIZE] = {};
    GetCtrlVal(mainpanel, MAIN_NAP, nap);
    GetCtrlVal(mainpanel, MAIN_UAP, uap);
    GetCtrlVal(mainpanel, MAIN_LAP, lap);
    CopyTransType();
    if (!OpenWithLines()) return 0;
    return WriteBtAddToDevice(lap, uap, nap) == 1 ? 1 : 0;
}

int WriteBtNameJob() {
    char name[TE_TEXT_SIZE] = {};
    GetCtrlVal(mainpanel, MAIN_BT_NAME, name);
    return WriteBtNameToDevice(name) != 0 ? 1 : 0;
}

// The device-name writer never opens the interface, and its end line follows the
// edition.
void WriteBtNameClosingLines() {
    CloseTestEngine();
    LogInfo(ForEdition("结束", "End"));
}

int WriteXtalLoadCapJob() {
    int loadCap = 0;
    GetCtrlVal(mainpanel, MAIN_XTAL_LOAD_CAP, &loadCap);
    CopyTransType();
    if (!OpenWithLines()) return 0;
    return WriteXtalLoadCapToDevice(loadCap) == 1 ? 1 : 0;
}

int WriteXtalTrimJob() {
    int trim = 0;
    GetCtrlVal(mainpanel, MAIN_XTAL_TRIM, &trim);
    CopyTransType();
    if (!OpenWithLines()) return 0;
    return WriteXtalTrimToDevice(trim) == 1 ? 1 : 0;
}

int WriteAllJob() {
    char nap[TE_TEXT_SIZE] = {};
    char uap[TE_TEXT_SIZE] = {};
    char lap[TE_TEXT_SIZE] = {};
    char name[TE_TEXT_SIZE] = {};
    int loadCap = 0;
    int trim = 0;
    char freeText[TE_FREE_TEXT_IN_SIZE] = {};
    GetCtrlVal(mainpanel, MAIN_NAP, nap);
    GetCtrlVal(mainpanel, MAIN_UAP, uap);
    GetCtrlVal(mainpanel, MAIN_LAP, lap);
    GetCtrlVal(mainpanel, MAIN_BT_NAME, name);
    GetCtrlVal(mainpanel, MAIN_XTAL_LOAD_CAP, &loadCap);
    GetCtrlVal(mainpanel, MAIN_XTAL_TRIM, &trim);
    CopyTransType();
    GetCtrlVal(mainpanel, MAIN_FREE_TEXT, freeText);

    // A text of blanks is not empty: only a field with nothing in it is refused.
    if (std::strcmp(nap, "") == 0 || std::strcmp(uap, "") == 0 || std::strcmp(lap, "") == 0 ||
        std::strcmp(name, "") == 0) {
        LogError("蓝牙地址或者设备名为空，不允许写入，请先读取！");
        return 0;
    }
    if (!OpenWithLines()) return 0;
    return WriteAllToDevice(lap, uap, nap, name, loadCap, trim, freeText) == 1 ? 1 : 0;
}

}  // namespace

int CVICALLBACK ReadAllThread(void*) {
    return RunInWorkerFrame(gReadAllSlot, ReadAllJob, CloseWithLines);
}

int CVICALLBACK WriteBtAddThread(void*) {
    return RunInWorkerFrame(gWriteBtAddSlot, WriteBtAddJob, CloseWithLines);
}

int CVICALLBACK WriteBtNameThread(void*) {
    return RunInWorkerFrame(gWriteBtNameSlot, WriteBtNameJob, WriteBtNameClosingLines);
}

int CVICALLBACK WriteXtalLoadCapThread(void*) {
    return RunInWorkerFrame(gWriteXtalLoadCapSlot, WriteXtalLoadCapJob, CloseWithLines);
}

int CVICALLBACK WriteXtalTrimThread(void*) {
    return RunInWorkerFrame(gWriteXtalTrimSlot, WriteXtalTrimJob, CloseWithLines);
}

int CVICALLBACK WriteAllThread(void*) {
    return RunInWorkerFrame(gWriteAllSlot, WriteAllJob, CloseWithLines);
}
