/*
 * Forwards the password control's three calls to the engine's password functions, checking the
 * attribute and the value pointer first and bounding texts at 255 bytes.
 */
#include "pwctrl.h"

#include "engine.h"

namespace {
constexpr int kMaxPasswordLength = 255;
// 255 bytes of text and one for the terminating zero: 256, the size the header asks of a caller's
// buffer.
constexpr std::size_t kValueBufferSize = kMaxPasswordLength + 1;
}  // namespace

int PasswordCtrl_ConvertFromString(int panel, int control) {
    int result = cvi::password::Convert(panel, control, kMaxPasswordLength);
    // A non-negative engine result is replaced by the control number.
    return result < 0 ? result : control;
}

int PasswordCtrl_GetAttribute(int panel, int control, int attribute, void* value) {
    if (attribute != ATTR_PASSWORD_VAL) return UIEInvalidAttribute;
    if (value == nullptr) return UIEInvalidValueType;
    return cvi::password::GetValue(panel, control, static_cast<char*>(value), kValueBufferSize);
}

int PasswordCtrl_SetAttribute(int panel, int control, int attribute, const char* value) {
    if (attribute != ATTR_PASSWORD_VAL) return UIEInvalidAttribute;
    return cvi::password::SetValue(panel, control, value == nullptr ? "" : value);
}
