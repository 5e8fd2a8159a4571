// The password control instrument: turns a string control into a password entry
// that shows '*' per character and keeps the entered text apart.
#pragma once

#include "cvi.h"

// Returns the control number, or a negative UIE code.
int PasswordCtrl_ConvertFromString(int panel, int control);
// ATTR_PASSWORD_VAL: copies the entered text (at most 255 bytes and a zero) into
// `value`, which must hold 256 bytes. Returns 0 or a negative code.
int PasswordCtrl_GetAttribute(int panel, int control, int attribute, void* value);
// ATTR_PASSWORD_VAL: the entered text becomes `value` (a zero-terminated text).
int PasswordCtrl_SetAttribute(int panel, int control, int attribute, const char* value);
