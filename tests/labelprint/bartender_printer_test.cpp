// Label printing: the BarTender calls against a fake server, and the label's data
// file with its failure lines in the error log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "BarTenderPrinter.h"
#include "Main.h"
#include "activex_backend.h"
#include "fake_bartender.h"
#include "files_backend.h"
#include "harness.h"

namespace {

namespace fs = std::filesystem;
using cvi::files::Operation;
using fwtest::FakeBarTenderServer;
using Lines = std::vector<std::string>;

// Tests the label-printing routines against FakeBarTenderServer. NewBarTenderApplication creates
// the automation object and stores its handle in the global AppHandle; BarTenderPrinter and
// QuitBarTenderApplication then call that object; WriteBTToTxtForDB writes the label's data file
// under the project folder held in PrjPath. SetUp records the open file handles and outstanding
// automation allocations, and TearDown checks that both are back at those counts, so every test
// also checks that files are closed and responses freed. Failures of the data file and the script
// are expected as one error-log line each, held in these constants, while failures to create or
// quit log nothing.
const char kOpenFailed[] = "无法打开BT SN.txt！";
const char kWriteFailed[] = "蓝牙地址写入BT SN.txt失败！";
const char kCloseFailed[] = "无法关闭BT SN.txt！";
const char kScriptFailed[] = "执行BT Printer.xml文件失败！";
// Relative to the project folder; the script file sits beside it in the same subfolder.
const char kDataFile[] = "BarTender cmd/BT SN.txt";

class LabelPrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        App_ver = kEditionAppVer;
        mainpanel = harness_.LoadMainPanel(App_ver);
        ASSERT_GT(mainpanel, 0);
        // Fills the global PrjPath, from which the routines build their paths; the path-length
        // tests overwrite PrjPath directly.
        ASSERT_EQ(GetProjectDir(PrjPath), 0);
        // AppHandle is a global; zeroing it keeps a handle from an earlier test out of this one.
        AppHandle = 0;
        cvi::files::ClearFailures();
        // Baselines for the leak checks in TearDown.
        handlesBefore_ = cvi::files::OpenHandleCount();
        blocksBefore_ = activex::OutstandingAllocations();
    }
    void TearDown() override {
        cvi::files::ClearFailures();
        EXPECT_EQ(cvi::files::OpenHandleCount(), handlesBefore_) << "BT SN.txt left open";
        EXPECT_EQ(activex::OutstandingAllocations(), blocksBefore_) << "a response not freed";
        // Only the handle still in AppHandle is discarded here; a test that replaces it discards
        // the older one itself.
        if (AppHandle != 0) CA_DiscardObjHandle(AppHandle);
    }

    Lines Errors() const { return fwtest::ErrorLog(mainpanel); }
    std::string DataFile() const { return harness_.projectDir() + "/" + kDataFile; }

    // A started BarTender with its handle in AppHandle.
    std::shared_ptr<fwtest::FakeBtApplication> Start() {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void.
        EXPECT_EQ(NewBarTenderApplication(), 0);
        EXPECT_NE(AppHandle, 0);
        // The fake object behind the new handle, for setting answers and reading back the calls it
        // received.
        return server_.LastApplication();
    }

    fwtest::Harness harness_;
    FakeBarTenderServer server_;
    std::size_t handlesBefore_ = 0;
    std::size_t blocksBefore_ = 0;
};

// ---- application object ------------------------------------------------------

TEST_F(LabelPrintTest, NewApplicationAsksTheLocalServerWithMultithreading) {
    ASSERT_EQ(NewBarTenderApplication(), 0);
    EXPECT_NE(AppHandle, 0);
    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);  // only a local creation reaches the server
    EXPECT_EQ(requests[0].supportMultithreading, 1);
    EXPECT_EQ(requests[0].locale, 0u);
    EXPECT_EQ(requests[0].reserved, 0);
    EXPECT_EQ(requests[0].interfaceId, "{75248841-42D0-11D2-B7D3-00104B639F6F}");

    // A later creation overwrites the handle.
    CAObjHandle first = AppHandle;
    ASSERT_EQ(NewBarTenderApplication(), 0);
    EXPECT_NE(AppHandle, first);
    // Once overwritten, the first handle is no longer in AppHandle, so TearDown would not discard
    // it.
    CA_DiscardObjHandle(first);
    EXPECT_EQ(Errors(), Lines{});
}

TEST_F(LabelPrintTest, NewApplicationFailuresShowOnlyInTheResult) {
    // Every status but 0 fails, S_FALSE too (its object still lands in AppHandle).
    server_.AnswerCreate(S_FALSE);
    EXPECT_EQ(NewBarTenderApplication(), 1);
    // Discarded by hand, because the failed call still left an object in AppHandle.
    CA_DiscardObjHandle(AppHandle);
    AppHandle = 0;
    // These failing statuses leave AppHandle at 0.
    for (HRESULT status : {E_FAIL, static_cast<HRESULT>(0x80080005u)}) {
        SCOPED_TRACE(status);
        server_.AnswerCreate(status);
        EXPECT_EQ(NewBarTenderApplication(), 1);
        EXPECT_EQ(AppHandle, 0);
    }
    // No BarTender on this machine at all.
    activex::UnregisterServer(bartender::kApplicationClassId);
    EXPECT_EQ(NewBarTenderApplication(), 1);
    EXPECT_EQ(AppHandle, 0);
    EXPECT_EQ(Errors(), Lines{});
    EXPECT_EQ(harness_.view().Popups().size(), 0u);
}

struct StatusCase {
    const char* name;
    HRESULT status;
    std::optional<std::string> response;
    int result;
};
// Makes gtest print the row's name in failure messages instead of its raw bytes.
void PrintTo(const StatusCase& row, std::ostream* out) { *out << row.name; }

class LabelPrintScript : public LabelPrintTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(LabelPrintScript, RunsTheScriptBesideTheDataFile) {
    const StatusCase& row = GetParam();
    auto application = Start();
    // Sets the status and the optional response the fake returns when the script runs.
    application->AnswerScript(row.status, row.response);

    EXPECT_EQ(BarTenderPrinter(), row.result);
    auto scripts = application->Scripts();
    ASSERT_EQ(scripts.size(), 1u);
    // The script path is PrjPath plus the subfolder and the file name.
    EXPECT_EQ(scripts[0].script, harness_.projectDir() + "/BarTender cmd/BT Printer.xml");
    EXPECT_EQ(scripts[0].sourceType, 1);
    EXPECT_FALSE(scripts[0].messagesRequested);
    // The response is freed on every path (TearDown counts the blocks).
    EXPECT_EQ(activex::OutstandingAllocations(), blocksBefore_);
    // Any status other than S_OK, S_FALSE included, logs the script-failure line.
    EXPECT_EQ(Errors(), row.result == 0 ? Lines{} : Lines{kScriptFailed});
    EXPECT_EQ(harness_.view().Popups().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, LabelPrintScript,
    ::testing::Values(StatusCase{"Ok", S_OK, std::string("<Response/>"), 0},
                      StatusCase{"OkNoResponse", S_OK, std::nullopt, 0},
                      StatusCase{"StatusOne", S_FALSE, std::string("<Response/>"), 1},
                      StatusCase{"Failed", E_FAIL, std::string("<Error/>"), 1},
                      StatusCase{"FailedNoResponse", static_cast<HRESULT>(0x800706BAu),
                                 std::nullopt, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LabelPrintTest, ScriptWithoutAnApplicationFails) {
    EXPECT_EQ(BarTenderPrinter(), 1);
    EXPECT_EQ(Errors(), Lines{kScriptFailed});
}

TEST_F(LabelPrintTest, ScriptPathIsWholeForTheLongestFolder) {
    auto application = Start();
    // A folder of MAX_PATHNAME_LEN - 1 characters; with its terminator, MAX_PATHNAME_LEN bytes are
    // copied into PrjPath, and the script path built from it is longer than that yet must arrive
    // whole.
    std::string folder(MAX_PATHNAME_LEN - 1, 'd');
    folder[0] = '/';
    std::memcpy(PrjPath, folder.c_str(), folder.size() + 1);
    EXPECT_EQ(BarTenderPrinter(), 0);
    auto scripts = application->Scripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].script, folder + "/BarTender cmd/BT Printer.xml");
}

class LabelPrintQuit : public LabelPrintTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(LabelPrintQuit, LeavesAppHandleAsItWas) {
    const StatusCase& row = GetParam();
    auto application = Start();
    // The fake answers the quit call with this status.
    application->AnswerQuit(row.status);
    CAObjHandle handle = AppHandle;
    EXPECT_EQ(QuitBarTenderApplication(), row.result);
    // Quitting never clears AppHandle, whatever the status; TearDown discards the handle.
    EXPECT_EQ(AppHandle, handle);
    // Exactly one quit call, with argument 0.
    EXPECT_EQ(application->Quits(), std::vector<int>{0});
    EXPECT_EQ(Errors(), Lines{});
}

INSTANTIATE_TEST_SUITE_P(Statuses, LabelPrintQuit,
                         ::testing::Values(StatusCase{"Ok", S_OK, std::nullopt, 0},
                                           StatusCase{"StatusOne", S_FALSE, std::nullopt, 1},
                                           StatusCase{"Failed", E_FAIL, std::nullopt, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LabelPrintTest, QuitWithoutAnApplicationFails) {
    // With no handle, the call fails without logging anything.
    EXPECT_EQ(QuitBarTenderApplication(), 1);
    EXPECT_EQ(AppHandle, 0);
    EXPECT_EQ(Errors(), Lines{});
}

// ---- the label's data file -------------------------------------------------------

struct ContentCase {
    const char* name;
    std::optional<std::string> before;  // none: no file yet
    const char* text;
};
void PrintTo(const ContentCase& row, std::ostream* out) { *out << row.name; }

class LabelPrintData : public LabelPrintTest, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(LabelPrintData, FileHoldsExactlyTheText) {
    const ContentCase& row = GetParam();
    fs::create_directories(harness_.projectDir() + "/BarTender cmd");
    // Old content, longer or shorter, must not survive the write.
    if (row.before) harness_.WriteFile(kDataFile, *row.before);

    EXPECT_EQ(WriteBTToTxtForDB(row.text), 0);
    // Read back byte for byte: no line end is added, and a longer old text is cut off.
    EXPECT_EQ(harness_.ReadFile(kDataFile), row.text);
    EXPECT_EQ(Errors(), Lines{});
}

INSTANTIATE_TEST_SUITE_P(
    Contents, LabelPrintData,
    ::testing::Values(ContentCase{"NewFile", std::nullopt, "001A7DDA7113"},
                      ContentCase{"LongerOldText", std::string("001A7DDA7113\r\nOLD"), "1A7D"},
                      ContentCase{"ShorterOldText", std::string("0A"), "001A7DDA7113"},
                      ContentCase{"EmptyText", std::string("001A7DDA7113"), ""},
                      ContentCase{"NoLineEndAdded", std::nullopt, "AB\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FaultCase {
    const char* name;
    // The operations to make fail, queued in this order through FailNext.
    std::vector<Operation> faults;
    const char* line;
};
void PrintTo(const FaultCase& row, std::ostream* out) { *out << row.name; }

class LabelPrintDataFault : public LabelPrintTest,
                            public ::testing::WithParamInterface<FaultCase> {};

TEST_P(LabelPrintDataFault, LogsOneLineAndClosesTheFile) {
    const FaultCase& row = GetParam();
    fs::create_directories(harness_.projectDir() + "/BarTender cmd");
    // Each failure is queued for the next call of that operation.
    for (Operation fault : row.faults) cvi::files::FailNext(fault);

    EXPECT_EQ(WriteBTToTxtForDB("001A7DDA7113"), 1);
    // One line only, even when the close also fails after a failed write; the handle count below
    // shows the file is closed on every path.
    EXPECT_EQ(Errors(), Lines{row.line});
    EXPECT_EQ(cvi::files::OpenHandleCount(), handlesBefore_);
    EXPECT_EQ(harness_.view().Popups().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Faults, LabelPrintDataFault,
                         ::testing::Values(FaultCase{"Open", {Operation::Open}, kOpenFailed},
                                           FaultCase{"Write", {Operation::Write}, kWriteFailed},
                                           FaultCase{"WriteThenClose",
                                                     {Operation::Write, Operation::Close},
                                                     kWriteFailed},
                                           FaultCase{"Close", {Operation::Close}, kCloseFailed}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LabelPrintTest, MissingFolderIsAnOpenFailure) {
    EXPECT_EQ(WriteBTToTxtForDB("001A7DDA7113"), 1);
    EXPECT_EQ(Errors(), Lines{kOpenFailed});
    // Without the subfolder the open fails, and the routine does not create the folder.
    EXPECT_FALSE(fs::exists(harness_.projectDir() + "/BarTender cmd"));
}

TEST_F(LabelPrintTest, FullDeviceIsAWriteFailure) {
    fs::create_directories(harness_.projectDir() + "/BarTender cmd");
    // Writes to /dev/full fail with no space left, so the open succeeds through the link and the
    // write fails.
    fs::create_symlink("/dev/full", DataFile());
    EXPECT_EQ(WriteBTToTxtForDB("001A7DDA7113"), 1);
    EXPECT_EQ(Errors(), Lines{kWriteFailed});
}

// "/BarTender cmd/BT SN.txt" and its zero take 25 of the 260 bytes.
TEST_F(LabelPrintTest, FolderLengthLimitOfTheDataFile) {
    // base counts the project folder and the slash after it; the padding makes the folder exactly
    // length characters long.
    const std::size_t base = harness_.projectDir().size() + 1;
    ASSERT_LT(base, 200u);
    for (std::size_t length : {std::size_t{235}, std::size_t{236}}) {
        SCOPED_TRACE(length);
        std::string folder = harness_.projectDir() + "/" + std::string(length - base, 'f');
        ASSERT_EQ(folder.size(), length);
        fs::create_directories(folder + "/BarTender cmd");
        std::memcpy(PrjPath, folder.c_str(), folder.size() + 1);

        // 235 + 25 = 260 fits; one character more and the open fails, with no file made.
        bool fits = length <= 235;
        EXPECT_EQ(WriteBTToTxtForDB("001A7DDA7113"), fits ? 0 : 1);
        EXPECT_EQ(fs::exists(folder + "/BarTender cmd/BT SN.txt"), fits);
        EXPECT_EQ(Errors(), fits ? Lines{} : Lines{kOpenFailed});
    }
}

}  // namespace
