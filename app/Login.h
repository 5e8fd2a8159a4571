// The administrator login: the login panel's callbacks and the menu item that
// shows it.
#pragma once

#include "cvi.h"

// The text last taken from the password control (at most 255 bytes and a zero).
extern char passwordValue[256];

void CVICALLBACK OpenConfigPanel(int menuBar, int menuItem, void* callbackData, int panel);

int CVICALLBACK WritePassword(int panel, int control, int event, void* callbackData, int eventData1,
                              int eventData2);
int CVICALLBACK Login(int panel, int control, int event, void* callbackData, int eventData1,
                      int eventData2);
int CVICALLBACK LoginQuit(int panel, int control, int event, void* callbackData, int eventData1,
                          int eventData2);
