// The programs as whole processes in real folders: a program folder too deep for
// the program's paths, one program per folder, no display, and the quit signals.
// Some tests re-run this test program as a child (FW_TEST_CHILD names its part),
// which runs the program's own main with the headless view.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BarTenderPrinter.h"
#include "Callbacks.h"
#include "Config.h"
#include "Main.h"
#include "Panels.h"
#include "access_list.h"
#include "engine.h"
#include "fake_bartender.h"
#include "harness.h"
#include "process_tools.h"
#include "thread_pool.h"

namespace {

namespace fs = std::filesystem;

const bool kChinese = kEditionAppVer == 1;
const char* const kAlreadyRunning = kChinese ? "程序已在运行！" : "The program is already running!";
const char kConfigFailed[] = "ERROR|获取Cfg.ini文件失败！";
const std::string kProgramName = fs::path(FW_PROGRAM_FILE).filename().string();
const std::string kOtherProgramName = kChinese ? "fwupgrade_en" : "fwupgrade_cn";
// An unprivileged user: the tests run as root, which no folder's mode stops.
const std::vector<std::string> kAsNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups", "--"};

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
// `asUser` runs it through that command (setpriv to another user).
::testing::AssertionResult RunChild(const std::string& program, const std::string& test,
                                    const fwtest::EnvChanges& env, const std::string& folder,
                                    const std::vector<std::string>& asUser = {}) {
    std::vector<std::string> command = asUser;
    command.push_back(program);
    command.push_back("--gtest_filter=ProgramChild." + test);
    const fwtest::Started child = fwtest::Start(command, folder, env, folder);
    if (child.pid < 0) return ::testing::AssertionFailure() << "the child did not start";
    const auto status = fwtest::WaitFor(child.pid, 60);
    const std::string out = fwtest::ReadAll(child.stdoutPath);
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0 ||
        out.find("[  PASSED  ] 1 test.") == std::string::npos) {
        return ::testing::AssertionFailure() << "child " << test << ":\n" << out;
    }
    return ::testing::AssertionSuccess();
}

// A second start in `folder`, through `asUser`: "refused" (its popup, nothing
// changed) or "starts" (the main window, no popup).
::testing::AssertionResult SecondStart(const std::string& program, const std::string& folder,
                                       const char* expect, const std::string& outputFolder,
                                       const std::vector<std::string>& asUser = {}) {
    return RunChild(
        program, "SecondStart",
        {{"FW_TEST_CHILD", "second"}, {"FW_TEST_FOLDER", folder}, {"FW_TEST_EXPECT", expect}},
        outputFolder, asUser);
}

// Waits until `program` holds its program folder: its main runs, its signals are taken.
::testing::AssertionResult HoldsFolderSoon(const fwtest::Started& program,
                                           const std::string& folder) {
    if (fwtest::PollFor(30, [&] { return fwtest::HoldsProgramFolder(program.pid, folder); })) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "holds no folder:\n"
                                         << fwtest::ReadAll(program.stderrPath);
}

// Sends `signal` to `pid`: a confirmed quit, ending with exit code 0.
::testing::AssertionResult QuitsWithZero(pid_t pid, int signal) {
    kill(pid, signal);
    const auto status = fwtest::WaitFor(pid, 20);
    if (!status) return ::testing::AssertionFailure() << "still running";
    if (!WIFEXITED(*status)) {
        return ::testing::AssertionFailure() << "ended by signal " << WTERMSIG(*status);
    }
    if (WEXITSTATUS(*status) != 0) {
        return ::testing::AssertionFailure() << "exit code " << WEXITSTATUS(*status);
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
            // Let it end as it would (an X server removes its socket), then kill it.
            kill(pid, SIGTERM);
            fwtest::WaitFor(pid, 5);
        }
        if (!base_.empty()) fwtest::RemoveTree(base_);
    }
    // A copy of the built program folder.
    std::string ProgramCopy(const std::string& name = "program") {
        const std::string folder = base_ + "/" + name;
        fwtest::CopyProgramFolder(FW_PROGRAM_DIR, folder);
        return folder;
    }

    // A program folder of the operator's (uid 65534) with this test program in it,
    // to save Cfg.ini as another user: Config/ gets `configMode`, Cfg.ini `owner`,
    // `group` and `mode`.
    struct SaveFolder {
        std::string folder, tester, config;
    };
    void MakeSaveFolder(int serial, mode_t configMode, uid_t owner, gid_t group, mode_t mode,
                        SaveFolder& made) {
        made.folder = ProgramCopy("program" + std::to_string(serial));
        made.tester = made.folder + "/program_test";
        fs::copy_file(fwtest::SelfExecutable(), made.tester);
        made.config = made.folder + "/Config/Cfg.ini";
        ASSERT_EQ(chown(made.folder.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown((made.folder + "/Config").c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod((made.folder + "/Config").c_str(), configMode), 0);
        ASSERT_EQ(chown(made.config.c_str(), owner, group), 0);
        ASSERT_EQ(chmod(made.config.c_str(), mode), 0);
    }
    // Starts the program `name` (this edition's by default) of `folder`, through
    // `prefix` (setpriv, nohup) when one is given.
    fwtest::Started StartProgram(const std::string& folder, const fwtest::EnvChanges& env,
                                 const std::vector<std::string>& prefix = {},
                                 const std::string& name = kProgramName) {
        std::vector<std::string> command = prefix;
        command.push_back(folder + "/" + name);
        fwtest::Started started = fwtest::Start(command, folder, env, base_);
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
    ASSERT_TRUE(HoldsFolderSoon(holder, folder));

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
        EXPECT_TRUE(SecondStart(fwtest::SelfExecutable(), folder, c.expect, base_));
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

// The operator's save, as the running program takes it: the login with the
// starting password, a new "BtAdd File" typed, Save confirmed. It goes as
// FW_TEST_EXPECT says: "saved", or "failed" with Cfg.ini as it was.
TEST(ProgramChild, Save) {
    if (ChildRole() != "save") GTEST_SKIP() << "runs as a child only";
    const std::string folder = std::getenv("FW_TEST_FOLDER");
    const bool saved = std::string(std::getenv("FW_TEST_EXPECT")) == "saved";
    const std::string configBefore = fwtest::ReadAll(folder + "/Config/Cfg.ini");
    fwtest::Harness harness;
    cvi::SetProjectDirOverride(folder);
    harness.view().Post([&] {
        cvi::input::Menu(mainpanel, MAIN_MENU_LOGIN);
        cvi::input::Type(loginpanel, LOGIN_PASSWORD, "admin");
        cvi::input::Click(loginpanel, LOGIN_BUTTON);
        cvi::input::Type(configpanel, CONFIG_BTADD_FILE, std::getenv("FW_TEST_VALUE"));
        harness.view().AnswerConfirm(1);
        cvi::input::Click(configpanel, CONFIG_SAVE);
        QuitUserInterface(0);
    });

    EXPECT_EQ(RunMain(), 0);
    EXPECT_EQ(Popups(harness), (std::vector<std::string>{"NOTE|确认保存设置吗？",
                                                         saved ? "NOTE|保存Cfg.ini配置成功！"
                                                               : "NOTE|保存Cfg.ini配置失败！"}));
    if (saved) {
        EXPECT_NE(fwtest::ReadAll(folder + "/Config/Cfg.ini").find(std::getenv("FW_TEST_VALUE")),
                  std::string::npos);
    } else {
        EXPECT_EQ(fwtest::ReadAll(folder + "/Config/Cfg.ini"), configBefore);
    }
}

// The operator's save of `value` in the program folder `folder`, by the test
// program `tester` run as `saver` (empty: as this test runs): true when it went
// as `expect` says ("saved" or "failed").
::testing::AssertionResult SaveInChild(const std::string& tester, const std::string& folder,
                                       const std::string& value, const char* expect,
                                       const std::string& outputFolder,
                                       const std::vector<std::string>& saver) {
    return RunChild(tester, "Save",
                    {{"FW_TEST_CHILD", "save"},
                     {"FW_TEST_FOLDER", folder},
                     {"FW_TEST_VALUE", value},
                     {"FW_TEST_EXPECT", expect}},
                    outputFolder, saver);
}

// The names in `folder`, sorted.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A save renames a new file over Cfg.ini: the new file keeps the owner and the
// group of the one it replaces, as far as the saver may set them, and the save
// succeeds either way. The owner then still starts the program on it.
TEST_F(ProgramFolderTest, ASaveKeepsTheOwnerAndGroupOfCfgIni) {
    if (geteuid() != 0) GTEST_SKIP() << "other users' files need root to make";
    constexpr uid_t kNobody = 65534;
    constexpr gid_t kNogroup = 65534, kUsers = 100;  // nobody is in "users" below
    const std::vector<std::string> asNobodyInUsers = {"/usr/bin/setpriv", "--reuid=65534",
                                                      "--regid=65534", "--groups=100", "--"};
    struct Case {
        const char* name;
        uid_t owner;
        gid_t group;
        mode_t mode;
        std::vector<std::string> saver;  // empty: root
        uid_t ownerAfter;
        gid_t groupAfter;
    };
    const Case cases[] = {
        {"root saves the operator's file", kNobody, kNogroup, 0600, {}, kNobody, kNogroup},
        {"root saves a file of the operator's group", 0, kUsers, 0660, {}, 0, kUsers},
        {"a member of its group saves root's file", 0, kUsers, 0666, asNobodyInUsers, kNobody,
         kUsers},
        {"a user outside its group saves root's file", 0, 0, 0666, kAsNobody, kNobody, kNogroup},
    };
    ASSERT_EQ(chmod(base_.c_str(), 0711), 0);
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The operator's folder, which a saver other than root may write in.
        SaveFolder made;
        ASSERT_NO_FATAL_FAILURE(MakeSaveFolder(++serial, c.saver.empty() ? 0700 : 0777, c.owner,
                                               c.group, c.mode, made));
        const auto& [folder, tester, config] = made;

        const std::string value = "saved" + std::to_string(serial) + ".csv";
        ASSERT_TRUE(SaveInChild(tester, folder, value, "saved", base_, c.saver));
        struct stat saved {};
        ASSERT_EQ(stat(config.c_str(), &saved), 0);
        EXPECT_EQ(saved.st_uid, c.ownerAfter);
        EXPECT_EQ(saved.st_gid, c.groupAfter);
        EXPECT_EQ(saved.st_mode & 07777, c.mode);
    }
    // The operator whose file root saved starts the program on it as before.
    EXPECT_TRUE(SecondStart(base_ + "/program1/program_test", base_ + "/program1", "starts", base_,
                            kAsNobody));
}

// A Cfg.ini with an access list keeps it through a save, whoever saves: no one
// gains or loses the right to write the file. The bench's file is root's, of
// group staff, which may only read it; the list lets the operator (user 65534)
// write it. Root saves from the configuration panel, and the operator's next save
// still goes through.
TEST_F(ProgramFolderTest, ASaveKeepsTheAccessListOfCfgIni) {
    if (geteuid() != 0) GTEST_SKIP() << "other users' files need root to make";
    using namespace fwtest::acl;
    constexpr uid_t kNobody = 65534, kStaffMember = 4242;
    constexpr gid_t kNogroup = 65534, kStaff = 50;
    struct Access {
        uid_t uid;
        gid_t gid;
        int flags;
        bool opens;
    };
    struct Case {
        const char* name;
        uid_t owner;
        gid_t group;
        std::vector<Entry> list;
        std::vector<std::string> saver;      // empty: root
        std::vector<Access> after;           // what others may do with the saved file
        std::vector<std::string> nextSaver;  // saves once more when given
    };
    const Case cases[] = {
        {"root saves root's file of staff",
         0,
         kStaff,
         {{kOwner, kRW}, {kUser, kRW, kNobody}, {kGroup, kR}, {kMask, kRW}, {kOther, kNone}},
         {},
         {{kNobody, kNogroup, O_WRONLY, true},
          {kStaffMember, kStaff, O_RDONLY, true},
          {kStaffMember, kStaff, O_WRONLY, false},
          {kStaffMember, kStaffMember, O_RDONLY, false}},
         kAsNobody},
        {"the operator saves his own file",
         kNobody,
         kNogroup,
         {{kOwner, kRW},
          {kUser, kRW, kStaffMember},
          {kGroup, kR},
          {kNamedGroup, kR, kStaff},
          {kMask, kRW},
          {kOther, kNone}},
         kAsNobody,
         {{kStaffMember, kStaffMember, O_WRONLY, true},
          {kStaffMember + 1, kStaff, O_RDONLY, true},
          {kStaffMember + 1, kStaff, O_WRONLY, false},
          {kStaffMember + 1, kStaffMember + 1, O_RDONLY, false}},
         {}},
    };
    ASSERT_EQ(chmod(base_.c_str(), 0711), 0);
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The operator's folder, which others may enter.
        SaveFolder made;
        ASSERT_NO_FATAL_FAILURE(MakeSaveFolder(++serial, 0755, c.owner, c.group, 0640, made));
        const auto& [folder, tester, config] = made;
        ASSERT_TRUE(Set(config, c.list));

        ASSERT_TRUE(SaveInChild(tester, folder, "saved.csv", "saved", base_, c.saver));
        EXPECT_EQ(Get(config), Bytes(c.list));
        struct stat saved {};
        ASSERT_EQ(stat(config.c_str(), &saved), 0);
        EXPECT_EQ(saved.st_uid, c.owner);
        EXPECT_EQ(saved.st_gid, c.group);
        EXPECT_EQ(saved.st_mode & 07777, 0660u);  // the group bits show the list's mask
        for (const Access& access : c.after) {
            EXPECT_EQ(fwtest::OpensAs(access.uid, access.gid, config, access.flags), access.opens)
                << "user " << access.uid << ", group " << access.gid << ", "
                << (access.flags == O_WRONLY ? "write" : "read");
        }
        if (!c.nextSaver.empty()) {
            EXPECT_TRUE(SaveInChild(tester, folder, "next.csv", "saved", base_, c.nextSaver));
        }
        EXPECT_EQ(Entries(folder + "/Config"), std::vector<std::string>{"Cfg.ini"});
    }
}

// Root in a container without the right to change owners cannot give the saved
// file back: the save of another user's Cfg.ini fails as a failed save does, and
// leaves the file as it was, with no temporary file. Its own file root still
// saves. The operator still starts the program on the file.
TEST_F(ProgramFolderTest, RootThatCannotGiveCfgIniBackDoesNotSaveIt) {
    if (geteuid() != 0) GTEST_SKIP() << "root's right to change owners is what is dropped";
    const std::vector<std::string> rootWithoutChown = {"/usr/bin/setpriv", "--bounding-set=-chown",
                                                       "--inh-caps=-chown", "--"};
    struct Case {
        const char* name;
        uid_t owner;
        gid_t group;
        mode_t mode;
        const char* expect;
    };
    const Case cases[] = {
        {"the operator's file", 65534, 65534, 0600, "failed"},
        {"root's own file", 0, 0, 0644, "saved"},
    };
    ASSERT_EQ(chmod(base_.c_str(), 0711), 0);
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveFolder made;
        ASSERT_NO_FATAL_FAILURE(MakeSaveFolder(++serial, 0700, c.owner, c.group, c.mode, made));
        const auto& [folder, tester, config] = made;

        ASSERT_TRUE(SaveInChild(tester, folder, "saved.csv", c.expect, base_, rootWithoutChown));
        struct stat after {};
        ASSERT_EQ(stat(config.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, c.owner);
        EXPECT_EQ(after.st_gid, c.group);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(Entries(folder + "/Config"), std::vector<std::string>{"Cfg.ini"});
    }
    EXPECT_TRUE(SecondStart(base_ + "/program1/program_test", base_ + "/program1", "starts", base_,
                            kAsNobody));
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
                          {"SIGHUP, main window", SIGHUP, true},
                          {"SIGINT, start-up popup", SIGINT, false}};
    const std::string folder = ProgramCopy();
    const std::string config = folder + "/Config/Cfg.ini";
    const std::string original = fwtest::ReadAll(config);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.withConfig) fs::remove(config);
        const fwtest::Started program = StartProgram(folder, {{"QT_QPA_PLATFORM", "offscreen"}});
        ASSERT_GT(program.pid, 0);
        ASSERT_TRUE(HoldsFolderSoon(program, folder));
        ASSERT_TRUE(QuitsWithZero(program.pid, c.signal));
        EXPECT_EQ(fs::exists(config), c.withConfig);
        if (c.withConfig) {
            EXPECT_EQ(fwtest::ReadAll(config), original);
        }
    }
}

// Started to outlive its terminal (nohup), the program leaves SIGHUP ignored; the
// other quit signals still quit.
TEST_F(ProgramFolderTest, StartedThroughNohupTheProgramOutlivesItsTerminal) {
    const std::string folder = ProgramCopy();
    const fwtest::Started program =
        StartProgram(folder, {{"QT_QPA_PLATFORM", "offscreen"}}, {"/usr/bin/nohup"});
    ASSERT_GT(program.pid, 0);
    ASSERT_TRUE(HoldsFolderSoon(program, folder));
    EXPECT_TRUE(fwtest::SignalIgnored(program.pid, SIGHUP));
    EXPECT_FALSE(fwtest::SignalIgnored(program.pid, SIGTERM));
    EXPECT_TRUE(QuitsWithZero(program.pid, SIGTERM));
}

// The operator closes the terminal the program was started from while an upgrade
// runs: the window goes at once, the upgrade runs to its end, then the program
// ends with 0. Driven as an operator drives it: a real window on a real X server,
// a real click on the upgrade button.
TEST_F(ProgramFolderTest, SighupMidUpgradeTakesTheWindowAwayAndTheUpgradeRunsToItsEnd) {
    const std::string folder = ProgramCopy();
    // A small image: about 1 s of transfer, then the dongle's reboot of 8 s.
    {
        std::ofstream image(folder + "/firmware/V1.6.5_20250510.bin", std::ios::binary);
        image << std::string(30000, '\x5A');
    }
    const fwtest::Started xserver = fwtest::Start(
        "/usr/bin/Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1400x900x24"},
        base_, {}, base_);
    ASSERT_GT(xserver.pid, 0);
    started_.push_back(xserver.pid);
    std::string display;
    ASSERT_TRUE(fwtest::PollFor(20, [&] {
        display = fwtest::ReadAll(xserver.stdoutPath);
        return display.find('\n') != std::string::npos;
    })) << fwtest::ReadAll(xserver.stderrPath);
    display = ":" + display.substr(0, display.find('\n'));
    const fwtest::EnvChanges onDisplay = {{"DISPLAY", display},
                                          {"QT_QPA_PLATFORM", "xcb"},
                                          {"WAYLAND_DISPLAY", std::nullopt},
                                          {"LSAN_OPTIONS", "suppressions=" FW_LSAN_SUPPRESSIONS}};

    const fwtest::Started program = StartProgram(folder, onDisplay);
    ASSERT_GT(program.pid, 0);
    const std::string pid = std::to_string(program.pid);
    // The program's windows on screen; nullopt when xdotool could not tell.
    const auto windows = [&](bool wait) -> std::optional<std::string> {
        std::vector<std::string> command = {"/usr/bin/xdotool", "search"};
        if (wait) command.push_back("--sync");
        for (const char* word : {"--onlyvisible", "--pid"}) command.push_back(word);
        command.push_back(pid);
        const std::optional<fwtest::Ran> ran = fwtest::Run(command, onDisplay, base_, 30);
        if (!ran || ran->exitCode > 1) return std::nullopt;
        return ran->exitCode == 0 ? ran->output : std::string();  // 1: none found
    };
    const std::optional<std::string> window = windows(true);
    ASSERT_TRUE(window.has_value() && !window->empty()) << fwtest::ReadAll(program.stderrPath);
    const std::string windowId = window->substr(0, window->find('\n'));

    // Where the upgrade button is: the panel file's place, below the menu bar.
    cvi::PanelFile panels;
    ASSERT_EQ(
        cvi::ParsePanelFile(
            fwtest::ReadAll(folder + "/" + (kChinese ? "Main_CN2.uir" : "Main_EN2.uir")), panels),
        0);
    const cvi::PanelSpec& main = panels.panels.at(0);
    const auto button =
        std::find_if(main.controls.begin(), main.controls.end(),
                     [](const cvi::ControlSpec& c) { return c.id == MAIN_UPGRADE; });
    ASSERT_NE(button, main.controls.end());
    const std::optional<std::string> geometry = fwtest::Output(
        {"/usr/bin/xdotool", "getwindowgeometry", "--shell", windowId}, onDisplay, base_, 10);
    ASSERT_TRUE(geometry.has_value());
    const std::size_t height = geometry->find("HEIGHT=");
    ASSERT_NE(height, std::string::npos) << *geometry;
    const int menuBar = std::stoi(geometry->substr(height + 7)) - main.height;
    const std::string x = std::to_string(button->left + button->width / 2);
    const std::string y = std::to_string(menuBar + button->top + button->height / 2);

    // The click starts the upgrade on the engine's pool: its thread shows it.
    bool upgrading = false;
    for (int click = 0; click < 3 && !upgrading; ++click) {
        ASSERT_TRUE(fwtest::Output(
            {"/usr/bin/xdotool", "mousemove", "--window", windowId, x, y, "click", "1"}, onDisplay,
            base_, 10));
        upgrading = fwtest::PollFor(
            5, [&] { return fwtest::HasThreadNamed(program.pid, cvi::pool::kThreadName); });
    }
    ASSERT_TRUE(upgrading) << "the click started no upgrade";

    const double hangUp = fwtest::MonotonicSeconds();
    ASSERT_EQ(kill(program.pid, SIGHUP), 0);
    EXPECT_TRUE(fwtest::PollFor(2, [&] { return windows(false) == std::string(); }))
        << "a window stayed on screen";
    EXPECT_EQ(waitpid(program.pid, nullptr, WNOHANG), 0) << "ended before its upgrade";
    const auto status = fwtest::WaitFor(program.pid, 60);
    ASSERT_TRUE(status.has_value()) << "still running";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0) << fwtest::ReadAll(program.stderrPath);
    // The dongle's reboot alone holds the upgrade for 8 s after the transfer.
    EXPECT_GE(fwtest::MonotonicSeconds() - hangUp, 6.0) << "the upgrade was cut off";
}

// Two programs started at the same moment from one folder (a double click on the
// bench, or both editions): one of them always goes on. Only one can hold the
// shared panel file; neither may give way to the other so that none runs.
TEST_F(ProgramFolderTest, OfTwoProgramsStartedAtOnceOneAlwaysRuns) {
    const std::string folder = ProgramCopy();
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        const fwtest::Started first = StartProgram(folder, {{"QT_QPA_PLATFORM", "offscreen"}});
        const fwtest::Started second =
            StartProgram(folder, {{"QT_QPA_PLATFORM", "offscreen"}}, {},
                         round % 2 == 0 ? kProgramName : kOtherProgramName);
        ASSERT_GT(first.pid, 0);
        ASSERT_GT(second.pid, 0);
        EXPECT_TRUE(fwtest::PollFor(20, [&] {
            return fwtest::HoldsProgramFolder(first.pid, folder) ||
                   fwtest::HoldsProgramFolder(second.pid, folder);
        })) << "both gave way";
        for (pid_t pid : {first.pid, second.pid}) {
            kill(pid, SIGKILL);
            fwtest::WaitFor(pid, 10);
        }
    }
}

// A folder the user may enter but not list (mode 0711, owned by another user):
// a second start, of either edition, still meets the first on the panel files
// they share, and ends with its popup, changing nothing.
TEST_F(ProgramFolderTest, InAFolderTheUserCannotListASecondStartIsStillRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "another user's folder needs root to make and to enter";
    const std::string folder = ProgramCopy();
    // The test program runs as that user from the folder, on the folder's libraries.
    const std::string tester = folder + "/program_test";
    fs::copy_file(fwtest::SelfExecutable(), tester);
    for (const std::string& path : {base_, folder}) ASSERT_EQ(chmod(path.c_str(), 0711), 0);
    for (const std::string& holderName : {kProgramName, kOtherProgramName}) {
        SCOPED_TRACE(holderName);
        const fwtest::Started holder =
            StartProgram(folder, {{"QT_QPA_PLATFORM", "offscreen"}}, kAsNobody, holderName);
        ASSERT_GT(holder.pid, 0);
        ASSERT_TRUE(HoldsFolderSoon(holder, folder));
        EXPECT_TRUE(SecondStart(tester, folder, "refused", base_, kAsNobody));
        EXPECT_TRUE(QuitsWithZero(holder.pid, SIGTERM));
    }
}

// An install, a sync or a package update renames new panel files over the old
// ones while a program runs: a second start, of either edition, still meets the
// first in the folder, as the user who runs them both, root or not.
TEST_F(ProgramFolderTest, PanelFilesReplacedByRenameLetNoSecondProgramStart) {
    const std::string folder = ProgramCopy();
    const std::string tester = folder + "/program_test";
    fs::copy_file(fwtest::SelfExecutable(), tester);
    struct Case {
        const char* name;
        std::string holderName;
        std::vector<std::string> asUser;
    };
    std::vector<Case> cases = {{"this edition holds", kProgramName, {}},
                               {"the other edition holds", kOtherProgramName, {}}};
    if (geteuid() == 0) {
        // The user's own folder, which the user may list, in one the user may only enter.
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(base_.c_str(), 0711), 0);
        cases.push_back({"as an unprivileged user", kOtherProgramName, kAsNobody});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fwtest::Started holder =
            StartProgram(folder, {{"QT_QPA_PLATFORM", "offscreen"}}, c.asUser, c.holderName);
        ASSERT_GT(holder.pid, 0);
        ASSERT_TRUE(HoldsFolderSoon(holder, folder));
        EXPECT_TRUE(fwtest::HoldsLock(holder.pid, folder)) << "the folder itself is not held";
        for (const char* name : {"Main_CN2.uir", "Main_EN2.uir", "Config.uir", "Login.uir"}) {
            const std::string path = folder + "/" + name;
            const std::string copy = folder + "/.n";
            fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
            if (!c.asUser.empty()) {
                ASSERT_EQ(chown(copy.c_str(), 65534, 65534), 0);
            }
            fs::rename(copy, path);
        }
        ASSERT_FALSE(fwtest::HoldsProgramFolder(holder.pid, folder))
            << "the files were not replaced";
        EXPECT_TRUE(SecondStart(tester, folder, "refused", base_, c.asUser));
        EXPECT_TRUE(QuitsWithZero(holder.pid, SIGTERM));
    }
}

// A panel file that is no regular file of bounded size is a panel that cannot be
// loaded: start-up ends at once with -1 and no message. A FIFO never blocks it, a
// device is never read without end.
TEST_F(ProgramFolderTest, APanelFileThatIsNoRegularFileEndsStartUpWithMinusOne) {
    const std::string mainPanelFile = kChinese ? "Main_CN2.uir" : "Main_EN2.uir";
    struct Case {
        const char* name;
        std::string file;
        std::function<void(const std::string& path)> make;
    };
    // Each takes the place of the real panel file, or grows it.
    const Case cases[] = {
        {"a FIFO with no writer", "Login.uir",
         [](const std::string& path) {
             fs::remove(path);
             ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
         }},
        {"a link to /dev/zero", "Config.uir",
         [](const std::string& path) {
             fs::remove(path);
             fs::create_symlink("/dev/zero", path);
         }},
        {"a folder", mainPanelFile,
         [](const std::string& path) {
             fs::remove(path);
             fs::create_directory(path);
         }},
        {"a panel file past the bound", "Login.uir",
         [](const std::string& path) {
             const std::string panel = fwtest::ReadAll(path);
             std::ofstream(path, std::ios::binary | std::ios::app)
                 << std::string(1048577 - panel.size(), ' ');  // 1 MiB and a byte
         }},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = ProgramCopy("program" + std::to_string(++serial));
        c.make(folder + "/" + c.file);
        const fwtest::Started program = StartProgram(folder, {{"QT_QPA_PLATFORM", "offscreen"}});
        ASSERT_GT(program.pid, 0);
        const auto status = fwtest::WaitFor(program.pid, 20);
        ASSERT_TRUE(status.has_value()) << "start-up hung";
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
        EXPECT_EQ(WEXITSTATUS(*status), 255);
    }
}

// A program whose path is longer than the system's path limit cannot be told its
// own folder. Started through a link from another folder, it must not take that
// working folder for its own: it finds no panel file and ends with -1, reading and
// writing nothing there.
TEST_F(ProgramFolderTest, AProgramPathOverTheSystemLimitNeverUsesTheWorkingFolder) {
    // Twenty folders of 250 bytes; the whole path is refused by every call that
    // takes one, so the folders are made and filled one level at a time.
    const fs::path deepStart = fs::path(base_) / "deep";
    fs::create_directory(deepStart);
    std::vector<std::string> names;
    for (int level = 0; level < 20; ++level)
        names.emplace_back(250, static_cast<char>('a' + level));
    fs::path firstHalf, secondHalf;
    for (int level = 0; level < 20; ++level) (level < 10 ? firstHalf : secondHalf) /= names[level];
    ASSERT_GT((deepStart / firstHalf / secondHalf / kProgramName).string().size(), PATH_MAX);
    int dir = open(deepStart.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    for (int level = 0; level < 20; ++level) {
        ASSERT_EQ(mkdirat(dir, names[level].c_str(), 0755), 0);
        const int next = openat(dir, names[level].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(dir);
        ASSERT_GE(next, 0);
        dir = next;
        // Halfway, a link on to the rest: no link can hold the whole path.
        if (level == 9) {
            ASSERT_EQ(symlinkat(secondHalf.c_str(), dir, "rest"), 0);
        }
    }
    const auto copyIn = [&](const std::string& from, const std::string& name, mode_t mode) {
        const std::string bytes = fwtest::ReadAll(from);
        const int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    };
    copyIn(FW_PROGRAM_FILE, kProgramName, 0755);
    for (const char* name : {"Main_CN2.uir", "Main_EN2.uir", "Config.uir", "Login.uir"}) {
        copyIn(std::string(FW_PANELS_DIR) + "/" + name, name, 0644);
    }
    close(dir);

    // The working folder: a whole program folder, with a link to the deep program.
    const std::string decoy = ProgramCopy("decoy");
    const std::string config = decoy + "/Config/Cfg.ini";
    const std::string configBefore = fwtest::ReadAll(config);
    const auto configTime = fs::last_write_time(config);
    fs::remove(decoy + "/" + kProgramName);
    fs::create_symlink(deepStart / firstHalf / "rest" / kProgramName, decoy + "/" + kProgramName);

    // The loader finds no library by the program's own folder there either.
    const fwtest::Started program = StartProgram(
        decoy, {{"QT_QPA_PLATFORM", "offscreen"}, {"LD_LIBRARY_PATH", FW_PROGRAM_DIR}});
    ASSERT_GT(program.pid, 0);
    const auto status = fwtest::WaitFor(program.pid, 20);
    ASSERT_TRUE(status.has_value()) << "it ran on the working folder's panels";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 255) << fwtest::ReadAll(program.stderrPath);
    EXPECT_EQ(fwtest::ReadAll(config), configBefore);
    EXPECT_EQ(fs::last_write_time(config), configTime);
}

}  // namespace
