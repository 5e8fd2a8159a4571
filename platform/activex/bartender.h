// The wrapper of BarTender's automation interface IBtApplication: the three
// operations the label printing calls. Each returns a COM status, 0 on success.
#pragma once

#include "activex.h"

// The script argument of XMLScript: the script itself, or the path of its file.
enum { BarTender_ScriptSourceText = 0, BarTender_ScriptSourceFile = 1 };

// Creates BarTender's application object. `server`: null or "" for this machine.
// On success the object's handle is written to `objectHandle`; on failure it is
// left as it was.
HRESULT BarTender_NewIBtApplication(const char* server, int supportMultithreading, LCID locale,
                                    int reserved, CAObjHandle* objectHandle);

// Has BarTender run an XML script. `messages`: null when no messages object is
// wanted (this library hands out none and writes 0 there otherwise). `response`:
// null, or where the response text goes (null when BarTender gave none); the text
// belongs to the caller, who frees it with CA_FreeMemory.
HRESULT BarTender_IBtApplicationXMLScript(CAObjHandle objectHandle, ERRORINFO* errorInfo,
                                          const char* script, int sourceType, CAObjHandle* messages,
                                          char** response);

// Has BarTender quit, with the save option for its open formats.
HRESULT BarTender_IBtApplicationQuit(CAObjHandle objectHandle, ERRORINFO* errorInfo,
                                     int saveOption);
