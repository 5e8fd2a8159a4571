// Control numbers of the four panels, as the panel files assign them. Each number
// appears here once, beside its name; code and tests use the names.
#pragma once

// Main panel (panel 1 of Main_CN2.uir / Main_EN2.uir).
enum {
    MAIN_QUIT = 3,            // button: QuitCallback
    MAIN_ERROR_LOG = 4,       // text box: error log
    MAIN_TRANS_TYPE = 5,      // ring: "Trans Type" for the device-parameter actions
    MAIN_STATUS_MARK = 6,     // status indicator: hidden in every state
    MAIN_BT_NAME = 7,         // device name
    MAIN_LAP = 8,             // Bluetooth address, lower part (6 hex digits)
    MAIN_UAP = 9,             // upper part (2 hex digits)
    MAIN_NAP = 10,            // non-significant part (4 hex digits)
    MAIN_UPGRADE = 12,        // button: Reset, the firmware upgrade
    MAIN_READ_ALL = 13,       // button: ReadAll
    MAIN_WRITE_BT_ADD = 14,   // button: WriteBtAdd
    MAIN_WRITE_BT_NAME = 15,  // button: WriteBtName
    MAIN_XTAL_TRIM = 16,
    MAIN_XTAL_LOAD_CAP = 17,
    MAIN_WRITE_LOAD_CAP = 18,   // button: WriteXtalLoadCap
    MAIN_WRITE_TRIM = 19,       // button: WriteXtalTrim
    MAIN_WRITE_ALL = 20,        // button: WriteAll
    MAIN_ADDRESS_HINT = 24,     // hint of the address checks
    MAIN_FW_VERSION_READ = 25,  // version read from the device
    MAIN_FREE_TEXT = 26,        // text box
    MAIN_FREQCAL_FILE = 27,
    MAIN_BTNAME_FILE = 29,
    MAIN_BTADD_FILE = 31,
    MAIN_CHOOSE_OTA_FILE = 36,  // button: ChooseOtaFileCallBack
    MAIN_OTA_FILE_PATH = 37,
    MAIN_READY_TEXT = 38,      // status indicator: idle
    MAIN_PROGRESS_VALUE = 40,  // status indicator: running
    MAIN_DEVICE_NAME = 46,
    MAIN_FW_VERSION_AFTER = 47,
    MAIN_FW_VERSION = 49,
    MAIN_RESULT_TITLE = 51,   // status indicator: every state but idle
    MAIN_RESULT_RULE = 52,    // status indicator: every state but idle
    MAIN_RUNNING_TEXT = 53,   // status indicator: running
    MAIN_PASS_TEXT = 56,      // status indicator: pass
    MAIN_FAIL_TEXT = 57,      // status indicator: fail
    MAIN_RUNNING_LAMP = 58,   // status indicator: running
    MAIN_INFO_LOG = 59,       // text box: information log
    MAIN_PROGRESS_TEXT = 60,  // status indicator: running
    MAIN_IDLE_LAMP = 61,      // status indicator: idle
    MAIN_FAIL_LAMP = 62,      // status indicator: fail; also dimmed while a worker runs
};

// Menu items of the main panel.
enum {
    MAIN_MENU_LOGIN = 1,  // OpenConfigPanel: the administrator login
};

// The controls dimmed while a worker runs, in the order they are set.
inline constexpr int kDimmedControls[7] = {
    MAIN_UPGRADE,        MAIN_READ_ALL,  MAIN_WRITE_BT_ADD, MAIN_WRITE_BT_NAME,
    MAIN_WRITE_LOAD_CAP, MAIN_FAIL_LAMP, MAIN_WRITE_TRIM};

// Configuration panel (panel 1 of Config.uir).
enum {
    CONFIG_SAVE = 2,  // button: SaveConfig
    CONFIG_QUIT = 3,  // button: ConfigQuit
    CONFIG_TRANS_TYPE = 4,
    CONFIG_NEW_PASSWORD = 5,
    CONFIG_BTNAME_FILE = 11,
    CONFIG_BTADD_FILE = 12,
    CONFIG_FREQCAL_FILE = 13,
};

// Login panel (panel 1 of Login.uir).
enum {
    LOGIN_PASSWORD = 2,  // WritePassword
    LOGIN_BUTTON = 3,    // button: Login
    LOGIN_QUIT = 4,      // button: LoginQuit
};
