// Backend side of the ActiveX library: automation servers register here, and
// the wrappers of a server's interfaces (bartender.cpp) create and reach their
// objects through it. The program itself includes only activex.h and the wrappers.
//
// On this platform no automation server is installed: a class that no one has
// registered answers REGDB_E_CLASSNOTREG, as a machine without the server does.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "activex.h"

namespace activex {

// Base of every object a server hands out. Servers implement their interfaces
// as classes derived from it; the wrappers find an interface by dynamic_cast.
// Methods may be called from any thread at once, so objects guard their state.
class AutomationObject {
public:
    virtual ~AutomationObject() = default;
};

// What the program asked for when it created an object.
struct CreateRequest {
    std::string classId;      // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case
    std::string interfaceId;  // same form
    int supportMultithreading = 0;
    LCID locale = 0;
    int reserved = 0;
};

// Creates the object for a request: a success status and the object, or a
// failure status (the object is then ignored).
using ServerFactory =
    std::function<HRESULT(const CreateRequest& request, std::shared_ptr<AutomationObject>& object)>;

// Registers (or replaces) the server of a class. Ids are compared ignoring case.
void RegisterServer(std::string_view classId, ServerFactory factory);
void UnregisterServer(std::string_view classId);

// ---- for wrappers ----------------------------------------------------------------

// Creates an object of a registered class on the local machine and writes its
// new handle; on failure the handle is left as it was. A non-empty server name
// (another machine) answers RPC_S_SERVER_UNAVAILABLE_HR.
HRESULT CreateObject(std::string_view classId, std::string_view interfaceId, const char* server,
                     int supportMultithreading, LCID locale, int reserved,
                     CAObjHandle* objectHandle);

// The object a handle names, or null.
std::shared_ptr<AutomationObject> FindObject(CAObjHandle objectHandle);

// A zero-terminated copy of `text` that the caller frees with CA_FreeMemory;
// null when memory runs out.
char* AllocateText(std::string_view text);

// Fills an error-information record the caller handed in (null: nothing).
void FillErrorInfo(ERRORINFO* errorInfo, HRESULT status, std::string_view source,
                   std::string_view description);

// ---- for tests -------------------------------------------------------------------

// Blocks handed out by AllocateText and not yet freed.
std::size_t OutstandingAllocations();
// Objects held under a handle.
std::size_t ObjectCount();

}  // namespace activex
