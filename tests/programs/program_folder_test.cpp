// The programs as whole processes in real folders: a program folder too deep for
// the program's paths, one program per folder, no display, and the quit signals.
// Some tests re-run this test program as a child (FW_TEST_CHILD names its part),
// which runs the program's own main with the headless view.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BarTenderPrinter.h"
#include "Callbacks.h"
#include "Config.h"
#include "Main.h"
#include "engine.h"
#include "fake_bartender.h"
#include "harness.h"
#include "process_tools.h"

namespace {

namespace fs = std::filesystem;

const bool kChinese = kEditionAppVer == 1;
const char* const kAlreadyRunning = kChinese ? "程序已在运行！" : "The program is already running!";
const char kConfigFailed[] = "ERROR|获取Cfg.ini文件失败！";

std::string ChildRole() {
    const char* role = std::getenv("FW_TEST_CHILD");
    return role == nullptr ? std::string() : role;
}

int RunMain() {
    char name[] = "fwupgrade";
    char* argv[] = {name, nullptr};
    return CviProgramMain(1, argv);
}

std::vector<std::string> Popups(fwtest::Harness& harness) {
    std::vector<std::string> texts;
    for (const auto& popup : harness.view().Popups())
        texts.push_back(popup.title + "|" + popup.text);
    return texts;
}

// Runs one part of this test program as a child; true when that part ran and passed.
::testing::AssertionResult RunChild(const std::string& program, const std::string& test,
                                    const fwtest::EnvChanges& env, const std::string& folder) {
    const fwtest::Started child =
        fwtest::Start(program, {"--gtest_filter=ProgramChild." + test}, folder, env, folder);
    if (child.pid < 0) return ::testing::AssertionFailure() << "the child did not start";
    const auto status = fwtest::WaitFor(child.pid, 60);
    const std::string out = fwtest::ReadAll(child.stdoutPath);
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0 ||
        out.find("[  PASSED  ] 1 test.") == std::string::npos) {
        return ::testing::AssertionFailure() << "child " << test << ":\n" << out;
    }
    return ::testing::AssertionSuccess();
}

class ProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ChildRole().empty()) GTEST_SKIP() << "a child runs its own part only";
        base_ = fwtest::MakeTempFolder("fwprogram");
        ASSERT_FALSE(base_.empty());
    }
    void TearDown() override {
        for (pid_t pid : started_) {
            // Only a child not yet reaped: a reaped one's number may be another's now.
            if (waitpid(pid, nullptr, WNOHANG) != 0) continue;
            kill(pid, SIGKILL);
            fwtest::WaitFor(pid, 5);
        }
        std::error_code ignored;
        if (!base_.empty()) fs::remove_all(base_, ignored);
    }
    // A copy of the built program folder.
    std::string ProgramCopy() {
        const std::string folder = base_ + "/program";
        fwtest::CopyProgramFolder(FW_PROGRAM_DIR, folder);
        return folder;
    }
    fwtest::Started StartProgram(const std::string& folder, const fwtest::EnvChanges& env) {
        fwtest::Started started = fwtest::Start(
            folder + "/" + fs::path(FW_PROGRAM_FILE).filename().string(), {}, folder, env, base_);
        if (started.pid > 0) started_.push_back(started.pid);
        return started;
    }
    std::string base_;
    std::vector<pid_t> started_;
};

// ---- a program folder of 260 bytes or more --------------------------------------

TEST_F(ProgramFolderTest, ADeepFolderReadsNoFileAndEndsAsAnUnreadableConfiguration) {
    fs::path deep = base_;
    for (char part : {'d', 'e', 'f'}) deep /= std::string(100, part);
    ASSERT_GE(deep.string().size(), 260u);
    fs::create_directories(deep / "Config");
    const fs::path program = deep / "program_test";
    fs::copy_file(fwtest::SelfExecutable(), program);
    for (const char* name : {"Main_CN2.uir", "Main_EN2.uir", "Config.uir", "Login.uir"}) {
        fs::copy_file(fs::path(FW_PANELS_DIR) / name, deep / name);
    }
    // The program's own configuration is there, but no path of the program can reach it.
    fs::copy_file(fs::path(FW_CONFIG_DIR) / "Cfg.ini", deep / "Config" / "Cfg.ini");
    EXPECT_TRUE(
        RunChild(program.string(), "InADeepFolder", {{"FW_TEST_CHILD", "deep"}}, deep.string()));
}

TEST(ProgramChild, InADeepFolder) {
    if (ChildRole() != "deep") GTEST_SKIP() << "runs as a child only";
    // Where the empty program folder would lead: nothing may be made there.
    ASSERT_FALSE(fs::exists("/Config"));
    ASSERT_FALSE(fs::exists("/BarTender cmd"));
    fwtest::Harness harness;
    harness.UseProgramFolder();
    char folder[PATH_MAX];
    ASSERT_EQ(GetProjectDirSized(folder, sizeof folder), 0);
    ASSERT_GE(std::strlen(folder), 260u);
    fwtest::FakeBarTenderServer bartender;

    EXPECT_EQ(RunMain(), 0);
    EXPECT_EQ(Popups(harness), std::vector<std::string>{kConfigFailed});
    EXPECT_FALSE(cvi::PanelVisible(mainpanel)) << "the main window is never shown";
    EXPECT_TRUE(cvi::PanelExists(mainpanel));
    EXPECT_STREQ(PrjPath, "");
    EXPECT_STREQ(configIniName, "") << "a path was built from the empty program folder";

    // The configuration and the label printing refuse the empty folder too.
    std::strcpy(sConfigIni.adminPassword, "admin");
    EXPECT_EQ(ReadConfigIni(), 0);
    EXPECT_EQ(WriteConfigIni(), 0);
    EXPECT_STREQ(configIniName, "");
    ASSERT_EQ(NewBarTenderApplication(), 0);
    EXPECT_EQ(BarTenderPrinter(), 1);
    EXPECT_TRUE(bartender.LastApplication()->Scripts().empty()) << "a script path was handed on";
    EXPECT_EQ(WriteBTToTxtForDB("0002-5B-00EEFF"), 1);
    EXPECT_EQ(fwtest::ErrorLog(mainpanel),
              (std::vector<std::string>{"执行BT Printer.xml文件失败！", "无法打开BT SN.txt！"}));
    CA_DiscardObjHandle(AppHandle);
    AppHandle = 0;
}

// ---- one program per program folder ------------------------------------------------

TEST_F(ProgramFolderTest, ASecondStartFromTheFolderSaysSoAndAKilledHolderLeavesItFree) {
    const std::string folder = ProgramCopy();
    const fwtest::Started holder = StartProgram(folder, {{"QT_QPA_PLATFORM", "offscreen"}});
    ASSERT_GT(holder.pid, 0);
    ASSERT_TRUE(fwtest::PollFor(30, [&] { return fwtest::HoldsFolderLock(holder.pid, folder); }))
        << fwtest::ReadAll(holder.stderrPath);

    struct Case {
        const char* name;
        bool killHolderFirst;
        const char* expect;
    };
    const Case cases[] = {{"holder running", false, "refused"}, {"holder killed", true, "starts"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.killHolderFirst) {
            kill(holder.pid, SIGKILL);
            ASSERT_TRUE(fwtest::WaitFor(holder.pid, 10).has_value());
        }
        EXPECT_TRUE(RunChild(
            fwtest::SelfExecutable(), "SecondStart",
            {{"FW_TEST_CHILD", "second"}, {"FW_TEST_FOLDER", folder}, {"FW_TEST_EXPECT", c.expect}},
            base_));
    }
}

TEST(ProgramChild, SecondStart) {
    if (ChildRole() != "second") GTEST_SKIP() << "runs as a child only";
    const std::string folder = std::getenv("FW_TEST_FOLDER");
    const bool refused = std::string(std::getenv("FW_TEST_EXPECT")) == "refused";
    fwtest::Harness harness;
    cvi::SetProjectDirOverride(folder);
    const std::string configBefore = fwtest::ReadAll(folder + "/Config/Cfg.ini");
    bool shown = false;
    harness.view().Post([&] {
        shown = cvi::PanelVisible(mainpanel);
        QuitUserInterface(0);
    });

    EXPECT_EQ(RunMain(), 0);
    if (refused) {
        EXPECT_EQ(Popups(harness),
                  (std::vector<std::string>{std::string("NOTE|") + kAlreadyRunning}));
        EXPECT_FALSE(cvi::PanelVisible(mainpanel));
        EXPECT_TRUE(cvi::PanelExists(mainpanel));
    } else {
        EXPECT_TRUE(Popups(harness).empty());
        EXPECT_TRUE(shown);
    }
    EXPECT_EQ(fwtest::ReadAll(folder + "/Config/Cfg.ini"), configBefore);
}

// ---- no display ------------------------------------------------------------------------

TEST_F(ProgramFolderTest, WithoutADisplayTheProgramEndsWithMinusOneAndOneLine) {
    const fwtest::Started program = StartProgram(
        FW_PROGRAM_DIR,
        {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", "xcb"}});
    ASSERT_GT(program.pid, 0);
    const auto status = fwtest::WaitFor(program.pid, 30);
    ASSERT_TRUE(status.has_value());
    const std::string errors = fwtest::ReadAll(program.stderrPath);
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status) << ":\n" << errors;
    EXPECT_EQ(WEXITSTATUS(*status), 255);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "one line:\n" << errors;
    EXPECT_NE(errors.find("display"), std::string::npos) << errors;
    EXPECT_EQ(fwtest::ReadAll(program.stdoutPath), "");
}

// ---- the quit signals ------------------------------------------------------------------

TEST_F(ProgramFolderTest, AQuitSignalEndsTheProgramWithExitZeroAndNothingChanged) {
    struct Case {
        const char* name;
        int signal;
        bool withConfig;  // without one, start-up's popup is open when the signal comes
    };
    const Case cases[] = {{"SIGTERM, main window", SIGTERM, true},
                          {"SIGINT, start-up popup", SIGINT, false}};
    const std::string folder = ProgramCopy();
    const std::string config = folder + "/Config/Cfg.ini";
    const std::string original = fwtest::ReadAll(config);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.withConfig) fs::remove(config);
        const fwtest::Started program = StartProgram(folder, {{"QT_QPA_PLATFORM", "offscreen"}});
        ASSERT_GT(program.pid, 0);
        // Holding the folder: the program's main runs, its signals are taken.
        ASSERT_TRUE(
            fwtest::PollFor(30, [&] { return fwtest::HoldsFolderLock(program.pid, folder); }));
        kill(program.pid, c.signal);
        const auto status = fwtest::WaitFor(program.pid, 20);
        ASSERT_TRUE(status.has_value()) << "still running";
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        EXPECT_EQ(fs::exists(config), c.withConfig);
        if (c.withConfig) {
            EXPECT_EQ(fwtest::ReadAll(config), original);
        }
    }
}

}  // namespace
