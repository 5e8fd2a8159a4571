// End to end with real widgets: the program's own main, its callbacks and
// workers, the Qt view, the real panel files and the simulated dongle, driven by
// clicks and key strokes from inside the program's event loop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <climits>
#include <string>

#include "Callbacks.h"
#include "Main.h"
#include "Panels.h"
#include "Worker.h"
#include "hiddfu_backend.h"
#include "qt_fixture.h"

namespace {

using qttest::NextPopup;

class ProgramTest : public qttest::QtEngineTest {
protected:
    void SetUp() override {
        QtEngineTest::SetUp();
        RegisterProgramCallbacks();
        hiddfu::sim::Reset();
        // The firmware path is relative to the working folder: start in the program's folder.
        harness_.WriteFile("firmware/V1.6.5_20250510.bin", std::string(64 * 1024, '\x5A'));
        ASSERT_NE(getcwd(startFolder_, sizeof startFolder_), nullptr);
        ASSERT_EQ(chdir(harness_.projectDir().c_str()), 0);
    }

    void TearDown() override {
        EXPECT_EQ(chdir(startFolder_), 0);
        QtEngineTest::TearDown();
        hiddfu::sim::Reset();
    }

    // Runs the program's main; `script` runs inside its event loop. A script
    // that fails ends the loop, and so does a watchdog, so no failure hangs.
    int RunProgram(const std::function<void()>& script) {
        return qttest::RunWithScript(script, [] {
            char name[] = "fwupgrade_en";
            char* argv[] = {name, nullptr};
            return CviProgramMain(1, argv);
        });
    }

    // Clicks the button and waits until its worker has finished.
    void RunWorker(int control) {
        QTest::mouseClick(Find<QPushButton>(mainpanel, control), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([] { return !WorkerBusy(); }, 30000));
        view_->ApplyPending();
    }

    bool Showing(int control) { return Find<QWidget>(mainpanel, control)->isVisible(); }

    QString InfoLogShown() { return Find<QPlainTextEdit>(mainpanel, MAIN_INFO_LOG)->toPlainText(); }

    char startFolder_[PATH_MAX] = {};
};

TEST_F(ProgramTest, UpgradeButtonShowsPassThenFailWithAFaultyDongle) {
    const int result = RunProgram([&] {
        ASSERT_TRUE(Window(mainpanel)->isVisible());
        EXPECT_TRUE(Showing(MAIN_READY_TEXT)) << "idle";

        RunWorker(12);
        EXPECT_TRUE(Showing(MAIN_PASS_TEXT)) << "PASS";
        EXPECT_FALSE(Showing(MAIN_FAIL_TEXT));
        EXPECT_FALSE(Showing(MAIN_FAIL_LAMP));
        EXPECT_EQ(Find<QLabel>(mainpanel, MAIN_FW_VERSION_AFTER)->text(),
                  QStringLiteral("V1.6.5\r"));
        EXPECT_TRUE(
            InfoLogShown().contains(QStringLiteral("Device version(After Upgrade):V1.6.5")));
        EXPECT_TRUE(Find<QPushButton>(mainpanel, MAIN_UPGRADE)->isEnabled());
        EXPECT_EQ(hiddfu::sim::FirmwareVersion(), "1.6.5");

        hiddfu::sim::SetFault({hiddfu::sim::Fault::ConnectFails});
        RunWorker(12);
        EXPECT_TRUE(Showing(MAIN_FAIL_TEXT)) << "FAIL";
        EXPECT_TRUE(Showing(MAIN_FAIL_LAMP));
        EXPECT_FALSE(Showing(MAIN_PASS_TEXT));
        EXPECT_TRUE(InfoLogShown().contains(QStringLiteral("Failed to connect device（")));
        EXPECT_TRUE(InfoLogShown().endsWith(QStringLiteral("End\n")));
        EXPECT_TRUE(Find<QPushButton>(mainpanel, MAIN_UPGRADE)->isEnabled());

        NextPopup confirm([](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), QStringLiteral("Exit?"));
            box->button(QMessageBox::Yes)->click();
        });
        QTest::mouseClick(Find<QPushButton>(mainpanel, MAIN_QUIT), Qt::LeftButton);
        EXPECT_TRUE(confirm.seen());
        EXPECT_EQ(confirm.title(), QStringLiteral("NOTE"));
    });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(cvi::PanelExists(mainpanel)) << "main discards the main panel at the end";
}

TEST_F(ProgramTest, AdministratorLogsInThroughTheRealPasswordControl) {
    const int result = RunProgram([&] {
        auto* menuItem = Window(mainpanel)->findChild<QAction*>(
            QStringLiteral("menu_%1_%2").arg(mainpanel).arg(MAIN_MENU_LOGIN));
        ASSERT_NE(menuItem, nullptr);
        menuItem->trigger();
        view_->ApplyPending();
        ASSERT_TRUE(Window(loginpanel)->isVisible());
        auto* entry = Find<QLineEdit>(loginpanel, LOGIN_PASSWORD);
        EXPECT_EQ(entry->echoMode(), QLineEdit::Password);

        // Differs in letter case only: refused, entry emptied, still on the login panel.
        QTest::keyClicks(entry, QStringLiteral("Admin"));
        EXPECT_EQ(entry->displayText(), QStringLiteral("*****"));
        NextPopup refused([](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), QStringLiteral("密码输入错误，请重新输入"));
            box->button(QMessageBox::Ok)->click();
        });
        QTest::mouseClick(Find<QPushButton>(loginpanel, LOGIN_BUTTON), Qt::LeftButton);
        view_->ApplyPending();
        EXPECT_TRUE(refused.seen());
        EXPECT_TRUE(entry->text().isEmpty());
        EXPECT_FALSE(Window(configpanel)->isVisible());
        EXPECT_TRUE(Window(loginpanel)->isVisible());

        QTest::keyClicks(entry, QStringLiteral("admin"));
        QTest::mouseClick(Find<QPushButton>(loginpanel, LOGIN_BUTTON), Qt::LeftButton);
        view_->ApplyPending();
        EXPECT_TRUE(Window(configpanel)->isVisible());
        EXPECT_TRUE(cvi::PanelVisible(configpanel));
        EXPECT_FALSE(Window(loginpanel)->isVisible());
        EXPECT_EQ(Find<QLineEdit>(configpanel, CONFIG_FREQCAL_FILE)->text(),
                  QStringLiteral("FreqCal.txt"));
        EXPECT_TRUE(entry->text().isEmpty());

        // The new administrator password is masked as the login's is.
        auto* newPassword = Find<QLineEdit>(configpanel, CONFIG_NEW_PASSWORD);
        ASSERT_NE(newPassword, nullptr);
        EXPECT_EQ(newPassword->echoMode(), QLineEdit::Password);
        QTest::keyClicks(newPassword, QStringLiteral("New pw"));
        EXPECT_EQ(newPassword->displayText(), QStringLiteral("******"));
        EXPECT_EQ(fwtest::Text(configpanel, CONFIG_NEW_PASSWORD), "******");
        QuitUserInterface(0);
    });
    EXPECT_EQ(result, 0);
}

// "Read all" empties the device name on its worker's thread while the operator
// types into it: however the two meet, once the worker is done and the window
// has shown its changes, the field shows what the program holds (which "Write
// all" would write).
TEST_F(ProgramTest, ReadAllWhileTheOperatorTypesLeavesTheFieldShowingWhatTheProgramHolds) {
    const int result = RunProgram([&] {
        auto* name = Find<QLineEdit>(mainpanel, MAIN_BT_NAME);
        auto* readAll = Find<QPushButton>(mainpanel, MAIN_READ_ALL);
        for (int attempt = 0; attempt < 150; ++attempt) {
            SCOPED_TRACE(attempt);
            name->setFocus();
            QTest::mouseClick(readAll, Qt::LeftButton);
            QTest::qWait(attempt % 4);  // the keystroke before, while or after the read shows
            QTest::keyClicks(name, QStringLiteral("x"));
            ASSERT_TRUE(QTest::qWaitFor([] { return !WorkerBusy(); }, 30000));
            view_->ApplyPending();
            ASSERT_EQ(name->text().toStdString(), fwtest::Text(mainpanel, MAIN_BT_NAME));
        }
        QuitUserInterface(0);
    });
    EXPECT_EQ(result, 0);
}

}  // namespace
