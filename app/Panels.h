// Control numbers of the four panels, as the panel files assign them.
#pragma once

// Main panel (panel 1 of Main_CN2.uir / Main_EN2.uir).
enum {
    MAIN_ERROR_LOG = 4,        // text box: error log
    MAIN_TRANS_TYPE = 5,       // ring: "Trans Type" for the device-parameter actions
    MAIN_BT_NAME = 7,          // device name
    MAIN_LAP = 8,              // Bluetooth address, lower part (6 hex digits)
    MAIN_UAP = 9,              // upper part (2 hex digits)
    MAIN_NAP = 10,             // non-significant part (4 hex digits)
    MAIN_XTAL_TRIM = 16,
    MAIN_XTAL_LOAD_CAP = 17,
    MAIN_ADDRESS_HINT = 24,    // hint of the address checks
    MAIN_FW_VERSION_READ = 25, // version read from the device
    MAIN_FREE_TEXT = 26,       // text box
    MAIN_FREQCAL_FILE = 27,
    MAIN_BTNAME_FILE = 29,
    MAIN_BTADD_FILE = 31,
    MAIN_OTA_FILE_PATH = 37,
    MAIN_PROGRESS_VALUE = 40,
    MAIN_DEVICE_NAME = 46,
    MAIN_FW_VERSION_AFTER = 47,
    MAIN_FW_VERSION = 49,
    MAIN_INFO_LOG = 59,        // text box: information log
    MAIN_PROGRESS_TEXT = 60,
};

// Configuration panel (panel 1 of Config.uir).
enum {
    CONFIG_TRANS_TYPE = 4,
    CONFIG_NEW_PASSWORD = 5,
    CONFIG_BTNAME_FILE = 11,
    CONFIG_BTADD_FILE = 12,
    CONFIG_FREQCAL_FILE = 13,
};

// Login panel (panel 1 of Login.uir).
enum {
    LOGIN_PASSWORD = 2,
};
