// The BarTender wrapper: each operation finds the IBtApplication behind a handle
// and hands the call to the server's object.
#include "bartender.h"

#include <memory>
#include <optional>
#include <string>

#include "bartender_backend.h"

namespace {

constexpr const char* kSource = "BarTender.Application";

// The application interface of the object a handle names; a status when none.
HRESULT FindApplication(CAObjHandle objectHandle, ERRORINFO* errorInfo,
                        std::shared_ptr<bartender::IBtApplication>& application) {
    // FindObject hands back a shared copy of the pointer, so the object stays alive through this
    // call even if another thread discards its handle meanwhile.
    std::shared_ptr<activex::AutomationObject> object = activex::FindObject(objectHandle);
    if (!object) {
        activex::FillErrorInfo(errorInfo, E_CVIAUTO_INVALID_OBJ_HANDLE, kSource,
                               "The object handle names no object.");
        return E_CVIAUTO_INVALID_OBJ_HANDLE;
    }
    // A null result means the handle names an object of another server's class, which
    // E_NOINTERFACE tells apart from an unknown handle.
    application = std::dynamic_pointer_cast<bartender::IBtApplication>(object);
    if (!application) {
        activex::FillErrorInfo(errorInfo, E_NOINTERFACE, kSource,
                               "The object does not support IBtApplication.");
        return E_NOINTERFACE;
    }
    return S_OK;
}

}  // namespace

// CreateObject upper-cases both ids and looks the class up among the registered servers; with none
// registered it answers REGDB_E_CLASSNOTREG and leaves the handle untouched.
HRESULT BarTender_NewIBtApplication(const char* server, int supportMultithreading, LCID locale,
                                    int reserved, CAObjHandle* objectHandle) {
    return activex::CreateObject(bartender::kApplicationClassId, bartender::kIBtApplicationId,
                                 server, supportMultithreading, locale, reserved, objectHandle);
}

HRESULT BarTender_IBtApplicationXMLScript(CAObjHandle objectHandle, ERRORINFO* errorInfo,
                                          const char* script, int sourceType, CAObjHandle* messages,
                                          char** response) {
    // Cleared before any check, so every early return leaves a null response and a 0 messages
    // handle; a caller that passes the response to CA_FreeMemory then frees nothing.
    if (response != nullptr) *response = nullptr;
    if (messages != nullptr) *messages = 0;
    std::shared_ptr<bartender::IBtApplication> application;
    HRESULT status = FindApplication(objectHandle, errorInfo, application);
    if (status != S_OK) return status;
    if (script == nullptr) {
        activex::FillErrorInfo(errorInfo, E_POINTER, kSource, "No script was given.");
        return E_POINTER;
    }

    std::optional<std::string> text;
    std::string description;
    status = application->XMLScript(script, sourceType, messages != nullptr, text, description);
    // The server may give a text even on failure; it is copied into a block the library tracks.
    // When that copy fails, a success turns into E_OUTOFMEMORY while a failure keeps its own
    // status.
    if (text && response != nullptr) {
        *response = activex::AllocateText(*text);
        if (*response == nullptr && status >= 0) status = E_OUTOFMEMORY;
    }
    // Only negative statuses fill the record, so S_FALSE leaves it as it was.
    if (status < 0) activex::FillErrorInfo(errorInfo, status, kSource, description);
    return status;
}

HRESULT BarTender_IBtApplicationQuit(CAObjHandle objectHandle, ERRORINFO* errorInfo,
                                     int saveOption) {
    std::shared_ptr<bartender::IBtApplication> application;
    HRESULT status = FindApplication(objectHandle, errorInfo, application);
    if (status != S_OK) return status;
    std::string description;
    // The handle stays in the library's table after Quit; only CA_DiscardObjHandle removes it.
    status = application->Quit(saveOption, description);
    if (status < 0) activex::FillErrorInfo(errorInfo, status, kSource, description);
    return status;
}
