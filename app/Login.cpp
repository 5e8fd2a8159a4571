// The administrator login. The typed text is never logged or shown; it is wiped
// as soon as it has opened the configuration panel.
#include "Login.h"

#include <sodium.h>

#include "Config.h"
#include "Main.h"
#include "Panels.h"
#include "pwctrl.h"

char passwordValue[256];

void CVICALLBACK OpenConfigPanel(int /*menuBar*/, int /*menuItem*/, void* /*callbackData*/,
                                 int /*panel*/) {
    DisplayPanel(loginpanel);
    SetActivePanel(loginpanel);
}

int CVICALLBACK WritePassword(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                              int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) return 0;
    PasswordCtrl_GetAttribute(loginpanel, LOGIN_PASSWORD, ATTR_PASSWORD_VAL, passwordValue);
    return 0;
}

int CVICALLBACK Login(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                      int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) return 0;
    // The control holds exactly the text that is checked.
    PasswordCtrl_SetAttribute(loginpanel, LOGIN_PASSWORD, ATTR_PASSWORD_VAL, passwordValue);
    if (CheckAdminPassword(passwordValue)) {
        PasswordCtrl_SetAttribute(loginpanel, LOGIN_PASSWORD, ATTR_PASSWORD_VAL, "");
        sodium_memzero(passwordValue, sizeof passwordValue);
        DisplayPanel(configpanel);
        SetConfigToPanel();
        SetActivePanel(configpanel);
        HidePanel(loginpanel);
    } else {
        MessagePopup("NOTE", "密码输入错误，请重新输入");
        PasswordCtrl_SetAttribute(loginpanel, LOGIN_PASSWORD, ATTR_PASSWORD_VAL, "");
        SetActiveCtrl(loginpanel, LOGIN_PASSWORD);
    }
    return 0;
}

int CVICALLBACK LoginQuit(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                          int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) return 0;
    // A cancelled login leaves nothing that the next Login would check.
    PasswordCtrl_SetAttribute(loginpanel, LOGIN_PASSWORD, ATTR_PASSWORD_VAL, "");
    sodium_memzero(passwordValue, sizeof passwordValue);
    HidePanel(loginpanel);
    return 0;
}
