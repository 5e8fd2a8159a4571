// Start-up from the program's own main, the quit callback, the status
// indicator and the two logs, in the edition this test program is built for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Callbacks.h"
#include "Main.h"
#include "Panels.h"
#include "engine.h"
#include "harness.h"

namespace {

const bool kChinese = kEditionAppVer == 1;

const char* kCfgIni =
    "[BASE]\r\n"
    "Trans Type = 2\r\n"
    "Admin Password = \"admin\"\r\n"
    "FreqCal File = \"freq.csv\"\r\n"
    "BtAdd File = \"address.csv\"\r\n"
    "BtName File = \"name.csv\"\r\n"
    "\r\n";

constexpr int kIndicator[12] = {MAIN_PASS_TEXT,      MAIN_READY_TEXT,   MAIN_FAIL_TEXT,
                                MAIN_RUNNING_TEXT,   MAIN_STATUS_MARK,  MAIN_FAIL_LAMP,
                                MAIN_IDLE_LAMP,      MAIN_RUNNING_LAMP, MAIN_PROGRESS_TEXT,
                                MAIN_PROGRESS_VALUE, MAIN_RESULT_TITLE, MAIN_RESULT_RULE};

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        harness_.CopyPanels();
        harness_.WriteFile("Config/Cfg.ini", kCfgIni);
    }
    int RunMain() {
        char name[] = "fwupgrade";
        char* argv[] = {name, nullptr};
        return CviProgramMain(1, argv);
    }
    std::vector<std::string> PopupTexts() {
        std::vector<std::string> texts;
        for (const auto& popup : harness_.view().Popups()) {
            texts.push_back(popup.title + "|" + popup.text);
        }
        return texts;
    }
    fwtest::Harness harness_;
};

TEST_F(StartupTest, ShowsTheMainWindowInTheIdleStateAndQuitsOnlyOnYes) {
    struct Seen {
        std::string title, version, deviceName, freqCal, btAdd, btName;
        std::string noteTitle;
        std::vector<bool> indicator;
        bool mainShown = false, configShown = true, loginShown = true, loginPassword = false;
        int activePanel = 0;
    } seen;
    harness_.view().Post([&] {
        seen.title = cvi::PanelTitle(mainpanel);
        seen.noteTitle = cvi::PanelTitle(noteHandle);
        seen.version = fwtest::Text(mainpanel, MAIN_FW_VERSION);
        seen.deviceName = fwtest::Text(mainpanel, MAIN_DEVICE_NAME);
        seen.freqCal = fwtest::Text(mainpanel, MAIN_FREQCAL_FILE);
        seen.btAdd = fwtest::Text(mainpanel, MAIN_BTADD_FILE);
        seen.btName = fwtest::Text(mainpanel, MAIN_BTNAME_FILE);
        for (int control : kIndicator)
            seen.indicator.push_back(fwtest::Visible(mainpanel, control));
        seen.mainShown = cvi::PanelVisible(mainpanel);
        seen.configShown = cvi::PanelVisible(configpanel);
        seen.loginShown = cvi::PanelVisible(loginpanel);
        seen.loginPassword = cvi::QueryControl(loginpanel, LOGIN_PASSWORD)->password;
        seen.activePanel = cvi::ActivePanel();
        // A value-changed event does nothing; no keeps the program; yes ends it.
        QuitCallback(mainpanel, MAIN_QUIT, EVENT_VAL_CHANGED, nullptr, 0, 0);
        harness_.view().AnswerConfirm(0);
        cvi::input::Click(mainpanel, MAIN_QUIT);
        harness_.view().AnswerConfirm(1);
        cvi::input::Click(mainpanel, MAIN_QUIT);
    });
    const int panelBefore = cvi::PanelHandles().size();
    EXPECT_EQ(RunMain(), 0);

    EXPECT_EQ(App_ver, kChinese ? 1 : 2);
    EXPECT_EQ(seen.title, kChinese ? "TavloVesk固件升级工具V1.0.8 2025-05-21"
                                   : "Tavlo Vesk Firmware Upgrade Tool V1.0.8 2025-05-21");
    EXPECT_EQ(seen.noteTitle, kChinese ? "提示" : "Note");  // panel 2 of the main panel file
    EXPECT_EQ(seen.version, "V1.6.5");
    EXPECT_EQ(seen.deviceName, kChinese ? "TavloVesk" : "Tavlo Vesk");
    EXPECT_EQ(seen.freqCal, "freq.csv");
    EXPECT_EQ(seen.btAdd, "address.csv");
    EXPECT_EQ(seen.btName, "name.csv");
    EXPECT_EQ(seen.indicator, (std::vector<bool>{0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(seen.mainShown);
    EXPECT_FALSE(seen.configShown);
    EXPECT_FALSE(seen.loginShown);
    EXPECT_TRUE(seen.loginPassword);
    EXPECT_EQ(seen.activePanel, mainpanel);

    const std::string question = std::string("NOTE|") + (kChinese ? "确认退出吗？" : "Exit?");
    EXPECT_EQ(PopupTexts(), (std::vector<std::string>{question, question}));
    // The main panel is discarded; the other three end with the process.
    EXPECT_FALSE(cvi::PanelExists(mainpanel));
    EXPECT_TRUE(cvi::PanelExists(noteHandle));
    EXPECT_TRUE(cvi::PanelExists(configpanel));
    EXPECT_TRUE(cvi::PanelExists(loginpanel));
    EXPECT_EQ(static_cast<int>(cvi::PanelHandles().size()), panelBefore + 3);
}

TEST_F(StartupTest, AConfigurationThatCannotBeReadEndsWithItsPopupsAndExitCodeZero) {
    struct Case {
        const char* name;
        const char* cfgIni;  // nullptr: no file
        std::vector<std::string> popups;
    };
    const std::string failed = "ERROR|获取Cfg.ini文件失败！";
    const Case cases[] = {
        {"missing file", nullptr, {failed}},
        {"missing key",
         "[BASE]\r\nTrans Type = 2\r\nAdmin Password = \"a\"\r\nFreqCal File = \"f\"\r\n"
         "BtAdd File = \"b\"\r\n",
         {"Error|<BtName File> not find in Cfg.ini!", failed}},
        {"bad number",
         "[BASE]\r\nTrans Type = 0x10\r\nAdmin Password = \"a\"\r\nFreqCal File = \"f\"\r\n"
         "BtAdd File = \"b\"\r\nBtName File = \"c\"\r\n",
         {"Error|<Trans Type> not find in Cfg.ini!", failed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness_.view().ClearPopups();
        if (c.cfgIni == nullptr) {
            harness_.RemoveFile("Config/Cfg.ini");
        } else {
            harness_.WriteFile("Config/Cfg.ini", c.cfgIni);
        }
        EXPECT_EQ(RunMain(), 0);
        EXPECT_EQ(PopupTexts(), c.popups);
        EXPECT_FALSE(cvi::PanelVisible(mainpanel));
        EXPECT_TRUE(cvi::PanelExists(mainpanel));  // not discarded either
    }
}

TEST_F(StartupTest, APanelThatCannotBeLoadedEndsWithMinusOneAndNoMessage) {
    harness_.RemoveFile("Login.uir");
    EXPECT_EQ(RunMain(), -1);
    EXPECT_TRUE(harness_.view().Popups().empty());
    // Both panels of the main panel file and the configuration panel were loaded.
    EXPECT_EQ(cvi::PanelHandles().size(), 3u);
    EXPECT_LT(loginpanel, 0);

    harness_.RemoveFile(kChinese ? "Main_CN2.uir" : "Main_EN2.uir");
    EXPECT_EQ(RunMain(), -1);
    EXPECT_EQ(cvi::PanelHandles().size(), 3u);  // nothing more was loaded
}

// noteHandle is panel 2 of the main panel file: a main panel file without it is a
// panel that cannot be loaded.
TEST_F(StartupTest, AMainPanelFileWithoutPanel2EndsWithMinusOne) {
    const std::string file = kChinese ? "Main_CN2.uir" : "Main_EN2.uir";
    const std::string panels = harness_.ReadFile(file);
    const std::size_t panel2 = panels.find("{\"number\": 2,");
    ASSERT_NE(panel2, std::string::npos);
    // Panel 1 alone: the array ends after it.
    harness_.WriteFile(file, panels.substr(0, panels.rfind(',', panel2)) + "\n" +
                                 panels.substr(panels.rfind("]}")));
    harness_.view().Post([] { QuitUserInterface(0); });  // should start-up go on

    EXPECT_EQ(RunMain(), -1);
    EXPECT_TRUE(harness_.view().Popups().empty());
    EXPECT_EQ(cvi::PanelHandles(), std::vector<int>{mainpanel});
    EXPECT_LT(noteHandle, 0);
}

// A check for another program of the folder that cannot be made never counts as
// "no other program": start-up ends with its popup and reads no configuration.
TEST_F(StartupTest, WhenTheOneProgramCheckCannotBeMadeStartUpEndsWithItsPopup) {
    harness_.RemoveFile("Config/Cfg.ini");  // read, it would add its own popup
    cvi::instance::FailNext(cvi::instance::Operation::Lock);
    EXPECT_EQ(RunMain(), 0);
    cvi::instance::ClearFailures();
    EXPECT_EQ(PopupTexts(),
              std::vector<std::string>{
                  kChinese ? "ERROR|无法确认程序是否已在运行！"
                           : "ERROR|Cannot tell whether the program is already running!"});
    EXPECT_FALSE(cvi::PanelVisible(mainpanel));

    // The failure was the check's alone: the next start runs.
    harness_.view().ClearPopups();
    harness_.WriteFile("Config/Cfg.ini", kCfgIni);
    harness_.view().Post([] { QuitUserInterface(0); });
    EXPECT_EQ(RunMain(), 0);
    EXPECT_TRUE(PopupTexts().empty());
}

TEST_F(StartupTest, WithoutTheEngineMainEndsWithMinusOne) {
    cvi::Detach();
    EXPECT_EQ(RunMain(), -1);
    EXPECT_EQ(App_ver, kChinese ? 1 : 2);
}

class MainPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        mainpanel = harness_.LoadMainPanel(kEditionAppVer);
        ASSERT_GT(mainpanel, 0);
    }
    std::vector<bool> Indicator() {
        std::vector<bool> shown;
        for (int control : kIndicator) shown.push_back(fwtest::Visible(mainpanel, control));
        return shown;
    }
    fwtest::Harness harness_;
};

TEST_F(MainPanelTest, StatusIndicatorShowsExactlyTheRowOfTheState) {
    const std::vector<bool> rows[4] = {
        {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
        {0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 1},
        {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1},
        {0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1},
    };
    // Every order of states gives the row of the last one.
    for (int from = 0; from < 4; ++from) {
        for (int to = 0; to < 4; ++to) {
            ShowTestStatus(from);
            ShowTestStatus(to);
            EXPECT_EQ(Indicator(), rows[to]) << from << " -> " << to;
        }
    }
    for (int other : {5, -1, 4}) {
        ShowTestStatus(3);
        ShowTestStatus(other);
        EXPECT_EQ(Indicator(), rows[3]) << other;
    }
}

TEST_F(MainPanelTest, LogLinesCarryTheirStampsAndTheTextUnchanged) {
    LogInfo("Start");
    LogInfo("");
    LogInfo("100% done %d %s");
    LogError("读取版本号失败！");
    LogError("");
    harness_.clock().Advance(3661);
    LogError("later");
    EXPECT_EQ(fwtest::Text(mainpanel, MAIN_INFO_LOG),
              "2025-05-21 09:30:00 Start\n"
              "2025-05-21 09:30:00 \n"
              "2025-05-21 09:30:00 100% done %d %s\n");
    EXPECT_EQ(fwtest::Text(mainpanel, MAIN_ERROR_LOG),
              "09:30:00  ---读取版本号失败！\n"
              "09:30:00  ---\n"
              "10:31:01  ---later\n");
}

TEST_F(MainPanelTest, TheLongestTextsFitAndLongerOnesAreCutWithTheLineEndKept) {
    struct Case {
        void (*log)(const char*);
        int box;
        std::size_t stampWidth;
        std::size_t longest;
    };
    const Case cases[] = {{LogInfo, MAIN_INFO_LOG, 20, 4978}, {LogError, MAIN_ERROR_LOG, 13, 4985}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.longest);
        const std::string fits(c.longest, 'x');
        ResetTextBox(mainpanel, c.box, "");
        c.log(fits.c_str());
        EXPECT_EQ(fwtest::Text(mainpanel, c.box).size(), c.stampWidth + c.longest + 1);
        EXPECT_EQ(fwtest::Text(mainpanel, c.box).substr(c.stampWidth), fits + "\n");

        // One byte more: cut to the longest, and a double-byte character at the
        // cut is left out whole.
        ResetTextBox(mainpanel, c.box, "");
        c.log((std::string(c.longest - 1, 'y') + "中z").c_str());
        EXPECT_EQ(fwtest::Text(mainpanel, c.box).substr(c.stampWidth),
                  std::string(c.longest - 1, 'y') + "\n");
    }
}

}  // namespace
