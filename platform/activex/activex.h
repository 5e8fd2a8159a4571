// The ActiveX (automation) library as the program sees it: object handles, COM
// status codes, the error-information record and the memory it hands out.
//
// Every call may come from any thread. Statuses are COM HRESULTs: 0 (S_OK) and
// other non-negative values are successes, negative values are failures.
#pragma once

#include <cstdint>

using HRESULT = std::int32_t;
using LCID = std::uint32_t;
// An automation object the library holds for the program; 0 names none.
using CAObjHandle = std::int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
// No automation server is registered for the class.
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
// A server on another machine was asked for; this library reaches none.
inline constexpr HRESULT RPC_S_SERVER_UNAVAILABLE_HR = static_cast<HRESULT>(0x800706BAu);
// The handle names no object of this library.
inline constexpr HRESULT E_CVIAUTO_INVALID_OBJ_HANDLE = static_cast<HRESULT>(0x80040201u);

// Filled by a call that is handed one and fails; left alone on success.
struct ERRORINFO {
    HRESULT sCode;
    char source[64];
    char description[256];
};

// Frees a block (a response text, say) that this library allocated and handed
// to the caller. Null and blocks not from this library are ignored.
void CA_FreeMemory(void* block);

// Releases the library's hold on an object. S_OK, or E_CVIAUTO_INVALID_OBJ_HANDLE.
HRESULT CA_DiscardObjHandle(CAObjHandle objectHandle);
