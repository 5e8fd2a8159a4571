// The new administrator password, from the program's own main: configuration
// control 5 masks what is typed and forgets it once saved or filled again.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Callbacks.h"
#include "Config.h"
#include "Main.h"
#include "Panels.h"
#include "engine.h"
#include "harness.h"
#include "pwctrl.h"

namespace {

using Popups = std::vector<std::string>;

const char kCfgIni[] =
    "[BASE]\r\nTrans Type = 2\r\nAdmin Password = \"Secret1\"\r\nFreqCal File = \"f\"\r\n"
    "BtAdd File = \"a\"\r\nBtName File = \"n\"\r\n\r\n";

class NewPasswordTest : public ::testing::Test {
protected:
    void SetUp() override {
        harness_.CopyPanels();
        harness_.WriteFile("Config/Cfg.ini", kCfgIni);
    }

    // Runs the program's main with `script` inside its event loop, then quits.
    int RunProgram(const std::function<void()>& script) {
        harness_.view().Post([&] {
            script();
            QuitUserInterface(0);
        });
        char name[] = "fwupgrade_cn";
        char* argv[] = {name, nullptr};
        return CviProgramMain(1, argv);
    }

    void LogIn(const std::string& typed) {
        cvi::input::Menu(mainpanel, MAIN_MENU_LOGIN);
        cvi::input::Type(loginpanel, LOGIN_PASSWORD, typed);
        cvi::input::Click(loginpanel, LOGIN_BUTTON);
    }

    std::string Entered() {
        char value[256] = {};
        PasswordCtrl_GetAttribute(configpanel, CONFIG_NEW_PASSWORD, ATTR_PASSWORD_VAL, value);
        return value;
    }

    Popups TakePopups() {
        Popups texts;
        for (const auto& popup : harness_.view().Popups()) {
            texts.push_back(popup.title + "|" + popup.text);
        }
        harness_.view().ClearPopups();
        return texts;
    }

    fwtest::Harness harness_;
};

TEST_F(NewPasswordTest, TypedMaskedAndForgottenOnceSaved) {
    // Latin letters, a blank and two double-byte characters: one '*' for each.
    const std::string typed = "New pw \xC3\xDC\xC2\xEB";
    const int result = RunProgram([&] {
        LogIn("Secret1");
        ASSERT_TRUE(cvi::PanelVisible(configpanel));
        ASSERT_TRUE(cvi::QueryControl(configpanel, CONFIG_NEW_PASSWORD)->password);
        EXPECT_EQ(fwtest::Text(configpanel, CONFIG_NEW_PASSWORD), "");

        cvi::input::Type(configpanel, CONFIG_NEW_PASSWORD, typed);
        EXPECT_EQ(fwtest::Text(configpanel, CONFIG_NEW_PASSWORD), std::string(9, '*'));
        EXPECT_EQ(Entered(), typed);

        harness_.view().AnswerConfirm(1);
        cvi::input::Click(configpanel, CONFIG_SAVE);
        EXPECT_EQ(TakePopups(), (Popups{"NOTE|确认保存设置吗？", "NOTE|保存Cfg.ini配置成功！"}));
        EXPECT_FALSE(cvi::PanelVisible(configpanel));
        EXPECT_EQ(fwtest::Text(configpanel, CONFIG_NEW_PASSWORD), "");
        EXPECT_EQ(Entered(), "");
        EXPECT_EQ(harness_.ReadFile("Config/Cfg.ini").find("New pw"), std::string::npos);

        // The saved record holds the typed password; the panel opens with control 5 empty.
        LogIn("Secret1");
        EXPECT_EQ(TakePopups(), Popups{"NOTE|密码输入错误，请重新输入"});
        LogIn(typed);
        ASSERT_TRUE(cvi::PanelVisible(configpanel));
        EXPECT_EQ(fwtest::Text(configpanel, CONFIG_NEW_PASSWORD), "");
        EXPECT_EQ(Entered(), "");
    });
    EXPECT_EQ(result, 0);
    ASSERT_EQ(ReadConfigIni(), 1);
    EXPECT_TRUE(CheckAdminPassword(typed.c_str()));
}

}  // namespace
