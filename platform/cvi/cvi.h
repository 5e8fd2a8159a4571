// The run-time engine as the program sees it: panels and controls, popups, the
// event loop, the default thread pool, time, paths, Fmt, RS232 and files.
//
// Every call may come from any thread. The engine's model is the truth; the view
// (Qt in the programs, headless in tests) applies each change on its GUI thread.
// Failures are negative codes (see the UIE*, RS232 and thread-pool codes below).
#pragma once

#include <cstddef>

#define CVICALLBACK

// Callback signatures: a control callback reads the event code (third argument)
// and returns 0; a menu callback returns nothing.
using CtrlCallbackPtr = int (*)(int panel, int control, int event, void* callbackData,
                                int eventData1, int eventData2);
using MenuCallbackPtr = void (*)(int menuBar, int menuItem, void* callbackData, int panel);
using ThreadFunctionPtr = int (*)(void* functionData);

// Event codes handed to control callbacks.
enum {
    EVENT_NONE = 0,
    EVENT_COMMIT = 1,
    EVENT_VAL_CHANGED = 2,
    EVENT_GOT_FOCUS = 3,
    EVENT_LOST_FOCUS = 4,
};

// Control and panel attributes.
enum {
    ATTR_DIMMED = 500,
    ATTR_LABEL_TEXT = 510,
    ATTR_VISIBLE = 530,
    ATTR_MAX_ENTRY_LENGTH = 540,
    ATTR_TITLE = 573,
};

// User-interface error codes.
enum {
    UIENoError = 0,
    UIENotAttached = -1,
    UIEPanelFileNotFound = -12,
    UIEBadPanelFile = -13,
    UIEPanelNotInFile = -14,
    UIEDuplicateControl = -15,
    UIEUnknownCallback = -16,
    UIEInvalidPanel = -42,
    UIEInvalidControl = -43,
    UIEInvalidAttribute = -44,
    UIEInvalidValueType = -45,
    UIENotInEventLoop = -46,
    UIENoView = -47,
};

// Default thread pool and its error codes.
enum {
    DEFAULT_THREAD_POOL_HANDLE = -1,
    CMT_ERR_INVALID_POOL = -14600,
    CMT_ERR_NULL_FUNCTION = -14601,
    CMT_ERR_INVALID_ID = -14602,
    CMT_ERR_POOL_STOPPED = -14603,
};

// RS232 error codes (the engine's own; see the README for the port mapping).
enum {
    kRS232InvalidPortNumber = -2,
    kRS232PortNotOpen = -3,
    kRS232CannotOpenPort = -4,
    kRS232BadParameter = -5,
    kRS232IoError = -6,
    kRS232WriteTimeout = -99,
};

// Password control value attribute (pwctrl).
enum { ATTR_PASSWORD_VAL = 1001 };

// FileSelectPopup results.
enum { VAL_NO_FILE_SELECTED = 0, VAL_EXISTING_FILE_SELECTED = 1, VAL_NEW_FILE_SELECTED = 2 };

enum { MAX_PATHNAME_LEN = 260 };

// ---- start-up ----------------------------------------------------------------
// Non-zero when the engine is attached and ready; the start-up code has already
// attached it before the program's main runs, so this answers at once then.
int InitRunTimeEngine(void* hInstance, char* argv[], int reserved);

// ---- panels ------------------------------------------------------------------
// A handle (> 0) or a negative UIE code. Binds the callbacks the file names.
int LoadPanel(int parentPanel, const char* panelFile, int panelResourceId);
int DisplayPanel(int panel);
int HidePanel(int panel);
int DiscardPanel(int panel);
int SetActivePanel(int panel);
int SetActiveCtrl(int panel, int control);
int SetPanelAttribute(int panel, int attribute, const char* value);
int SetPanelAttribute(int panel, int attribute, int value);
int GetPanelAttribute(int panel, int attribute, int* value);
int SetCtrlAttribute(int panel, int control, int attribute, int value);
int SetCtrlAttribute(int panel, int control, int attribute, const char* value);
int GetCtrlAttribute(int panel, int control, int attribute, int* value);

// ---- values ------------------------------------------------------------------
// On a text box a text is appended; elsewhere the value is replaced. A text longer
// than the control's limit is cut there, never inside a GBK double-byte character.
int SetCtrlVal(int panel, int control, const char* value);
int SetCtrlVal(int panel, int control, int value);
int SetCtrlVal(int panel, int control, double value);
int GetCtrlVal(int panel, int control, int* value);
int GetCtrlVal(int panel, int control, double* value);
// Text into a buffer of `size` bytes: never writes past it, always terminates.
int GetCtrlValText(int panel, int control, char* buffer, std::size_t size);
template <std::size_t N>
int GetCtrlVal(int panel, int control, char (&buffer)[N]) {
    return GetCtrlValText(panel, control, buffer, N);
}
int ResetTextBox(int panel, int control, const char* text);

// ---- popups (modal, main thread) -------------------------------------------
int MessagePopup(const char* title, const char* message);
int ConfirmPopup(const char* title, const char* message);  // 1 yes, 0 no
int FileSelectPopupSized(const char* defaultDirectory, const char* defaultFileSpec,
                         const char* fileTypeList, const char* title, int buttonLabel,
                         int restrictDirectory, int restrictExtension, int allowCancel,
                         int allowMakeDirectory, char* pathName, std::size_t pathSize);
template <std::size_t N>
int FileSelectPopup(const char* defaultDirectory, const char* defaultFileSpec,
                    const char* fileTypeList, const char* title, int buttonLabel,
                    int restrictDirectory, int restrictExtension, int allowCancel,
                    int allowMakeDirectory, char (&pathName)[N]) {
    return FileSelectPopupSized(defaultDirectory, defaultFileSpec, fileTypeList, title, buttonLabel,
                                restrictDirectory, restrictExtension, allowCancel,
                                allowMakeDirectory, pathName, N);
}

// ---- event loop ---------------------------------------------------------------
int RunUserInterface();
int QuitUserInterface(int returnCode);

// ---- default thread pool ------------------------------------------------------
// The id is written before the function can run and stays valid until released.
int CmtScheduleThreadPoolFunction(int poolHandle, ThreadFunctionPtr function, void* data,
                                  int* threadFunctionId);
int CmtReleaseThreadPoolFunctionID(int poolHandle, int threadFunctionId);
int CmtGetErrorMessageSized(int errorCode, char* buffer, std::size_t size);
template <std::size_t N>
int CmtGetErrorMessage(int errorCode, char (&buffer)[N]) {
    return CmtGetErrorMessageSized(errorCode, buffer, N);
}

// ---- utility ------------------------------------------------------------------
int GetProjectDirSized(char* directory, std::size_t size);
template <std::size_t N>
int GetProjectDir(char (&directory)[N]) {
    return GetProjectDirSized(directory, N);
}
// One program per program folder, told by the panel files it has loaded and their
// folder (where it can be opened): sets *thereIsAnotherInstance to 1 when another
// process holds one of them, else to 0 (and this process holds them all from then
// on, until it ends or a later check fails or finds another program). Negative
// when the check cannot be made (no panel file loaded, one that cannot be opened,
// a file or folder that cannot be locked): that never counts as "no other program".
// Activating the other program's window is not offered here: the argument is ignored.
// Errors: UIEInvalidValueType for a null pointer, UIEPanelFileNotFound when no panel
// file is loaded, else the system's error number negated.
enum { DO_NOT_ACTIVATE_OTHER_INSTANCE = 0, ACTIVATE_OTHER_INSTANCE = 1 };
int CheckForDuplicateAppInstance(int activateOtherInstance, int* thereIsAnotherInstance);
int SplitPathSized(const char* path, char* drive, std::size_t driveSize, char* folder,
                   std::size_t folderSize, char* file, std::size_t fileSize);
template <std::size_t D, std::size_t F, std::size_t N>
int SplitPath(const char* path, char (&drive)[D], char (&folder)[F], char (&file)[N]) {
    return SplitPathSized(path, drive, D, folder, F, file, N);
}
void Delay(double seconds);
int GetSystemDate(int* month, int* day, int* year);
int CVI_GetSystemTime(int* hours, int* minutes, int* seconds);

// ---- formatting ---------------------------------------------------------------
// "%s<..." formats into the text target: the part after '<' is copied, with %s
// taking a text and %i/%d an int. Returns the number of values used, or negative.
int FmtSized(char* target, std::size_t size, const char* format, ...);
template <std::size_t N, typename... Args>
int Fmt(char (&target)[N], const char* format, Args... args) {
    return FmtSized(target, N, format, args...);
}

// ---- RS232 ---------------------------------------------------------------------
// Ports 1 to 8; "COMn" names a Linux device (rs232_backend.h gives the mapping).
// Failures are the kRS232* codes; each port keeps its last one.
// Opens (or opens afresh) with parity 0 none, 1 odd, 2 even, 3 mark, 4 space,
// 5 to 8 data bits, 1 or 2 stop bits; the queue sizes are left to the system.
// The port's time-out is 10 s until SetComTime changes it.
int OpenComConfig(int port, const char* deviceName, long baudRate, int parity, int dataBits,
                  int stopBits, int inputQueueSize, int outputQueueSize);
int CloseCom(int port);
// Reads until `count` bytes came or the time-out passed: the count read (0 when
// nothing came), or negative.
int ComRd(int port, char* buffer, std::size_t count);
// All bytes or kRS232WriteTimeout when the time-out passed first.
int ComWrt(int port, const char* buffer, std::size_t count);
int FlushInQ(int port);   // drops the bytes received and not read
int FlushOutQ(int port);  // drops the bytes written and not yet sent
// Time-out of reads and writes, in seconds, real time; 0 takes only what is ready.
int SetComTime(int port, double seconds);

// ---- files ---------------------------------------------------------------------
enum { VAL_READ_WRITE = 0, VAL_READ_ONLY = 1, VAL_WRITE_ONLY = 2 };
enum { VAL_TRUNCATE = 0, VAL_APPEND = 1, VAL_OPEN_AS_IS = 2 };
enum { VAL_BINARY = 0, VAL_ASCII = 1 };
int CVI_OpenFile(const char* path, int readWriteMode, int action, int fileType);  // -1 fails
int CVI_WriteFile(int fileHandle, const char* buffer, std::size_t count);         // -1 fails
int CVI_CloseFile(int fileHandle);                                                // -1 fails
