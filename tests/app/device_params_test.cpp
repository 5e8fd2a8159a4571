// Reading and writing device parameters, as the operator does it: press the
// button, wait for the worker, look at the panel, the logs and the device calls.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bluetest_fixture.h"

namespace {

using bluetest::MainPanelTest;
using bluetest::PreparedTestEngine;
using Lines = std::vector<std::string>;
using namespace bluetest;

// Expected info log of a press whose open succeeds. Each press starts the log afresh: the line
// logged before the first read does not appear after it, and looped presses compare equal to this
// list every time.
const Lines kOpenCloseLines = {"Open TestEngine......", "Open TestEngine Success",
                               "Close TestEngine", "End"};
// With a failed open there is no success line, but the worker still closes the interface and logs
// the end.
const Lines kFailedOpenLines = {"Open TestEngine......", "Close TestEngine", "End"};
// The only error line of a refused write-all; it is compared with the whole error log.
const std::string kEmptyFieldError = "蓝牙地址或者设备名为空，不允许写入，请先读取！";

// A panel with a prepared device behind the interface.
class DeviceTest : public MainPanelTest {
protected:
    // Values an earlier read or the operator left in the fields.
    void FillFields() {
        // These exact values come back in the expected device calls, for example
        // WriteBtAdd(00A1B2,5B,0002) and WriteAll(...,31,-5,note).
        SetCtrlVal(mainpanel, MAIN_NAP, "0002");
        SetCtrlVal(mainpanel, MAIN_UAP, "5B");
        SetCtrlVal(mainpanel, MAIN_LAP, "00A1B2");
        SetCtrlVal(mainpanel, MAIN_BT_NAME, "Vesk");
        SetCtrlVal(mainpanel, MAIN_XTAL_LOAD_CAP, 31);
        SetCtrlVal(mainpanel, MAIN_XTAL_TRIM, -5);
        SetCtrlVal(mainpanel, MAIN_FW_VERSION_READ, "old version");
        ResetTextBox(mainpanel, MAIN_FREE_TEXT, "note");
    }
    // Text fields must be empty and the two numeric fields zero. Used after a failed open, where
    // the fields were filled beforehand, so a pass shows the worker cleared them even though
    // nothing was read.
    void ExpectFieldsCleared() {
        for (int field :
             {MAIN_NAP, MAIN_UAP, MAIN_LAP, MAIN_BT_NAME, MAIN_FW_VERSION_READ, MAIN_FREE_TEXT}) {
            EXPECT_EQ(Text(field), "") << "control " << field;
        }
        EXPECT_EQ(Number(MAIN_XTAL_LOAD_CAP), 0);
        EXPECT_EQ(Number(MAIN_XTAL_TRIM), 0);
    }
    // Main control 5 set to a value of its own, the record holding another.
    void SetTransType(int panelValue, int recordValue) {
        // Panel and record are given different values so a test can tell the outcome apart. If the
        // worker copies the control, sConfigIni.transType reads panelValue afterwards; if it
        // leaves it alone, it reads recordValue.
        SetCtrlVal(mainpanel, MAIN_TRANS_TYPE, panelValue);
        ASSERT_EQ(Number(MAIN_TRANS_TYPE), panelValue);
        sConfigIni.transType.store(recordValue);
    }

    // Fake device whose answers and results each test sets, and whose Calls() lists every
    // operation in order. Calls accumulate across presses in one test.
    PreparedTestEngine device_;
    // Installs device_ as the backend for the whole test. As a later member it is built after
    // device_ and destroyed before it, so the backend never outlives the device.
    ScopedTestEngineBackend scoped_{device_};
};

// ---- reading ----------------------------------------------------------------------

TEST_F(MainPanelTest, ReadThroughTheStubsPassesWithEveryFieldEmpty) {
    // No prepared device here, so the stub interface answers. Every field is filled first, so
    // finding them empty afterwards proves the read overwrote them with the stub's empty answers.
    SetCtrlVal(mainpanel, MAIN_NAP, "0002");
    SetCtrlVal(mainpanel, MAIN_BT_NAME, "Vesk");
    SetCtrlVal(mainpanel, MAIN_XTAL_LOAD_CAP, 31);
    SetCtrlVal(mainpanel, MAIN_XTAL_TRIM, 7);
    SetCtrlVal(mainpanel, MAIN_FW_VERSION_READ, "old version");
    ResetTextBox(mainpanel, MAIN_FREE_TEXT, "note");
    LogInfo("a line from before");

    Press(MAIN_READ_ALL);

    EXPECT_EQ(Outcome(), "pass");
    EXPECT_EQ(fwtest::InfoLog(mainpanel), kOpenCloseLines);
    for (const auto& line : fwtest::Lines(mainpanel, MAIN_INFO_LOG)) {
        // Each raw line starts with a date and time stamp. fwtest::InfoLog gives the same lines
        // without it, as its comparison with kOpenCloseLines shows.
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d .*)")))
            << line;
    }
    EXPECT_TRUE(fwtest::ErrorLog(mainpanel).empty());
    for (int field :
         {MAIN_NAP, MAIN_UAP, MAIN_LAP, MAIN_BT_NAME, MAIN_FW_VERSION_READ, MAIN_FREE_TEXT}) {
        EXPECT_EQ(Text(field), "") << "control " << field;
    }
    EXPECT_EQ(Number(MAIN_XTAL_LOAD_CAP), 0);
    EXPECT_EQ(Number(MAIN_XTAL_TRIM), 0);
}

// The first five strings are the device's answers; freeText is also the text the free-text field
// must show. The remaining strings and ints are what the fields must show. PrintTo makes gtest
// name a case by its name alone.
struct ReadCase {
    const char* name;
    // What the device answers.
    std::string btAdd, btName, loadCap, trim, freeText;
    // What the fields show.
    std::string nap, uap, lap, shownName;
    int shownLoadCap, shownTrim;
    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class ReadParsingTest : public DeviceTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadParsingTest, FieldsShowTheParsedAnswer) {
    const ReadCase& c = GetParam();
    device_.version = "1.6.5";
    device_.btAdd = c.btAdd;
    device_.btName = c.btName;
    device_.xtalLoadCap = c.loadCap;
    device_.xtalTrim = c.trim;
    device_.freeText = c.freeText;

    Press(MAIN_READ_ALL);

    EXPECT_EQ(Outcome(), "pass");
    EXPECT_EQ(Text(MAIN_NAP), c.nap);
    EXPECT_EQ(Text(MAIN_UAP), c.uap);
    EXPECT_EQ(Text(MAIN_LAP), c.lap);
    EXPECT_EQ(Text(MAIN_BT_NAME), c.shownName);
    EXPECT_EQ(Number(MAIN_XTAL_LOAD_CAP), c.shownLoadCap);
    EXPECT_EQ(Number(MAIN_XTAL_TRIM), c.shownTrim);
    EXPECT_EQ(Text(MAIN_FREE_TEXT), c.freeText);
    EXPECT_EQ(Text(MAIN_FW_VERSION_READ), "1.6.5");
    // The version is read before the parameters, and both reads happen between one Open and one
    // Close.
    EXPECT_EQ(device_.Calls(), (Lines{"Open", "ReadFwVersion", "ReadAllParams", "Close"}));
}

// Worked address case "X B2 A1 00 5B 02 00": the first token is skipped, the next three are
// reversed into LAP 00A1B2, the fifth is UAP 5B, and the last two are reversed into NAP 0002. Load
// cap "0x12 " converts "12 " as 1*256 + 2*16 - 1 = 287. "0x100000005" keeps only its low 32 bits,
// 5. A cut token: 123456789 becomes 1234567, so LAP reads 00, A1, 1234567 reversed as 00A11234567.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadParsingTest,
    ::testing::Values(
        // Address bytes come least significant first.
        ReadCase{"Address", "X B2 A1 00 5B 02 00", "Vesk", "0x1F", "-5", "free text", "0002", "5B",
                 "00A1B2", "Vesk", 31, -5},
        ReadCase{"AddressWithRunsOfBlanks", "   X  B2   A1 00  5B 02    00  ", "Vesk", "0x1F", "-5",
                 "", "0002", "5B", "00A1B2", "Vesk", 31, -5},
        ReadCase{"FourTokensGiveOnlyLap", "X B2 A1 00", "", "", "", "", "", "", "00A1B2", "", 0, 0},
        ReadCase{"TokensAfterTheSeventhIgnored", "X 1 2 3 4 5 6 7 8", "", "", "", "", "65", "4",
                 "321", "", 0, 0},
        // A token over 7 characters is cut; the rest of it starts no new token.
        ReadCase{"LongTokenCut", "X 123456789 A1 00 5B 02 00", "", "", "", "", "0002", "5B",
                 "00A11234567", "", 0, 0},
        ReadCase{"QuotesDropped", "", "\"Ve\"sk\"", "", "", "", "", "", "", "Vesk", 0, 0},
        ReadCase{"NoPrefixReadsZero", "", "", "1F", "", "", "", "", "", "", 0, 0},
        ReadCase{"UpperCasePrefixReadsZero", "", "", "0X1F", "", "", "", "", "", "", 0, 0},
        // Everything after the first "0x" is converted; a blank counts -1.
        ReadCase{"TextAfterPrefixConvertedWhole", "", "", "0x12 ", "", "", "", "", "", "", 287, 0},
        ReadCase{"FirstPrefixCounts", "", "", "ab0x10", "", "", "", "", "", "", 16, 0},
        ReadCase{"LowThirtyTwoBitsKept", "", "", "0x100000005", "", "", "", "", "", "", 5, 0},
        // Past the range of int the trim is held at its ends.
        ReadCase{"TrimAboveIntRange", "", "", "", "99999999999", "", "", "", "", "", 0, 2147483647},
        ReadCase{"TrimBelowIntRange", "", "", "", "-99999999999", "", "", "", "", "", 0,
                 -2147483647 - 1},
        ReadCase{"TrimLikeAtoi", "", "", "", "  +12abc", "", "", "", "", "", 0, 12}),
    [](const auto& info) { return std::string(info.param.name); });

// Both 0 and 2 count as a failed version read. The error is logged and the field left empty, yet
// the parameter read still runs and the outcome stays pass.
TEST_F(DeviceTest, FailedVersionReadIsLoggedAndTheReadGoesOn) {
    for (int result : {0, 2}) {
        device_.versionResult = result;
        device_.version = "junk";
        device_.btName = "Vesk";
        Press(MAIN_READ_ALL);
        EXPECT_EQ(Outcome(), "pass");
        EXPECT_EQ(fwtest::ErrorLog(mainpanel), Lines{"读取版本号失败！"});
        EXPECT_EQ(Text(MAIN_FW_VERSION_READ), "");
        EXPECT_EQ(Text(MAIN_BT_NAME), "Vesk");
        EXPECT_EQ(fwtest::InfoLog(mainpanel), kOpenCloseLines);
    }
}

// The fields are cleared even though the open fails before anything is read. Close is still
// called.
TEST_F(DeviceTest, FailedOpenReadsNothingAndLeavesTheFieldsCleared) {
    FillFields();
    device_.openResult = 0;
    device_.btName = "Vesk";
    Press(MAIN_READ_ALL);
    EXPECT_EQ(Outcome(), "fail");
    ExpectFieldsCleared();
    EXPECT_TRUE(fwtest::ErrorLog(mainpanel).empty());
    EXPECT_EQ(fwtest::InfoLog(mainpanel), kFailedOpenLines);
    EXPECT_EQ(device_.Calls(), (Lines{"Open", "Close"}));
}

// ---- writing ----------------------------------------------------------------------

struct WriteCase {
    // The call string is the fake's record of one write, arguments in the order the worker passes
    // them.
    const char* name;
    int button;
    std::string call;  // the device operation with its arguments
    friend void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }
};

class WriterTest : public DeviceTest, public ::testing::WithParamInterface<WriteCase> {};

// LAP goes first and NAP third, the reverse of the order the fields are read in.
INSTANTIATE_TEST_SUITE_P(
    Table, WriterTest,
    ::testing::Values(WriteCase{"BtAdd", MAIN_WRITE_BT_ADD, "WriteBtAdd(00A1B2,5B,0002)"},
                      WriteCase{"XtalLoadCap", MAIN_WRITE_LOAD_CAP, "WriteXtalLoadCap(31)"},
                      WriteCase{"XtalTrim", MAIN_WRITE_TRIM, "WriteXtalTrim(-5)"},
                      WriteCase{"All", MAIN_WRITE_ALL, "WriteAll(00A1B2,5B,0002,Vesk,31,-5,note)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every writer makes exactly one write between one Open and one Close, and logs no error.
TEST_P(WriterTest, OpensWritesAndCloses) {
    FillFields();
    Press(GetParam().button);
    EXPECT_EQ(Outcome(), "pass");
    EXPECT_EQ(device_.Calls(), (Lines{"Open", GetParam().call, "Close"}));
    EXPECT_EQ(fwtest::InfoLog(mainpanel), kOpenCloseLines);
    EXPECT_TRUE(fwtest::ErrorLog(mainpanel).empty());
}

// A failed open skips the write but still closes and logs the end.
TEST_P(WriterTest, FailedOpenWritesNothing) {
    FillFields();
    device_.openResult = 0;
    Press(GetParam().button);
    EXPECT_EQ(Outcome(), "fail");
    EXPECT_EQ(device_.Calls(), (Lines{"Open", "Close"}));
    EXPECT_EQ(fwtest::InfoLog(mainpanel), kFailedOpenLines);
    EXPECT_TRUE(fwtest::ErrorLog(mainpanel).empty());
}

// A write result of 0, 2 or -1 all give fail, with no error line and the normal open/close log.
// Only a result of 1, the fake's default here, passes.
TEST_P(WriterTest, OnlyOneMeansWritten) {
    FillFields();
    for (int result : {0, 2, -1}) {
        device_.writeResult = result;
        Press(GetParam().button);
        EXPECT_EQ(Outcome(), "fail") << result;
        EXPECT_TRUE(fwtest::ErrorLog(mainpanel).empty());
        EXPECT_EQ(fwtest::InfoLog(mainpanel), kOpenCloseLines);
    }
}

// The open fails, yet the record still holds the panel's 3 afterwards, so the copy happens before
// or regardless of the open.
TEST_P(WriterTest, CopiesTransTypeWhateverTheResult) {
    FillFields();
    SetTransType(3, 0);
    device_.openResult = 0;
    Press(GetParam().button);
    EXPECT_EQ(sConfigIni.transType.load(), 3);
}

// ---- opening ----------------------------------------------------------------------

struct OpenCase {
    // Holds the expected calls of a single press, compared against a slice of the fake's
    // accumulated record.
    const char* name;
    int button;
    Lines calls;  // the device calls of one press
    friend void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }
};

class OpeningWorkerTest : public DeviceTest, public ::testing::WithParamInterface<OpenCase> {};

// The name writer is left out: it never opens, as a later test shows.
INSTANTIATE_TEST_SUITE_P(
    EveryWorkerThatOpens, OpeningWorkerTest,
    ::testing::Values(
        OpenCase{"ReadAll", MAIN_READ_ALL, {"Open", "ReadFwVersion", "ReadAllParams", "Close"}},
        OpenCase{"BtAdd", MAIN_WRITE_BT_ADD, {"Open", "WriteBtAdd(00A1B2,5B,0002)", "Close"}},
        OpenCase{"XtalLoadCap", MAIN_WRITE_LOAD_CAP, {"Open", "WriteXtalLoadCap(31)", "Close"}},
        OpenCase{"XtalTrim", MAIN_WRITE_TRIM, {"Open", "WriteXtalTrim(-5)", "Close"}},
        OpenCase{
            "All", MAIN_WRITE_ALL, {"Open", "WriteAll(00A1B2,5B,0002,Vesk,31,-5,note)", "Close"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Only 0 means "not opened": any other result of the open is an open interface.
TEST_P(OpeningWorkerTest, AnyOpenResultButZeroIsOpen) {
    // Results 2 and -1 must both count as opened, unlike write results, where only 1 counts.
    for (int result : {2, -1}) {
        SCOPED_TRACE(result);
        FillFields();
        device_.openResult = result;
        // Calls keep growing across loop passes, so only those after this index belong to this
        // press.
        const std::size_t before = device_.Calls().size();
        Press(GetParam().button);
        EXPECT_EQ(Outcome(), "pass");
        EXPECT_EQ(fwtest::InfoLog(mainpanel), kOpenCloseLines);
        EXPECT_TRUE(fwtest::ErrorLog(mainpanel).empty());
        const Lines calls = device_.Calls();
        EXPECT_EQ(Lines(calls.begin() + before, calls.end()), GetParam().calls);
    }
}

TEST_F(DeviceTest, ReadCopiesTransTypeAlsoWhenTheOpenFails) {
    SetTransType(3, 0);
    device_.openResult = 0;
    Press(MAIN_READ_ALL);
    EXPECT_EQ(sConfigIni.transType.load(), 3);
}

// The name writer calls neither Open nor anything that logs the open, yet it calls Close. Its
// single info line is the end line, whose text depends on App_ver.
TEST_F(DeviceTest, NameWriterNeitherOpensNorLogsButItsEndLine) {
    FillFields();
    SetTransType(3, 1);
    Press(MAIN_WRITE_BT_NAME);
    EXPECT_EQ(Outcome(), "pass");
    EXPECT_EQ(device_.Calls(), (Lines{"WriteBtName(Vesk)", "Close"}));
    EXPECT_EQ(fwtest::InfoLog(mainpanel), Lines{App_ver == 2 ? "End" : "结束"});
    EXPECT_EQ(sConfigIni.transType.load(), 1);  // left as it was
}

// Unlike the other writers, any nonzero result passes here, and only 0 fails.
TEST_F(DeviceTest, NameWriterTakesAnyNonZeroResultAsWritten) {
    const struct {
        int result;
        const char* outcome;
    } cases[] = {{1, "pass"}, {2, "pass"}, {-1, "pass"}, {0, "fail"}};
    for (const auto& c : cases) {
        device_.writeResult = c.result;
        Press(MAIN_WRITE_BT_NAME);
        EXPECT_EQ(Outcome(), c.outcome) << c.result;
        EXPECT_TRUE(fwtest::ErrorLog(mainpanel).empty());
    }
}

// The device gets LAP, UAP, NAP in that order, so "1", "zz", "12345" arrive as
// WriteBtAdd(1,zz,12345).
TEST_F(DeviceTest, AddressWriterPassesFieldsOnUnchecked) {
    // Empty, of the wrong length, or no hexadecimal digits: passed on as they stand.
    SetCtrlVal(mainpanel, MAIN_NAP, "");
    SetCtrlVal(mainpanel, MAIN_UAP, "");
    SetCtrlVal(mainpanel, MAIN_LAP, "");
    Press(MAIN_WRITE_BT_ADD);
    EXPECT_EQ(Outcome(), "pass");
    SetCtrlVal(mainpanel, MAIN_NAP, "12345");
    SetCtrlVal(mainpanel, MAIN_UAP, "zz");
    SetCtrlVal(mainpanel, MAIN_LAP, "1");
    Press(MAIN_WRITE_BT_ADD);
    EXPECT_EQ(Outcome(), "pass");
    EXPECT_EQ(device_.Calls(), (Lines{"Open", "WriteBtAdd(,,)", "Close", "Open",
                                      "WriteBtAdd(1,zz,12345)", "Close"}));
}

// The parameter is the id of the field left empty.
class WriteAllRefusalTest : public DeviceTest, public ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(EachField, WriteAllRefusalTest,
                         ::testing::Values(MAIN_NAP, MAIN_UAP, MAIN_LAP, MAIN_BT_NAME));

// The refusal happens before Open, yet Close is called and logged, and the trans type is still
// copied from the panel.
TEST_P(WriteAllRefusalTest, EmptyFieldIsRefusedBeforeOpening) {
    FillFields();
    SetCtrlVal(mainpanel, GetParam(), "");
    SetTransType(3, 0);
    Press(MAIN_WRITE_ALL);
    EXPECT_EQ(Outcome(), "fail");
    EXPECT_EQ(fwtest::ErrorLog(mainpanel), Lines{kEmptyFieldError});
    EXPECT_EQ(fwtest::InfoLog(mainpanel), (Lines{"Close TestEngine", "End"}));
    EXPECT_EQ(device_.Calls(), Lines{"Close"});
    EXPECT_EQ(sConfigIni.transType.load(), 3);
}

// Two blanks count as a non-empty UAP and are written as they stand.
TEST_F(DeviceTest, WriteAllTakesBlanksAsText) {
    FillFields();
    SetCtrlVal(mainpanel, MAIN_UAP, "  ");
    Press(MAIN_WRITE_ALL);
    EXPECT_EQ(Outcome(), "pass");
    EXPECT_EQ(device_.Calls(),
              (Lines{"Open", "WriteAll(00A1B2,  ,0002,Vesk,31,-5,note)", "Close"}));
}

// Click returns without waiting for the worker. HoldOpen and WaitUntilHeld keep the worker inside
// Open while NAP is edited. The write still carries 0002, so the worker took the field values
// before Open returned. WaitForPoolIdle lets the worker finish before the calls are checked.
TEST_F(DeviceTest, EditDuringAWriteDoesNotReachIt) {
    FillFields();
    device_.HoldOpen();
    cvi::input::Click(mainpanel, MAIN_WRITE_BT_ADD);
    device_.WaitUntilHeld();
    SetCtrlVal(mainpanel, MAIN_NAP, "FFFF");
    device_.Release();
    cvi::WaitForPoolIdle();
    EXPECT_EQ(device_.Calls(), (Lines{"Open", "WriteBtAdd(00A1B2,5B,0002)", "Close"}));
}

}  // namespace
