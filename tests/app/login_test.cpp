// The administrator login, as an operator works it: the menu, typing into the
// password control, the Login and Quit buttons, and the popup.
#include <memory>
#include <string>
#include <vector>

#include "program_panels.h"

namespace {

using Popups = std::vector<std::string>;

const char kRefused[] = "NOTE|密码输入错误，请重新输入";

std::string CfgWithPassword(const std::string& password) {
    return "[BASE]\r\nTrans Type = 2\r\nAdmin Password = \"" + password +
           "\"\r\nFreqCal File = \"freq.csv\"\r\nBtAdd File = \"add.csv\"\r\n"
           "BtName File = \"name.csv\"\r\n\r\n";
}

class LoginTest : public fwtest::ProgramPanels {
protected:
    void Start(const std::string& password) {
        WriteCfg(CfgWithPassword(password));
        ASSERT_EQ(ReadConfigIni(), 1);
        SetConfigToPanel();
        ShowConfigFiles();
    }
    void SetUp() override {
        ProgramPanels::SetUp();
        Start("Secret1");
    }
    std::string Entered() {
        char value[256];
        PasswordCtrl_GetAttribute(loginpanel, LOGIN_PASSWORD, ATTR_PASSWORD_VAL, value);
        return value;
    }
    bool PasswordValueIsZero() {
        for (char byte : passwordValue) {
            if (byte != 0) return false;
        }
        return true;
    }
    // The typed text shows nowhere: not in the logs, popups or any visible control text.
    void ExpectNotShown(const std::string& typed) {
        for (const auto& line : fwtest::ErrorLog(mainpanel)) {
            EXPECT_EQ(line.find(typed), std::string::npos);
        }
        for (const auto& line : fwtest::InfoLog(mainpanel)) {
            EXPECT_EQ(line.find(typed), std::string::npos);
        }
        for (const auto& popup : harness_.view().Popups()) {
            EXPECT_EQ(popup.text.find(typed), std::string::npos);
        }
        EXPECT_EQ(fwtest::Text(loginpanel, LOGIN_PASSWORD).find(typed), std::string::npos);
        EXPECT_EQ(fwtest::Text(configpanel, CONFIG_NEW_PASSWORD), "");
    }
};

TEST_F(LoginTest, MenuShowsTheLoginPanel) {
    EXPECT_FALSE(cvi::PanelVisible(loginpanel));
    cvi::input::Menu(mainpanel, MAIN_MENU_LOGIN);
    EXPECT_TRUE(cvi::PanelVisible(loginpanel));
    EXPECT_EQ(cvi::ActivePanel(), loginpanel);
    // Shown again while shown: brought to the front again.
    SetActivePanel(mainpanel);
    cvi::input::Menu(mainpanel, MAIN_MENU_LOGIN);
    EXPECT_EQ(cvi::ActivePanel(), loginpanel);
}

TEST_F(LoginTest, MatchOpensTheConfigurationPanelAndWipesTheText) {
    LogIn("Secret1");
    EXPECT_TRUE(TakePopups().empty());
    EXPECT_TRUE(cvi::PanelVisible(configpanel));
    EXPECT_EQ(cvi::ActivePanel(), configpanel);
    EXPECT_FALSE(cvi::PanelVisible(loginpanel));
    EXPECT_EQ(fwtest::Text(loginpanel, LOGIN_PASSWORD), "");
    EXPECT_EQ(Entered(), "");
    EXPECT_TRUE(PasswordValueIsZero());
    EXPECT_EQ(fwtest::Number(configpanel, CONFIG_TRANS_TYPE), 2);
    EXPECT_EQ(fwtest::Text(configpanel, CONFIG_BTADD_FILE), "add.csv");
    ExpectNotShown("Secret1");
    // The next opening shows an empty password control.
    cvi::input::Menu(mainpanel, MAIN_MENU_LOGIN);
    EXPECT_EQ(fwtest::Text(loginpanel, LOGIN_PASSWORD), "");
}

TEST_F(LoginTest, RefusesAnyOtherText) {
    const char* refused[] = {"secret1",  "SECRET1",  "Secret", "Secret12",
                             " Secret1", "Secret1 ", ""};
    for (const char* typed : refused) {
        SCOPED_TRACE(typed);
        LogIn(typed);
        EXPECT_EQ(TakePopups(), Popups{kRefused});
        EXPECT_TRUE(cvi::PanelVisible(loginpanel));
        EXPECT_FALSE(cvi::PanelVisible(configpanel));
        EXPECT_EQ(fwtest::Text(loginpanel, LOGIN_PASSWORD), "");    // emptied
        EXPECT_EQ(cvi::ActiveControl(loginpanel), LOGIN_PASSWORD);  // and focused
        EXPECT_STREQ(passwordValue, typed);                         // the refused text stays
    }
    ExpectNotShown("secret1");
}

TEST_F(LoginTest, LoginBeforeAnyCommitChecksEmptyText) {
    cvi::input::Menu(mainpanel, MAIN_MENU_LOGIN);
    cvi::input::Click(loginpanel, LOGIN_BUTTON);
    EXPECT_EQ(TakePopups(), Popups{kRefused});

    Start("");  // only an empty stored password matches it
    cvi::input::Click(loginpanel, LOGIN_BUTTON);
    EXPECT_TRUE(TakePopups().empty());
    EXPECT_TRUE(cvi::PanelVisible(configpanel));
}

TEST_F(LoginTest, LoginAgainWithoutCommitChecksTheSameText) {
    LogIn("Secret2");
    EXPECT_EQ(TakePopups(), Popups{kRefused});
    cvi::input::Click(loginpanel, LOGIN_BUTTON);
    EXPECT_EQ(TakePopups(), Popups{kRefused});
    EXPECT_STREQ(passwordValue, "Secret2");

    // The committed text is checked, not what the control shows.
    cvi::input::Type(loginpanel, LOGIN_PASSWORD, "Secret1");
    cvi::input::Enter(loginpanel, LOGIN_PASSWORD);
    PasswordCtrl_SetAttribute(loginpanel, LOGIN_PASSWORD, ATTR_PASSWORD_VAL, "wrong");
    Login(loginpanel, LOGIN_BUTTON, EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_TRUE(TakePopups().empty());
    EXPECT_TRUE(cvi::PanelVisible(configpanel));
}

// A view that looks at the password control whenever a popup comes up.
class ControlAtPopup : public cvi::HeadlessView {
public:
    struct Seen {
        std::string entered;  // the text the control holds
        std::string shown;    // what it shows
        bool operator==(const Seen&) const = default;
    };
    cvi::PopupAnswer Popup(const cvi::PopupRequest& request) override {
        char entered[256] = {};
        PasswordCtrl_GetAttribute(loginpanel, LOGIN_PASSWORD, ATTR_PASSWORD_VAL, entered);
        seen.push_back({entered, fwtest::Text(loginpanel, LOGIN_PASSWORD)});
        return HeadlessView::Popup(request);
    }
    std::vector<Seen> seen;  // main thread only
};

class LoginRefusalTest : public LoginTest {
protected:
    void SetUp() override {
        cvi::Attach(view_);  // before the panels are loaded into it
        LoginTest::SetUp();
    }
    std::shared_ptr<ControlAtPopup> view_ = std::make_shared<ControlAtPopup>();
};

// While the refusal is shown, the control holds exactly the text that was checked,
// one asterisk per character: also when Login is pressed again without a new
// commit (the first refusal emptied the control), and when the control was changed
// without a commit.
TEST_F(LoginRefusalTest, TheControlHoldsTheCheckedTextWhileTheRefusalIsShown) {
    LogIn("Secret2");
    cvi::input::Click(loginpanel, LOGIN_BUTTON);
    PasswordCtrl_SetAttribute(loginpanel, LOGIN_PASSWORD, ATTR_PASSWORD_VAL, "Secret1");
    cvi::input::Click(loginpanel, LOGIN_BUTTON);

    const std::vector<ControlAtPopup::Seen> expected(3, {"Secret2", "*******"});
    EXPECT_EQ(view_->seen, expected);
    ASSERT_EQ(view_->Popups().size(), 3u);
    for (const auto& popup : view_->Popups()) EXPECT_EQ(popup.title + "|" + popup.text, kRefused);
    // Each refusal empties the control once the popup is gone.
    EXPECT_EQ(Entered(), "");
    EXPECT_FALSE(cvi::PanelVisible(configpanel));
}

TEST_F(LoginTest, PasswordOf255Characters) {
    std::string password(255, 'p');
    password[254] = 'z';
    LogIn("Secret1");
    cvi::input::Type(configpanel, CONFIG_NEW_PASSWORD, password);
    harness_.view().AnswerConfirm(1);
    cvi::input::Click(configpanel, CONFIG_SAVE);
    ASSERT_FALSE(cvi::PanelVisible(configpanel));
    TakePopups();

    LogIn(password.substr(0, 254));
    EXPECT_EQ(TakePopups(), Popups{kRefused});
    LogIn(password.substr(0, 254) + "p");
    EXPECT_EQ(TakePopups(), Popups{kRefused});
    LogIn(password);
    EXPECT_TRUE(TakePopups().empty());
    EXPECT_TRUE(cvi::PanelVisible(configpanel));
}

// A cancelled login leaves nothing for the next person: not the entry, not the
// committed text that Login would check.
TEST_F(LoginTest, QuitForgetsTheEntry) {
    cvi::input::Menu(mainpanel, MAIN_MENU_LOGIN);
    cvi::input::Type(loginpanel, LOGIN_PASSWORD, "Secret1");
    cvi::input::Enter(loginpanel, LOGIN_PASSWORD);
    ASSERT_STREQ(passwordValue, "Secret1");
    cvi::input::Click(loginpanel, LOGIN_QUIT);
    EXPECT_FALSE(cvi::PanelVisible(loginpanel));
    EXPECT_TRUE(PasswordValueIsZero());

    cvi::input::Menu(mainpanel, MAIN_MENU_LOGIN);
    EXPECT_EQ(fwtest::Text(loginpanel, LOGIN_PASSWORD), "");
    EXPECT_EQ(Entered(), "");
    cvi::input::Click(loginpanel, LOGIN_BUTTON);
    EXPECT_EQ(TakePopups(), Popups{kRefused});
    EXPECT_FALSE(cvi::PanelVisible(configpanel));
    EXPECT_EQ(fwtest::Text(loginpanel, LOGIN_PASSWORD), "");
}

TEST_F(LoginTest, MatchFillsTheConfigurationPanelAgain) {
    LogIn("Secret1");
    cvi::input::Type(configpanel, CONFIG_BTADD_FILE, "unsaved");
    cvi::input::Type(configpanel, CONFIG_NEW_PASSWORD, "half-typed");
    cvi::input::SetNumber(configpanel, CONFIG_TRANS_TYPE, 8);
    sConfigIni.transType = 3;  // a device-parameter worker ran meanwhile
    LogIn("Secret1");
    EXPECT_TRUE(cvi::PanelVisible(configpanel));
    EXPECT_EQ(fwtest::Text(configpanel, CONFIG_BTADD_FILE), "add.csv");
    EXPECT_EQ(fwtest::Text(configpanel, CONFIG_NEW_PASSWORD), "");
    EXPECT_EQ(fwtest::Number(configpanel, CONFIG_TRANS_TYPE), 3);
}

TEST_F(LoginTest, CallbacksActOnCommitOnly) {
    cvi::input::Menu(mainpanel, MAIN_MENU_LOGIN);
    cvi::input::Type(loginpanel, LOGIN_PASSWORD, "Secret1");  // value-changed only
    EXPECT_STREQ(passwordValue, "");
    Login(loginpanel, LOGIN_BUTTON, EVENT_VAL_CHANGED, nullptr, 0, 0);
    LoginQuit(loginpanel, LOGIN_QUIT, EVENT_VAL_CHANGED, nullptr, 0, 0);
    EXPECT_TRUE(TakePopups().empty());
    EXPECT_TRUE(cvi::PanelVisible(loginpanel));
    EXPECT_FALSE(cvi::PanelVisible(configpanel));
}

}  // namespace
