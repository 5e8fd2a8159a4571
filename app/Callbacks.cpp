// Every callback a panel file may name, by name.
#include "Callbacks.h"

#include <iterator>

#include "BlueTest.h"
#include "Config.h"
#include "Login.h"
#include "Main.h"
#include "Upgrade.h"
#include "Worker.h"
#include "engine.h"

namespace {

// Each entry pairs the stringized name with the function: control callbacks fill the second slot
// and leave the third null.
#define FW_CONTROL(name) {#name, name, nullptr}
// Menu callbacks fill the third slot instead, since their signature differs (void return, four
// arguments, as OpenConfigPanel shows).
#define FW_MENU(name) {#name, nullptr, name}

// A callback a panel file names must have an entry here.
const cvi::CallbackEntry kCallbacks[] = {
    FW_CONTROL(QuitCallback),
    FW_CONTROL(Reset),
    FW_CONTROL(ReadAll),
    FW_CONTROL(WriteBtAdd),
    FW_CONTROL(WriteBtName),
    FW_CONTROL(WriteXtalLoadCap),
    FW_CONTROL(WriteXtalTrim),
    FW_CONTROL(WriteAll),
    FW_CONTROL(ChooseOtaFileCallBack),
    FW_CONTROL(BtAddVerify1),
    FW_CONTROL(BtAddVerify2),
    FW_CONTROL(BtAddVerify3),
    FW_CONTROL(SaveConfig),
    FW_CONTROL(ConfigQuit),
    FW_CONTROL(WritePassword),
    FW_CONTROL(Login),
    FW_CONTROL(LoginQuit),
    FW_MENU(OpenConfigPanel),
};

}  // namespace

// std::size passes the entry count (18 now), so adding an entry needs no other change.
void RegisterProgramCallbacks() { cvi::SetCallbackTable(kCallbacks, std::size(kCallbacks)); }
