// A BarTender automation server for tests: registered for BarTender's class
// while it lives, it records every call and answers the statuses a test chose.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "activex_backend.h"
#include "bartender_backend.h"

namespace fwtest {

// One XMLScript call as the fake received it; sourceType stays -1 only if a ScriptCall is built
// without the call's arguments.
struct ScriptCall {
    std::string script;
    int sourceType = -1;
    bool messagesRequested = false;
};

class FakeBtApplication : public bartender::IBtApplication {
public:
    // Sets the status and response that every later XMLScript call gets until the next
    // AnswerScript; a nullopt response makes later calls hand back no response.
    void AnswerScript(HRESULT status, std::optional<std::string> response) {
        std::lock_guard lock(mutex_);
        scriptStatus_ = status;
        response_ = std::move(response);
    }
    void AnswerQuit(HRESULT status) {
        std::lock_guard lock(mutex_);
        quitStatus_ = status;
    }
    // Returns a copy taken under the lock, so a test can inspect it while a worker thread is still
    // calling the fake.
    std::vector<ScriptCall> Scripts() const {
        std::lock_guard lock(mutex_);
        return scripts_;
    }
    std::vector<int> Quits() const {
        std::lock_guard lock(mutex_);
        return quits_;
    }

    // The call is recorded before answering, so refused scripts also show in Scripts(). `response`
    // is overwritten with the chosen answer even on failure, and errorDescription is set only for
    // a negative (failing) HRESULT; otherwise the caller's string is left as it was.
    HRESULT XMLScript(const std::string& script, int sourceType, bool messagesRequested,
                      std::optional<std::string>& response,
                      std::string& errorDescription) override {
        std::lock_guard lock(mutex_);
        scripts_.push_back({script, sourceType, messagesRequested});
        response = response_;
        if (scriptStatus_ < 0) errorDescription = "the fake refused the script";
        return scriptStatus_;
    }
    // Records saveOption even when the quit is refused; errorDescription follows the same
    // negative-HRESULT rule as XMLScript.
    HRESULT Quit(int saveOption, std::string& errorDescription) override {
        std::lock_guard lock(mutex_);
        quits_.push_back(saveOption);
        if (quitStatus_ < 0) errorDescription = "the fake refused to quit";
        return quitStatus_;
    }

private:
    // Mutable so the const getters can lock it.
    mutable std::mutex mutex_;
    HRESULT scriptStatus_ = S_OK;          // guarded by mutex_
    std::optional<std::string> response_;  // guarded by mutex_
    HRESULT quitStatus_ = S_OK;            // guarded by mutex_
    std::vector<ScriptCall> scripts_;      // guarded by mutex_
    std::vector<int> quits_;               // guarded by mutex_
};

// Each successful creation hands out a new FakeBtApplication.
class FakeBarTenderServer {
public:
    // The factory lambda captures this, so it must not run after destruction. Every request is
    // recorded, refused ones too. A negative createStatus_ returns before `object` or last_ are
    // touched, so last_ keeps the previous success. Each success makes a fresh FakeBtApplication,
    // replacing last_.
    FakeBarTenderServer() {
        activex::RegisterServer(bartender::kApplicationClassId,
                                [this](const activex::CreateRequest& request,
                                       std::shared_ptr<activex::AutomationObject>& object) {
                                    std::lock_guard lock(mutex_);
                                    requests_.push_back(request);
                                    if (createStatus_ < 0) return createStatus_;
                                    last_ = std::make_shared<FakeBtApplication>();
                                    object = last_;
                                    return createStatus_;
                                });
    }
    // Unregisters the class id so no later creation reaches the lambda's dangling this.
    ~FakeBarTenderServer() { activex::UnregisterServer(bartender::kApplicationClassId); }
    // Copies are deleted because the registered lambda is bound to this particular object's
    // address.
    FakeBarTenderServer(const FakeBarTenderServer&) = delete;
    FakeBarTenderServer& operator=(const FakeBarTenderServer&) = delete;

    void AnswerCreate(HRESULT status) {
        std::lock_guard lock(mutex_);
        createStatus_ = status;
    }
    std::vector<activex::CreateRequest> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // The object of the last successful creation, or null.
    std::shared_ptr<FakeBtApplication> LastApplication() const {
        std::lock_guard lock(mutex_);
        return last_;
    }

private:
    mutable std::mutex mutex_;
    HRESULT createStatus_ = S_OK;                   // guarded by mutex_
    std::vector<activex::CreateRequest> requests_;  // guarded by mutex_
    std::shared_ptr<FakeBtApplication> last_;       // guarded by mutex_
};

}  // namespace fwtest
