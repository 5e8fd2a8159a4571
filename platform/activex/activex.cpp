// The ActiveX library stand-in: the registry of automation servers, the table of
// object handles and the memory handed to callers.
//
// One lock guards the registry, the handle table and the block set; servers and
// their objects are always called without it, so a server may call back in.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_set>

#include "activex_backend.h"

namespace activex {

namespace {

struct Library {
    std::mutex mutex;
    std::map<std::string, ServerFactory> servers;                      // guarded by mutex
    std::map<CAObjHandle, std::shared_ptr<AutomationObject>> objects;  // guarded by mutex
    CAObjHandle nextHandle = 1;                                        // guarded by mutex
    std::unordered_set<void*> blocks;                                  // guarded by mutex
};

Library& TheLibrary() {
    static Library library;
    return library;
}

std::string UpperId(std::string_view id) {
    std::string upper(id);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

void CopyText(char* target, std::size_t size, std::string_view text) {
    std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}

}  // namespace

void RegisterServer(std::string_view classId, ServerFactory factory) {
    Library& library = TheLibrary();
    std::lock_guard lock(library.mutex);
    library.servers[UpperId(classId)] = std::move(factory);
}

void UnregisterServer(std::string_view classId) {
    Library& library = TheLibrary();
    std::lock_guard lock(library.mutex);
    library.servers.erase(UpperId(classId));
}

HRESULT CreateObject(std::string_view classId, std::string_view interfaceId, const char* server,
                     int supportMultithreading, LCID locale, int reserved,
                     CAObjHandle* objectHandle) {
    if (objectHandle == nullptr) return E_POINTER;
    if (server != nullptr && server[0] != '\0') return RPC_S_SERVER_UNAVAILABLE_HR;

    CreateRequest request;
    request.classId = UpperId(classId);
    request.interfaceId = UpperId(interfaceId);
    request.supportMultithreading = supportMultithreading;
    request.locale = locale;
    request.reserved = reserved;

    Library& library = TheLibrary();
    ServerFactory factory;
    {
        std::lock_guard lock(library.mutex);
        auto found = library.servers.find(request.classId);
        if (found == library.servers.end()) return REGDB_E_CLASSNOTREG;
        factory = found->second;
    }
    std::shared_ptr<AutomationObject> object;
    HRESULT status = factory(request, object);
    if (status < 0) return status;
    if (!object) return E_FAIL;  // a server that claims success must give an object

    std::lock_guard lock(library.mutex);
    while (library.objects.count(library.nextHandle) != 0) {
        library.nextHandle = library.nextHandle == INT32_MAX ? 1 : library.nextHandle + 1;
    }
    CAObjHandle handle = library.nextHandle;
    library.nextHandle = handle == INT32_MAX ? 1 : handle + 1;
    library.objects.emplace(handle, std::move(object));
    *objectHandle = handle;
    return status;
}

std::shared_ptr<AutomationObject> FindObject(CAObjHandle objectHandle) {
    Library& library = TheLibrary();
    std::lock_guard lock(library.mutex);
    auto found = library.objects.find(objectHandle);
    return found == library.objects.end() ? nullptr : found->second;
}

char* AllocateText(std::string_view text) {
    auto* block = static_cast<char*>(std::malloc(text.size() + 1));
    if (block == nullptr) return nullptr;
    std::memcpy(block, text.data(), text.size());
    block[text.size()] = '\0';
    Library& library = TheLibrary();
    std::lock_guard lock(library.mutex);
    library.blocks.insert(block);
    return block;
}

void FillErrorInfo(ERRORINFO* errorInfo, HRESULT status, std::string_view source,
                   std::string_view description) {
    if (errorInfo == nullptr) return;
    errorInfo->sCode = status;
    CopyText(errorInfo->source, sizeof errorInfo->source, source);
    CopyText(errorInfo->description, sizeof errorInfo->description, description);
}

std::size_t OutstandingAllocations() {
    Library& library = TheLibrary();
    std::lock_guard lock(library.mutex);
    return library.blocks.size();
}

std::size_t ObjectCount() {
    Library& library = TheLibrary();
    std::lock_guard lock(library.mutex);
    return library.objects.size();
}

}  // namespace activex

void CA_FreeMemory(void* block) {
    if (block == nullptr) return;
    activex::Library& library = activex::TheLibrary();
    {
        std::lock_guard lock(library.mutex);
        // A block not from here (or freed twice) is left alone rather than corrupt the heap.
        if (library.blocks.erase(block) == 0) return;
    }
    std::free(block);
}

HRESULT CA_DiscardObjHandle(CAObjHandle objectHandle) {
    std::shared_ptr<activex::AutomationObject> object;
    {
        activex::Library& library = activex::TheLibrary();
        std::lock_guard lock(library.mutex);
        auto found = library.objects.find(objectHandle);
        if (found == library.objects.end()) return E_CVIAUTO_INVALID_OBJ_HANDLE;
        object = std::move(found->second);
        library.objects.erase(found);
    }
    return S_OK;  // the object goes when its last user lets go, outside the lock
}
