// Every callback name the panel files use, bound to functions that do nothing,
// so a benchmark can load the real panels without the program's code.
#pragma once

#include <iterator>

#include "engine.h"

namespace fwbench {

inline int CVICALLBACK IgnoreEvent(int, int, int, void*, int, int) { return 0; }
inline void CVICALLBACK IgnoreMenu(int, int, void*, int) {}

inline void RegisterNoopCallbacks() {
    static const cvi::CallbackEntry kEntries[] = {
        {"QuitCallback", IgnoreEvent, nullptr},
        {"Reset", IgnoreEvent, nullptr},
        {"ReadAll", IgnoreEvent, nullptr},
        {"WriteBtAdd", IgnoreEvent, nullptr},
        {"WriteBtName", IgnoreEvent, nullptr},
        {"WriteXtalLoadCap", IgnoreEvent, nullptr},
        {"WriteXtalTrim", IgnoreEvent, nullptr},
        {"WriteAll", IgnoreEvent, nullptr},
        {"ChooseOtaFileCallBack", IgnoreEvent, nullptr},
        {"BtAddVerify1", IgnoreEvent, nullptr},
        {"BtAddVerify2", IgnoreEvent, nullptr},
        {"BtAddVerify3", IgnoreEvent, nullptr},
        {"SaveConfig", IgnoreEvent, nullptr},
        {"ConfigQuit", IgnoreEvent, nullptr},
        {"WritePassword", IgnoreEvent, nullptr},
        {"Login", IgnoreEvent, nullptr},
        {"LoginQuit", IgnoreEvent, nullptr},
        {"OpenConfigPanel", nullptr, IgnoreMenu},
    };
    cvi::SetCallbackTable(kEntries, std::size(kEntries));
}

// A line as the information log holds them.
inline constexpr char kLogLine[] =
    "2025-05-21 09:30:00 Upgrade completed 95%, device rebooting, waiting for 60 seconds...\r\n";

}  // namespace fwbench
