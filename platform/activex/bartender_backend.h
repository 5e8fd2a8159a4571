// Backend side of the BarTender wrapper: the interface a BarTender automation
// server implements, and the ids it registers under (activex_backend.h).
#pragma once

#include <optional>
#include <string>

#include "activex_backend.h"

namespace bartender {

inline constexpr const char* kApplicationClassId = "{B9425246-4131-11D2-BE48-004005A04EDF}";
inline constexpr const char* kIBtApplicationId = "{75248841-42D0-11D2-B7D3-00104B639F6F}";

// IBtApplication as the server implements it. On failure a method may set
// `errorDescription`; the wrapper hands it on in the caller's ERRORINFO.
class IBtApplication : public activex::AutomationObject {
public:
    // `response`: the text handed back to the caller, if any (also on failure).
    virtual HRESULT XMLScript(const std::string& script, int sourceType, bool messagesRequested,
                              std::optional<std::string>& response,
                              std::string& errorDescription) = 0;
    virtual HRESULT Quit(int saveOption, std::string& errorDescription) = 0;
};

}  // namespace bartender
