// The program's panels loaded as start-up loads them, with a record that is not
// the file's, for the configuration and login tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Config.h"
#include "Login.h"
#include "Main.h"
#include "Panels.h"
#include "harness.h"
#include "inifile_backend.h"
#include "pwctrl.h"

namespace fwtest {

class ProgramPanels : public ::testing::Test {
protected:
    void SetUp() override {
        harness_.CopyPanels();
        mainpanel = LoadPanel(0, "Main_CN2.uir", 1);
        configpanel = LoadPanel(0, "Config.uir", 1);
        loginpanel = LoadPanel(0, "Login.uir", 1);
        ASSERT_GT(mainpanel, 0);
        ASSERT_GT(configpanel, 0);
        ASSERT_GT(loginpanel, 0);
        GetProjectDir(PrjPath);
        PasswordCtrl_ConvertFromString(loginpanel, LOGIN_PASSWORD);
        PasswordCtrl_ConvertFromString(configpanel, CONFIG_NEW_PASSWORD);
        sConfigIni.transType = 77;
        std::memset(sConfigIni.adminPassword, 0, sizeof sConfigIni.adminPassword);
        std::strcpy(sConfigIni.freqCalFile, "old-freq");
        std::strcpy(sConfigIni.btAddFile, "old-add");
        std::strcpy(sConfigIni.btNameFile, "old-name");
        std::memset(passwordValue, 0, sizeof passwordValue);
    }

    void TearDown() override {
        Ini_Dispose(configInifile);
        configInifile = nullptr;
        inifile::SetFileOps(nullptr);
        inifile::ClearFailures();
    }

    void WriteCfg(const std::string& bytes) { harness_.WriteFile("Config/Cfg.ini", bytes); }
    std::string Cfg() const { return harness_.ReadFile("Config/Cfg.ini"); }

    // "title|text" of every popup so far, then forgets them.
    std::vector<std::string> TakePopups() {
        std::vector<std::string> texts;
        for (const auto& popup : harness_.view().Popups()) {
            texts.push_back(popup.title + "|" + popup.text);
        }
        harness_.view().ClearPopups();
        return texts;
    }

    // The operator opens the login panel from the menu, types and presses Login.
    void LogIn(const std::string& typed) {
        cvi::input::Menu(mainpanel, MAIN_MENU_LOGIN);
        cvi::input::Type(loginpanel, LOGIN_PASSWORD, typed);
        cvi::input::Click(loginpanel, LOGIN_BUTTON);
    }

    Harness harness_;
};

}  // namespace fwtest
