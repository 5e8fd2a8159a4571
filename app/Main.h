// Start-up, main window, status indicator and the two logs.
#pragma once

#include "cvi.h"

extern int App_ver;  // 1 Chinese edition, 2 English edition
extern int mainpanel;
extern int noteHandle;
extern int configpanel;
extern int loginpanel;
extern char PrjPath[MAX_PATHNAME_LEN];

// The edition's language, fixed at build time (edition_cn.cpp / edition_en.cpp).
extern const int kEditionAppVer;

// The edition's text: `chinese` when App_ver is 1, `english` otherwise. Every
// choice between the editions goes through here.
const char* ForEdition(const char* chinese, const char* english);

void ShowTestStatus(int state);  // 0 idle, 1 running, 2 pass, 3 fail
void LogInfo(const char* text);
void LogError(const char* text);

int CVICALLBACK QuitCallback(int panel, int control, int event, void* callbackData,
                             int eventData1, int eventData2);
