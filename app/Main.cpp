// Start-up and main window: main, the quit callback, the status indicator and
// the two logs.
#include "Main.h"

#include <cstdio>
#include <cstring>

#include "Config.h"
#include "Panels.h"
#include "gbk.h"
#include "pwctrl.h"

int App_ver;
int mainpanel;
int noteHandle;
int configpanel;
int loginpanel;
char PrjPath[MAX_PATHNAME_LEN];

namespace {

// The status indicator: each control, in the order they are set, with its
// visibility in the states idle, running, pass and fail.
struct IndicatorRow {
    int control;
    int visible[4];
};
constexpr IndicatorRow kIndicator[12] = {
    {MAIN_PASS_TEXT, {0, 0, 1, 0}},     {MAIN_READY_TEXT, {1, 0, 0, 0}},
    {MAIN_FAIL_TEXT, {0, 0, 0, 1}},     {MAIN_RUNNING_TEXT, {0, 1, 0, 0}},
    {MAIN_STATUS_MARK, {0, 0, 0, 0}},   {MAIN_FAIL_LAMP, {0, 0, 0, 1}},
    {MAIN_IDLE_LAMP, {1, 0, 0, 0}},     {MAIN_RUNNING_LAMP, {0, 1, 0, 0}},
    {MAIN_PROGRESS_TEXT, {0, 1, 0, 0}}, {MAIN_PROGRESS_VALUE, {0, 1, 0, 0}},
    {MAIN_RESULT_TITLE, {0, 1, 1, 1}},  {MAIN_RESULT_RULE, {0, 1, 1, 1}},
};

constexpr std::size_t kStampSize = 128;
constexpr std::size_t kLineSize = 5000;

// Formats "<stamp padded to 10><separator><text>\n" into the line. A text too
// long for the line is cut, never inside a double-byte character, so the line
// still ends with its line feed.
void AppendLogLine(int control, const char* stamp, const char* separator, const char* text) {
    char line[kLineSize];
    const std::size_t stampWidth = std::strlen(stamp) < 10 ? 10 : std::strlen(stamp);
    const std::size_t room = kLineSize - 1 - stampWidth - std::strlen(separator) - 1;
    const char* body = text == nullptr ? "" : text;
    const int bodyLength = static_cast<int>(cvi::gbk::CutLength(body, room));
    std::snprintf(line, sizeof line, "%-10s%s%.*s\n", stamp, separator, bodyLength, body);
    SetCtrlVal(mainpanel, control, line);
}

}  // namespace

// Called, renamed CviProgramMain, by the start-up code in programs/ once the engine is attached.
int main(int argc, char* argv[]) {
    (void)argc;
    App_ver = kEditionAppVer;
    if (InitRunTimeEngine(nullptr, argv, 0) == 0) return -1;

    const char* mainPanelFile = ForEdition("Main_CN2.uir", "Main_EN2.uir");
    if ((mainpanel = LoadPanel(0, mainPanelFile, 1)) < 0) return -1;
    if ((noteHandle = LoadPanel(0, mainPanelFile, 2)) < 0) return -1;
    if ((configpanel = LoadPanel(0, "Config.uir", 1)) < 0) return -1;
    if ((loginpanel = LoadPanel(0, "Login.uir", 1)) < 0) return -1;

    SetPanelAttribute(mainpanel, ATTR_TITLE,
                      ForEdition("TavloVesk固件升级工具V1.0.8 2025-05-21",
                                 "Tavlo Vesk Firmware Upgrade Tool V1.0.8 2025-05-21"));
    // A folder too deep for PrjPath leaves it empty; the configuration read then
    // builds no path and fails, so start-up ends as with an unreadable file.
    GetProjectDir(PrjPath);
    // One program per folder: a second would undo the first's saves and share its dongle.
    int anotherRuns = 0;
    if (CheckForDuplicateAppInstance(DO_NOT_ACTIVATE_OTHER_INSTANCE, &anotherRuns) < 0) {
        MessagePopup("ERROR", ForEdition("无法确认程序是否已在运行！",
                                         "Cannot tell whether the program is already running!"));
        return 0;
    }
    if (anotherRuns) {
        MessagePopup("NOTE", ForEdition("程序已在运行！", "The program is already running!"));
        return 0;
    }
    ShowTestStatus(0);

    if (ReadConfigIni() != 1) {
        MessagePopup("ERROR", "获取Cfg.ini文件失败！");
        return 0;
    }

    SetCtrlVal(mainpanel, MAIN_FW_VERSION, "V1.6.5");
    SetCtrlVal(mainpanel, MAIN_DEVICE_NAME, ForEdition("TavloVesk", "Tavlo Vesk"));
    SetConfigToPanel();
    ShowConfigFiles();
    PasswordCtrl_ConvertFromString(loginpanel, LOGIN_PASSWORD);
    PasswordCtrl_ConvertFromString(configpanel, CONFIG_NEW_PASSWORD);

    DisplayPanel(mainpanel);
    RunUserInterface();
    DiscardPanel(mainpanel);
    return 0;
}

const char* ForEdition(const char* chinese, const char* english) {
    return App_ver == 1 ? chinese : english;
}

int CVICALLBACK QuitCallback(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                             int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) return 0;
    if (ConfirmPopup("NOTE", ForEdition("确认退出吗？", "Exit?")) == 1) QuitUserInterface(0);
    return 0;
}

void ShowTestStatus(int state) {
    if (state < 0 || state > 3) return;
    for (const IndicatorRow& row : kIndicator) {
        SetCtrlAttribute(mainpanel, row.control, ATTR_VISIBLE, row.visible[state]);
    }
}

void LogInfo(const char* text) {
    int month = 0, day = 0, year = 0, hours = 0, minutes = 0, seconds = 0;
    GetSystemDate(&month, &day, &year);
    CVI_GetSystemTime(&hours, &minutes, &seconds);
    char stamp[kStampSize];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hours,
                  minutes, seconds);
    AppendLogLine(MAIN_INFO_LOG, stamp, " ", text);
}

void LogError(const char* text) {
    int hours = 0, minutes = 0, seconds = 0;
    CVI_GetSystemTime(&hours, &minutes, &seconds);
    char stamp[kStampSize];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d", hours, minutes, seconds);
    AppendLogLine(MAIN_ERROR_LOG, stamp, "---", text);
}
