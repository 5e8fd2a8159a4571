// The configuration record, Cfg.ini and the configuration panel.
#include "Config.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>

#include "Main.h"
#include "Panels.h"
#include "Password.h"
#include "pwctrl.h"

ConfigIni sConfigIni;
char configIniName[MAX_PATHNAME_LEN];
IniText configInifile = nullptr;

namespace {

const char kSection[] = "BASE";

struct TextKey {
    const char* key;
    char* field;
    std::size_t bufferSize;
    const char* missing;
};

// The three file settings, in the order they are read and written.
const TextKey kFileKeys[] = {
    {"FreqCal File", sConfigIni.freqCalFile, sizeof sConfigIni.freqCalFile,
     "<FreqCal File> not find in Cfg.ini!"},
    {"BtAdd File", sConfigIni.btAddFile, sizeof sConfigIni.btAddFile,
     "<BtAdd File> not find in Cfg.ini!"},
    {"BtName File", sConfigIni.btNameFile, sizeof sConfigIni.btNameFile,
     "<BtName File> not find in Cfg.ini!"},
};

// One byte short of the field, as the stored form is at most 254 bytes.
constexpr std::size_t kPasswordBufferSize = sizeof sConfigIni.adminPassword - 1;

void DisposeConfigObject() {
    if (configInifile != nullptr) {
        Ini_Dispose(configInifile);
        configInifile = nullptr;
    }
}

bool CreateConfigObject() {
    configInifile = Ini_New(0);
    if (configInifile != nullptr) return true;
    MessagePopup("Error", "ini对象创建失败!");
    LogError("Cfg.ini——ini对象创建失败!");
    return false;
}

// False when the program's folder is too deep for the path to fit, or unknown
// (empty): the file then cannot be reached, as if it could not be opened.
bool BuildConfigIniName() {
    if (PrjPath[0] == '\0') return false;
    const int length =
        std::snprintf(configIniName, sizeof configIniName, "%s/Config/Cfg.ini", PrjPath);
    return length >= 0 && static_cast<std::size_t>(length) < sizeof configIniName;
}

}  // namespace

int ReadConfigIni(void) {
    DisposeConfigObject();
    if (!CreateConfigObject()) return 0;
    if (!BuildConfigIniName() || Ini_ReadFromFile(configInifile, configIniName) != 0) {
        DisposeConfigObject();
        return 0;
    }

    int transType = 0;
    if (Ini_GetInt(configInifile, kSection, "Trans Type", &transType) <= 0) {
        MessagePopup("Error", "<Trans Type> not find in Cfg.ini!");
        return 0;
    }
    sConfigIni.transType.store(transType);

    if (Ini_GetRawStringIntoBuffer(configInifile, kSection, "Admin Password",
                                   sConfigIni.adminPassword, kPasswordBufferSize) <= 0) {
        MessagePopup("Error", "<Admin Password> not find in Cfg.ini!");
        return 0;
    }
    // A plain password from the file is kept only as a record. Should the record
    // not be made (memory short), the plain value stays and the next save makes it.
    MakeRecordInPlace(sConfigIni.adminPassword, sizeof sConfigIni.adminPassword);

    for (const TextKey& item : kFileKeys) {
        if (Ini_GetRawStringIntoBuffer(configInifile, kSection, item.key, item.field,
                                       item.bufferSize) <= 0) {
            MessagePopup("Error", item.missing);
            return 0;
        }
    }

    DisposeConfigObject();
    return 1;
}

int WriteConfigIni(void) {
    DisposeConfigObject();
    if (!CreateConfigObject()) return 0;

    // Only a record goes to the file. An empty stored value is a password lost by a
    // read that stopped at its key: saving it would store an empty password.
    if (sConfigIni.adminPassword[0] == '\0' ||
        !MakeRecordInPlace(sConfigIni.adminPassword, sizeof sConfigIni.adminPassword)) {
        DisposeConfigObject();
        return 0;
    }

    Ini_PutInt(configInifile, kSection, "Trans Type", sConfigIni.transType.load());
    Ini_PutString(configInifile, kSection, "Admin Password", sConfigIni.adminPassword);
    for (const TextKey& item : kFileKeys) {
        Ini_PutString(configInifile, kSection, item.key, item.field);
    }

    const bool written = BuildConfigIniName() && Ini_WriteToFile(configInifile, configIniName) == 0;
    DisposeConfigObject();
    return written ? 1 : 0;
}

void GetConfigFromPanel(void) {
    int transType = 0;
    GetCtrlVal(configpanel, CONFIG_TRANS_TYPE, &transType);
    sConfigIni.transType.store(transType);

    // A password control from start-up on: its entry is reached only through the
    // password attribute; it shows asterisks.
    char newPassword[256] = {};
    PasswordCtrl_GetAttribute(configpanel, CONFIG_NEW_PASSWORD, ATTR_PASSWORD_VAL, newPassword);
    if (newPassword[0] != '\0') {
        char record[sizeof sConfigIni.adminPassword];
        if (MakePasswordRecord(newPassword, record, sizeof record)) {
            std::memcpy(sConfigIni.adminPassword, record, sizeof record);
        } else {
            // The write makes the record or fails; the plain text never reaches the file.
            std::memcpy(sConfigIni.adminPassword, newPassword, sizeof newPassword);
        }
    }
    sodium_memzero(newPassword, sizeof newPassword);

    GetCtrlVal(configpanel, CONFIG_FREQCAL_FILE, sConfigIni.freqCalFile);
    GetCtrlVal(configpanel, CONFIG_BTADD_FILE, sConfigIni.btAddFile);
    GetCtrlVal(configpanel, CONFIG_BTNAME_FILE, sConfigIni.btNameFile);
}

void SetConfigToPanel(void) {
    SetCtrlVal(configpanel, CONFIG_TRANS_TYPE, static_cast<int>(sConfigIni.transType.load()));
    SetCtrlVal(configpanel, CONFIG_NEW_PASSWORD, "");
    SetCtrlVal(configpanel, CONFIG_FREQCAL_FILE, sConfigIni.freqCalFile);
    SetCtrlVal(configpanel, CONFIG_BTADD_FILE, sConfigIni.btAddFile);
    SetCtrlVal(configpanel, CONFIG_BTNAME_FILE, sConfigIni.btNameFile);
}

void ShowConfigFiles(void) {
    SetCtrlVal(mainpanel, MAIN_BTADD_FILE, sConfigIni.btAddFile);
    SetCtrlVal(mainpanel, MAIN_BTNAME_FILE, sConfigIni.btNameFile);
    SetCtrlVal(mainpanel, MAIN_FREQCAL_FILE, sConfigIni.freqCalFile);
}

bool CheckAdminPassword(const char* typed) {
    // Empty and not a record only after a read stopped at "Admin Password": no
    // password is known then, and none may match.
    if (sConfigIni.adminPassword[0] == '\0') return false;
    return CheckPassword(sConfigIni.adminPassword, typed);
}

int CVICALLBACK SaveConfig(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                           int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) return 0;
    if (ConfirmPopup("NOTE", "确认保存设置吗？") != 1) return 0;
    GetConfigFromPanel();
    if (WriteConfigIni() == 1) {
        SetCtrlVal(configpanel, CONFIG_NEW_PASSWORD, "");  // saved: the typed text is not kept
        MessagePopup("NOTE", "保存Cfg.ini配置成功！");
        ShowConfigFiles();
        HidePanel(configpanel);
    } else {
        ReadConfigIni();
        MessagePopup("NOTE", "保存Cfg.ini配置失败！");
    }
    return 0;
}

int CVICALLBACK ConfigQuit(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                           int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) return 0;
    if (ConfirmPopup("NOTE", "确认退出本次设置吗？") == 1) HidePanel(configpanel);
    return 0;
}
