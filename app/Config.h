// The configuration record, Cfg.ini and the configuration panel.
#pragma once

#include <atomic>
#include <cstdint>

#include "cvi.h"
#include "inifile.h"

struct ConfigIni {
    // Written by device-parameter workers while the configuration panel may show it.
    std::atomic<std::int32_t> transType{0};
    char adminPassword[256];  // the password record (never a plain password once read)
    char freqCalFile[64];
    char btAddFile[64];
    char btNameFile[64];
    char otaFileName[128];
    char otaFilePath[264];
};

extern ConfigIni sConfigIni;
extern char configIniName[MAX_PATHNAME_LEN];
// The object of the read or write in progress; after a read that stopped at a
// key it stays until the next read or write disposes it. Null when there is none.
extern IniText configInifile;

int ReadConfigIni(void);
int WriteConfigIni(void);
void GetConfigFromPanel(void);
void SetConfigToPanel(void);
void ShowConfigFiles(void);

// The administrator password check: true when `typed` is the stored password.
bool CheckAdminPassword(const char* typed);

int CVICALLBACK SaveConfig(int panel, int control, int event, void* callbackData, int eventData1,
                           int eventData2);
int CVICALLBACK ConfigQuit(int panel, int control, int event, void* callbackData, int eventData1,
                           int eventData2);
