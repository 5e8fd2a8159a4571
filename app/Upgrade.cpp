// The firmware upgrade over HID DFU: the upgrade worker, the upgrade sequence,
// the progress poll and the file dialog of the image file.
#include "Upgrade.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Config.h"
#include "HidDfu.h"
#include "Main.h"
#include "Panels.h"
#include "Worker.h"
#include "gbk.h"

namespace {

// Every upgrade uploads this image, taken relative to the working folder.
constexpr char kFirmwarePath[] = "./firmware/V1.6.5_20250510.bin";

constexpr std::uint16_t kDongleVendorId = 0x0A12;
constexpr std::uint16_t kDongleProductId = 0x4007;
constexpr std::uint16_t kDongleUsage = 1;
constexpr std::uint16_t kDongleUsagePage = 0xFF00;

constexpr int kMaxPolls = 600;
constexpr double kPollSeconds = 0.5;
constexpr std::size_t kMessageSize = 512;

// The file dialog (main thread) and the upgrade worker both write
// sConfigIni.otaFilePath. Each takes this lock for it, and the worker uploads a
// copy made under it, so a file chosen while an upgrade runs never reaches it.
std::mutex gOtaFilePathMutex;

// Logs a failure message: `format` with the library's error text in place of its
// one "%s". A text that would overflow the message buffer is cut, never inside a
// double-byte character, so the message keeps its own ending. Returns 0.
int LogFailure(const char* format, const char* errorText) {
    const std::size_t fixedLength = std::strlen(format) - 2;
    const std::size_t room = kMessageSize - 1 - fixedLength;
    char cutText[kMessageSize];
    const std::size_t length = cvi::gbk::CutLength(errorText, room);
    std::memcpy(cutText, errorText, length);
    cutText[length] = '\0';

    char message[kMessageSize];
    std::snprintf(message, sizeof message, format, cutText);
    LogInfo(message);
    return 0;
}

// The upgrade worker's job: 1 pass, 0 fail.
int UpgradeJob() {
    char path[sizeof sConfigIni.otaFilePath];
    {
        std::lock_guard lock(gOtaFilePathMutex);
        std::snprintf(sConfigIni.otaFilePath, sizeof sConfigIni.otaFilePath, "%s", kFirmwarePath);
        std::memcpy(path, sConfigIni.otaFilePath, sizeof path);
    }
    return UpgradeFirmware(path);
}

void UpgradeEndLine() { LogInfo(ForEdition("结束", "End")); }

}  // namespace

int CVICALLBACK ResetThread(void* /*functionData*/) {
    return RunInWorkerFrame(gResetSlot, UpgradeJob, UpgradeEndLine);
}

int UpgradeFirmware(const char* path) {
    char version[64];
    std::uint16_t versionLength = sizeof version;
    std::int32_t deviceCount = 0;  // filled by the library, not needed here
    const char* lastError = nullptr;

    LogInfo(ForEdition("开始", "Start"));

    int result = hidDfuDisconnect();
    lastError = hidDfuGetLastError();
    if (result != 0) {
        return LogFailure(ForEdition("请重新插拔USB，断开设备出错（%s）\r",
                                     "Please remove and plug the USB cable, the device failed to "
                                     "be disconnected（%s）\r"),
                          lastError);
    }

    result = hidDfuConnect(kDongleVendorId, kDongleProductId, kDongleUsage, kDongleUsagePage,
                           &deviceCount);
    lastError = hidDfuGetLastError();
    if (result != 0) {
        return LogFailure(ForEdition("USB连设备出错（%s）\r", "Failed to connect device（%s）\r"),
                          lastError);
    }

    result = hidDfuUpgradeBin(path);
    lastError = hidDfuGetLastError();
    if (result != 0) {
        LogFailure(ForEdition("升级设备出错（%s），请检查选择固件是否正确！\r",
                              "Failed to upgrade（%s），Please check the firmware file！\r"),
                   lastError);
        hidDfuStop(100);
        return 0;
    }

    // The reading of the progress only makes sure the dongle answers; the
    // message carries the error text fetched after it.
    result = hidDfuGetResult();
    lastError = hidDfuGetLastError();
    hidDfuGetProgress();
    lastError = hidDfuGetLastError();
    if (result != HIDDFU_UPGRADE_IN_PROGRESS) {
        return LogFailure(ForEdition("升级设备出错（%s）\r", "Failed to upgrade firmware（%s）\r"),
                          lastError);
    }

    result = PollUpgradeProgress();
    lastError = hidDfuGetLastError();
    if (result != 0) {
        return LogFailure(ForEdition("升级设备出错（%s）\r", "Failed to upgrade firmware（%s）\r"),
                          lastError);
    }

    std::memset(version, 0, sizeof version);
    result = hidDfuGetFirmwareVersions(version, &versionLength, 0);
    lastError = hidDfuGetLastError();
    if (result != 0) {
        return LogFailure(
            ForEdition("读设备固件版本出错（%s）\r", "Failed to read device version（%s）\r"),
            lastError);
    }

    // Characters 0, 2 and 4 are the three digits of "1.6.5"; a shorter text
    // ends the shown version at its terminating zero.
    char shown[16];
    std::snprintf(shown, sizeof shown, "V%c.%c.%c\r", version[0], version[2], version[4]);
    SetCtrlVal(mainpanel, MAIN_FW_VERSION_AFTER, shown);
    char message[kMessageSize];
    std::snprintf(
        message, sizeof message,
        ForEdition("升级后设备版本为:V%c.%c.%c\r", "Device version(After Upgrade):V%c.%c.%c\r"),
        version[0], version[2], version[4]);
    LogInfo(message);

    result = hidDfuDisconnect();
    lastError = hidDfuGetLastError();
    if (result != 0) {
        return LogFailure(ForEdition("断开设备出错（%s）\r", "Failed to disconnect device（%s）\r"),
                          lastError);
    }
    return 1;
}

int PollUpgradeProgress(void) {
    char text[1024];
    LogInfo(ForEdition("升级中...", "Upgrading..."));
    bool notice95 = true;  // the reboot notice is logged once per upgrade
    int polls = 0;
    unsigned char progress = 0;
    do {
        progress = static_cast<unsigned char>(hidDfuGetProgress() & 0xFF);
        if (progress == 95 && notice95) {
            notice95 = false;
            std::snprintf(
                text, sizeof text,
                ForEdition("升级完成%d%%，设备重启中，请等待一分钟...\r",
                           "Upgrade completed %d%%，device rebooting, waiting for 60 seconds...\r"),
                progress);
            LogInfo(text);
        } else if (progress == 100) {
            std::snprintf(text, sizeof text,
                          ForEdition("升级完成%d%%\r", "Upgrade completed %d%%\r"), progress);
            LogInfo(text);
        }
        std::snprintf(text, sizeof text, "%d%%", progress);
        SetCtrlVal(mainpanel, MAIN_PROGRESS_TEXT, text);
        SetCtrlVal(mainpanel, MAIN_PROGRESS_VALUE, static_cast<int>(progress));
        Delay(kPollSeconds);
        ++polls;
    } while (progress != 100 && polls < kMaxPolls);
    return hidDfuGetResult();
}

int CVICALLBACK ChooseOtaFileCallBack(int /*panel*/, int /*control*/, int event,
                                      void* /*callbackData*/, int /*eventData1*/,
                                      int /*eventData2*/) {
    if (event != EVENT_COMMIT) return 0;
    char fileSpec[32];
    std::snprintf(fileSpec, sizeof fileSpec, "%s", "*.bin");
    // The dialog writes into a buffer of its own: the worker may be copying
    // otaFilePath at this moment.
    char chosen[sizeof sConfigIni.otaFilePath] = "";
    const int result = FileSelectPopup("", fileSpec, "*.*", "Open File", 2, 0, 0, 1, 0, chosen);
    // 0 is a cancel; a negative result is the dialog's own failure, no choice.
    if (result <= 0) return 0;
    {
        std::lock_guard lock(gOtaFilePathMutex);
        std::memcpy(sConfigIni.otaFilePath, chosen, sizeof chosen);
    }
    SetCtrlVal(mainpanel, MAIN_OTA_FILE_PATH, chosen);

    char drive[16] = "";
    char folder[512] = "";
    char file[512] = "";
    SplitPath(chosen, drive, folder, file);
    // The name holds 127 bytes: a longer file part is cut before a double-byte
    // character rather than inside it.
    const std::size_t length = cvi::gbk::CutLength(file, sizeof sConfigIni.otaFileName - 1);
    std::memcpy(sConfigIni.otaFileName, file, length);
    sConfigIni.otaFileName[length] = '\0';
    return 0;
}
