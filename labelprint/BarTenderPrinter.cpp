// Label printing through BarTender. Failures of the data file and of the script
// go to the error log; the creation and the quit report by their result alone.
#include "BarTenderPrinter.h"

#include <cstdio>
#include <cstring>

#include "Main.h"
#include "bartender.h"
#include "cvi.h"

CAObjHandle AppHandle = 0;

namespace {

constexpr char kScriptFile[] = "/BarTender cmd/BT Printer.xml";
constexpr char kDataFile[] = "/BarTender cmd/BT SN.txt";

}  // namespace

int NewBarTenderApplication(void) {
    // The local machine, multithreading support on, locale 0.
    HRESULT status = BarTender_NewIBtApplication(nullptr, 1, 0, 0, &AppHandle);
    return status == S_OK ? 0 : 1;
}

int WriteBTToTxtForDB(const char* text) {
    // A folder too long for the path buffer, or unknown (empty), is refused like a
    // file that does not open.
    char path[MAX_PATHNAME_LEN];
    int length = std::snprintf(path, sizeof path, "%s%s", PrjPath, kDataFile);
    if (PrjPath[0] == '\0' || length < 0 || static_cast<std::size_t>(length) >= sizeof path) {
        LogError("无法打开BT SN.txt！");
        return 1;
    }

    // Truncated at the open: a shorter address must not leave the tail of an
    // older, longer one behind it for the label to print.
    int file = CVI_OpenFile(path, VAL_READ_WRITE, VAL_TRUNCATE, VAL_ASCII);
    if (file == -1) {
        LogError("无法打开BT SN.txt！");
        return 1;
    }
    if (CVI_WriteFile(file, text, std::strlen(text)) == -1) {
        CVI_CloseFile(file);
        LogError("蓝牙地址写入BT SN.txt失败！");
        return 1;
    }
    if (CVI_CloseFile(file) == -1) {
        LogError("无法关闭BT SN.txt！");
        return 1;
    }
    return 0;
}

int BarTenderPrinter(void) {
    // An unknown (empty) folder would name a script at the filesystem's root.
    if (PrjPath[0] == '\0') {
        LogError("执行BT Printer.xml文件失败！");
        return 1;
    }
    // Room for the script's path below any folder PrjPath can hold.
    char path[sizeof PrjPath + sizeof kScriptFile];
    std::snprintf(path, sizeof path, "%s%s", PrjPath, kScriptFile);

    char* response = nullptr;
    HRESULT status = BarTender_IBtApplicationXMLScript(
        AppHandle, nullptr, path, BarTender_ScriptSourceFile, nullptr, &response);
    // BarTender's answer is not used; it is ours to free.
    if (response != nullptr) CA_FreeMemory(response);
    if (status != S_OK) {
        LogError("执行BT Printer.xml文件失败！");
        return 1;
    }
    return 0;
}

int QuitBarTenderApplication(void) {
    HRESULT status = BarTender_IBtApplicationQuit(AppHandle, nullptr, 0);
    return status == S_OK ? 0 : 1;
}
