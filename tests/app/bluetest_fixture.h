// The main panel of this edition loaded from the real panel file, and a prepared
// device test interface that answers what a test sets and records every call.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "BlueTestBackend.h"
#include "Config.h"
#include "Main.h"
#include "Panels.h"
#include "engine.h"
#include "harness.h"

namespace bluetest {

// The device's answers are set before a worker starts; the calls are read after
// it has finished.
class PreparedTestEngine : public TestEngineBackend {
public:
    int openResult = 1;
    int versionResult = 1;
    int writeResult = 1;
    std::string version, btAdd, btName, xtalLoadCap, xtalTrim, freeText;

    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

    // Open waits until Release: lets a test act while a worker is inside its job.
    void HoldOpen() {
        std::lock_guard<std::mutex> lock(mutex_);
        hold_ = true;
    }
    void WaitUntilHeld() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return held_; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        hold_ = false;
        changed_.notify_all();
    }

    int Open() override {
        Record("Open");
        std::unique_lock<std::mutex> lock(mutex_);
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !hold_; });
        return openResult;
    }
    void Close() override { Record("Close"); }
    int ReadFwVersion(char (&buffer)[TE_TEXT_SIZE]) override {
        Record("ReadFwVersion");
        std::snprintf(buffer, sizeof buffer, "%s", version.c_str());
        return versionResult;
    }
    int ReadAllParams(char (&address)[TE_TEXT_SIZE], char (&name)[TE_TEXT_SIZE],
                      char (&loadCap)[TE_TEXT_SIZE], char (&trim)[TE_TEXT_SIZE],
                      char (&free)[TE_FREE_TEXT_SIZE]) override {
        Record("ReadAllParams");
        std::snprintf(address, sizeof address, "%s", btAdd.c_str());
        std::snprintf(name, sizeof name, "%s", btName.c_str());
        std::snprintf(loadCap, sizeof loadCap, "%s", xtalLoadCap.c_str());
        std::snprintf(trim, sizeof trim, "%s", xtalTrim.c_str());
        std::snprintf(free, sizeof free, "%s", freeText.c_str());
        return 1;
    }
    int WriteBtName(const char* name) override {
        Record("WriteBtName(" + std::string(name) + ")");
        return writeResult;
    }
    int WriteBtAdd(const char* lap, const char* uap, const char* nap) override {
        Record("WriteBtAdd(" + std::string(lap) + "," + uap + "," + nap + ")");
        return writeResult;
    }
    int WriteXtalLoadCap(int loadCap) override {
        Record("WriteXtalLoadCap(" + std::to_string(loadCap) + ")");
        return writeResult;
    }
    int WriteXtalTrim(int trim) override {
        Record("WriteXtalTrim(" + std::to_string(trim) + ")");
        return writeResult;
    }
    int WriteAll(const char* lap, const char* uap, const char* nap, const char* name, int loadCap,
                 int trim, const char* free) override {
        Record("WriteAll(" + std::string(lap) + "," + uap + "," + nap + "," + name + "," +
               std::to_string(loadCap) + "," + std::to_string(trim) + "," + free + ")");
        return writeResult;
    }

private:
    void Record(std::string call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;  // guarded by mutex_
    bool hold_ = false;               // guarded by mutex_
    bool held_ = false;               // guarded by mutex_
};

// The engine with this edition's main panel, as start-up loads it.
class MainPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        App_ver = kEditionAppVer;
        mainpanel = harness_.LoadMainPanel(App_ver);
        ASSERT_GT(mainpanel, 0);
        ShowTestStatus(0);
    }
    void TearDown() override { cvi::WaitForPoolIdle(); }

    // The operator presses a button and waits for its worker to finish.
    void Press(int button) {
        cvi::input::Click(mainpanel, button);
        cvi::WaitForPoolIdle();
    }
    std::string Outcome() const { return fwtest::Outcome(mainpanel); }
    std::string Text(int control) const { return fwtest::Text(mainpanel, control); }
    int Number(int control) const { return static_cast<int>(fwtest::Number(mainpanel, control)); }

    fwtest::Harness harness_;
};

}  // namespace bluetest
