// Cfg.ini read into the record, the record written back, and the configuration
// panel's save and quit.
#include <sodium.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Password.h"
#include "program_panels.h"

namespace {

using fwtest::ProgramPanels;
using Popups = std::vector<std::string>;

std::string CfgWith(const std::string& transType, const std::string& password,
                    const std::string& freqCal, const std::string& btAdd,
                    const std::string& btName) {
    return "[BASE]\r\nTrans Type = " + transType + "\r\nAdmin Password = " + password +
           "\r\nFreqCal File = " + freqCal + "\r\nBtAdd File = " + btAdd +
           "\r\nBtName File = " + btName + "\r\n\r\n";
}

const std::string kGoodCfg =
    CfgWith("5", "\"Secret1\"", "\"freq.csv\"", "\"add.csv\"", "\"name.csv\"");

// ---- reading ----------------------------------------------------------------------------

struct ReadCase {
    const char* name;
    std::optional<std::string> file;  // nullopt: no Cfg.ini
    int result;
    Popups popups;
    int transType;
    const char* freqCal;
    const char* btAdd;
    const char* btName;
    const char* matches = nullptr;  // a text the stored password must match
    const char* refuses = nullptr;  // and one it must not
};

// Rows whose header, first bytes or Trans Type value the read refuses all end with this popup,
// because Trans Type is the first key looked up; nothing is read after it.
const std::string kNotFindTransType = "Error|<Trans Type> not find in Cfg.ini!";

// Runs the read once for each ReadCase row.
class ReadConfig : public ProgramPanels, public ::testing::WithParamInterface<ReadCase> {};

// With no file the read returns 0, shows no popup and leaves the record as it was. Otherwise the
// row's result, popups and each record field are compared. The error log must stay empty in every
// row, including those that fail with a popup.
TEST_P(ReadConfig, FillsTheRecordAsFarAsTheFileGoes) {
    const ReadCase& row = GetParam();
    if (row.file) WriteCfg(*row.file);
    EXPECT_EQ(ReadConfigIni(), row.result);
    EXPECT_EQ(TakePopups(), row.popups);
    EXPECT_EQ(sConfigIni.transType.load(), row.transType);
    EXPECT_STREQ(sConfigIni.freqCalFile, row.freqCal);
    EXPECT_STREQ(sConfigIni.btAddFile, row.btAdd);
    EXPECT_STREQ(sConfigIni.btNameFile, row.btName);
    // IsPasswordRecord shows that the read keeps a record, not the plain text from the file, and
    // the matching text then logs in against it.
    if (row.matches != nullptr) {
        EXPECT_TRUE(IsPasswordRecord(sConfigIni.adminPassword));
        EXPECT_TRUE(CheckAdminPassword(row.matches));
    }
    if (row.refuses != nullptr) {
        EXPECT_FALSE(CheckAdminPassword(row.refuses));
    }
    EXPECT_TRUE(fwtest::ErrorLog(mainpanel).empty());
}

// 63 bytes is the longest text a path field keeps: the TextCutToField rows append "tail" and
// expect exactly these 63 bytes back.
const std::string kLongName(63, 'n');
// 62 plain bytes are followed by a two-byte character at bytes 62 and 63. A 63-byte cut would
// split that character, so the whole character is dropped.
const std::string kSixtyTwoA(62, 'a');

// Keys are looked up in this order: Trans Type, Admin Password, FreqCal, BtAdd, BtName. The read
// stops at the first one that fails: that field is left empty (BtAddEmpty gives "") and later
// fields are left as they were. Names match regardless of case and blanks. Quotes are stripped,
// but backslashes stay as written. "" is a valid empty value, while a bare empty value fails. Only
// the first duplicate key and the first [BASE] section count. "Line0001"-style keys are joined in
// order. -2147483648 is accepted, but 2147483648, hex and a trailing remark are refused.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadConfig,
    ::testing::Values(
        ReadCase{"AllFiveKeys",
                 kGoodCfg,
                 1,
                 {},
                 5,
                 "freq.csv",
                 "add.csv",
                 "name.csv",
                 "Secret1",
                 "secret1"},
        ReadCase{"NoFile", std::nullopt, 0, {}, 77, "old-freq", "old-add", "old-name"},
        ReadCase{"HeaderWithRemark",
                 "[BASE] ;settings\r\n" + kGoodCfg.substr(8),
                 0,
                 {kNotFindTransType},
                 77,
                 "old-freq",
                 "old-add",
                 "old-name"},
        ReadCase{"ByteOrderMark",
                 "\xEF\xBB\xBF" + kGoodCfg,
                 0,
                 {kNotFindTransType},
                 77,
                 "old-freq",
                 "old-add",
                 "old-name"},
        ReadCase{"KeysInOtherCaseAndBlanks",
                 "[base]\r\ntrans type  =  6\r\nADMIN PASSWORD=x\r\n  freqcal file = f\r\n"
                 "btadd file\t= a\r\nbtname file = n\r\n",
                 1,
                 {},
                 6,
                 "f",
                 "a",
                 "n",
                 "x"},
        ReadCase{"TransTypeQuoted", CfgWith("\"5\"", "p", "f", "a", "n"), 1, {}, 5, "f", "a", "n"},
        ReadCase{"TransTypeWithRemark",
                 CfgWith("5 ;five", "p", "f", "a", "n"),
                 0,
                 {kNotFindTransType},
                 77,
                 "old-freq",
                 "old-add",
                 "old-name"},
        ReadCase{"TransTypeHex",
                 CfgWith("0x10", "p", "f", "a", "n"),
                 0,
                 {kNotFindTransType},
                 77,
                 "old-freq",
                 "old-add",
                 "old-name"},
        ReadCase{"TransTypeBeyond32Bits",
                 CfgWith("2147483648", "p", "f", "a", "n"),
                 0,
                 {kNotFindTransType},
                 77,
                 "old-freq",
                 "old-add",
                 "old-name"},
        ReadCase{"TransTypeNegative",
                 CfgWith("-2147483648", "p", "f", "a", "n"),
                 1,
                 {},
                 -2147483647 - 1,
                 "f",
                 "a",
                 "n"},
        ReadCase{"BtAddEmpty",
                 CfgWith("5", "p", "f", "", "n"),
                 0,
                 {"Error|<BtAdd File> not find in Cfg.ini!"},
                 5,
                 "f",
                 "",
                 "old-name"},
        ReadCase{"BtAddTwoQuotes", CfgWith("5", "p", "f", "\"\"", "n"), 1, {}, 5, "f", "", "n"},
        ReadCase{"FirstOfTwoKeysAndSections",
                 "[BASE]\r\nTrans Type = 1\r\nAdmin Password = p\r\nFreqCal File = f\r\n"
                 "BtAdd File = first\r\nBtAdd File = second\r\n[BASE]\r\nBtName File = n\r\n",
                 0,
                 {"Error|<BtName File> not find in Cfg.ini!"},
                 1,
                 "f",
                 "first",
                 ""},
        ReadCase{"LongValueOnLineKeys",
                 "[BASE]\r\nTrans Type = 1\r\nAdmin Password = p\r\nFreqCal File = f\r\n"
                 "BtAdd File Line0001 = \"C:\\\\data\\\\\"\r\nBtAdd File Line0002 = \"add.csv\"\r\n"
                 "BtName File = n\r\n",
                 1,
                 {},
                 1,
                 "f",
                 "C:\\\\data\\\\add.csv",
                 "n"},
        ReadCase{"TextCutToField",
                 CfgWith("1", "p", "f", kLongName + "tail", "n"),
                 1,
                 {},
                 1,
                 "f",
                 kLongName.c_str(),
                 "n"},
        ReadCase{"FreqCalCutToField",
                 CfgWith("1", "p", kLongName + "tail", "a", "n"),
                 1,
                 {},
                 1,
                 kLongName.c_str(),
                 "a",
                 "n"},
        ReadCase{"BtNameCutToField",
                 CfgWith("1", "p", "f", "a", kLongName + "tail"),
                 1,
                 {},
                 1,
                 "f",
                 "a",
                 kLongName.c_str()},
        ReadCase{"CutNotInsideDoubleByte",
                 CfgWith("1", "p", "f", std::string(62, 'a') + "\xB5\xD8", "n"),
                 1,
                 {},
                 1,
                 "f",
                 kSixtyTwoA.c_str(),
                 "n"},
        // A plain value is the text as read, backslash sequences included.
        ReadCase{"PlainPasswordTakenExactly",
                 CfgWith("1", "\"a\\\\b\\\"\"", "f", "a", "n"),
                 1,
                 {},
                 1,
                 "f",
                 "a",
                 "n",
                 "a\\\\b\\\"",
                 "a\\b\""},
        ReadCase{"EmptyPasswordMatchesOnlyEmpty",
                 CfgWith("1", "\"\"", "f", "a", "n"),
                 1,
                 {},
                 1,
                 "f",
                 "a",
                 "n",
                 "",
                 " "},
        ReadCase{"BrokenRecordMatchesNothing",
                 CfgWith("1", "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA", "f", "a", "n"),
                 1,
                 {},
                 1,
                 "f",
                 "a",
                 "n",
                 nullptr,
                 "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA"},
        // The field of the failing key is empty; no password is known then.
        ReadCase{"PasswordMissing",
                 CfgWith("3", "", "f", "a", "n"),
                 0,
                 {"Error|<Admin Password> not find in Cfg.ini!"},
                 3,
                 "old-freq",
                 "old-add",
                 "old-name",
                 nullptr,
                 ""}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// A password longer than a line can hold comes on " Line" keys of 100 bytes each.
std::string CfgWithPasswordLines(const std::string& password) {
    // The file holds only Trans Type before the password keys, so a password of any length can be
    // laid out as " Line" keys.
    std::string file = "[BASE]\r\nTrans Type = 1\r\n";
    // For a 300-byte password, `at` runs 0, 100, 200 and gives Line0001 to Line0003. An empty
    // password writes no password key at all.
    for (std::size_t at = 0, number = 1; at < password.size(); at += 100, ++number) {
        char key[32];
        // %04zu pads the number to four digits, the same "Line0001" form the LongValueOnLineKeys
        // row reads.
        std::snprintf(key, sizeof key, "Admin Password Line%04zu", number);
        file += std::string(key) + " = \"" + password.substr(at, 100) + "\"\r\n";
    }
    return file + "FreqCal File = f\r\nBtAdd File = a\r\nBtName File = n\r\n";
}

// `count` bytes of A to Z over and over, so that texts of different lengths differ.
std::string Letters(std::size_t count) {
    std::string text;
    // Byte i is 'A' + i % 26, so Letters(253) is a prefix of Letters(254). The kept and refused
    // texts differ only in where they stop.
    for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('A' + i % 26);
    return text;
}

// The refused texts are typed passwords that must fail. The neighbours of `kept` prove that the
// cut falls at exactly that length.
struct LongPasswordCase {
    const char* name;
    std::string password;  // as the file holds it
    std::string kept;      // the password the login then takes
    std::vector<std::string> refused;
};

// Makes gtest print the row by its name instead of dumping the strings.
void PrintTo(const LongPasswordCase& row, std::ostream* out) { *out << row.name; }

class LongPassword : public ProgramPanels,
                     public ::testing::WithParamInterface<LongPasswordCase> {};

// The field takes at most 254 bytes of the password, cut before a double-byte
// character it would split; the record is made of exactly those.
TEST_P(LongPassword, KeepsAtMost254Bytes) {
    // The read must succeed with no popup and store a record. Only `kept` logs in against it, and
    // each refused text is reported with its length when it wrongly passes.
    const LongPasswordCase& row = GetParam();
    WriteCfg(CfgWithPasswordLines(row.password));
    ASSERT_EQ(ReadConfigIni(), 1);
    EXPECT_TRUE(TakePopups().empty());
    EXPECT_TRUE(IsPasswordRecord(sConfigIni.adminPassword));
    EXPECT_TRUE(CheckAdminPassword(row.kept.c_str()));
    for (const std::string& typed : row.refused) {
        EXPECT_FALSE(CheckAdminPassword(typed.c_str())) << typed.size() << " bytes";
    }
}

// 253 letters, then one two-byte character at bytes 253 and 254, then 45 letters: 253 + 2 + 45 =
// 300 bytes.
const std::string kGbkAt253 = Letters(253) + "\xB5\xD8" + Letters(45);  // 300 bytes

// In Ascii300Bytes, 254 letters log in while 253 and 255 do not. This shows the field keeps
// exactly 254 bytes when no character is split.
INSTANTIATE_TEST_SUITE_P(
    Files, LongPassword,
    ::testing::Values(
        LongPasswordCase{"Ascii300Bytes",
                         Letters(300),
                         Letters(254),
                         {Letters(255), Letters(253), Letters(300)}},
        // Bytes 253 and 254 (from 0) are one character: the 254th byte would split it.
        LongPasswordCase{"DoubleByteAcrossByte254",
                         kGbkAt253,
                         Letters(253),
                         {kGbkAt253.substr(0, 254), kGbkAt253.substr(0, 255), Letters(252)}}),
    [](const ::testing::TestParamInfo<LongPasswordCase>& info) { return info.param.name; });

// CopyStartingConfig puts the project's shipped Cfg.ini in place. It must have CRLF line ends,
// read without popups and accept "admin". Byte-for-byte equality with `before` shows the plain
// value is turned into a record only in memory.
TEST_F(ProgramPanels, StartingConfigurationReads) {
    harness_.CopyStartingConfig();
    const std::string before = Cfg();
    EXPECT_NE(before.find("\r\n"), std::string::npos);
    ASSERT_EQ(ReadConfigIni(), 1);
    EXPECT_TRUE(TakePopups().empty());
    EXPECT_TRUE(CheckAdminPassword("admin"));
    EXPECT_EQ(Cfg(), before);  // a read never writes
}

// A record already in the file is kept as stored, not hashed a second time.
TEST_F(ProgramPanels, StoredRecordIsKeptAsItIs) {
    char record[256];
    ASSERT_TRUE(MakePasswordRecord("Secret1", record, sizeof record));
    WriteCfg(CfgWith("1", record, "f", "a", "n"));
    ASSERT_EQ(ReadConfigIni(), 1);
    EXPECT_STREQ(sConfigIni.adminPassword, record);
}

// A read that stops leaves configInifile set, adding one live object. A second failing read reuses
// it rather than leaking another. Only a successful read frees it and sets the pointer back to
// nullptr.
TEST_F(ProgramPanels, ReadsThatStopLeaveOneObject) {
    const int before = inifile::LiveObjects();
    WriteCfg(CfgWith("1", "p", "f", "", "n"));
    EXPECT_EQ(ReadConfigIni(), 0);
    EXPECT_NE(configInifile, nullptr);
    EXPECT_EQ(inifile::LiveObjects(), before + 1);
    EXPECT_EQ(ReadConfigIni(), 0);
    EXPECT_EQ(inifile::LiveObjects(), before + 1);
    WriteCfg(kGoodCfg);
    EXPECT_EQ(ReadConfigIni(), 1);
    EXPECT_EQ(configInifile, nullptr);
    EXPECT_EQ(inifile::LiveObjects(), before);
}

// FailNext makes the next two object creations fail: one for the read and one for the write. Each
// shows a popup and adds an error log line. The record keeps 77 and the file is untouched.
TEST_F(ProgramPanels, NoObjectShowsPopupAndLogLine) {
    WriteCfg(kGoodCfg);
    inifile::FailNext(inifile::Operation::New, 2);
    EXPECT_EQ(ReadConfigIni(), 0);
    EXPECT_EQ(WriteConfigIni(), 0);
    const Popups expected(2, "Error|ini对象创建失败!");
    EXPECT_EQ(TakePopups(), expected);
    EXPECT_EQ(fwtest::ErrorLog(mainpanel),
              std::vector<std::string>(2, "Cfg.ini——ini对象创建失败!"));
    EXPECT_EQ(sConfigIni.transType.load(), 77);
    EXPECT_EQ(Cfg(), kGoodCfg);
}

TEST_F(ProgramPanels, FolderTooDeepForThePathFailsQuietly) {
    WriteCfg(kGoodCfg);
    // PrjPath is filled up to its last byte, so no room is left to append the Cfg.ini path.
    std::memset(PrjPath, 'd', sizeof PrjPath - 1);
    PrjPath[sizeof PrjPath - 1] = '\0';
    EXPECT_EQ(ReadConfigIni(), 0);
    // A valid record is stored first, so the write fails because of the path and not because the
    // password is empty.
    ASSERT_TRUE(MakePasswordRecord("x", sConfigIni.adminPassword, 256));
    EXPECT_EQ(WriteConfigIni(), 0);
    EXPECT_TRUE(TakePopups().empty());
}

// ---- writing ----------------------------------------------------------------------------

TEST_F(ProgramPanels, WriteHoldsExactlyTheFiveKeys) {
    // The remark, the unknown key and the [OTHER] section do not survive the write: the expected
    // file below holds only [BASE] and the five keys.
    WriteCfg(
        "; operator's notes\r\n[BASE]\r\nTrans Type = 1\r\nOld Key = 1\r\n[OTHER]\r\nA = 1\r\n");
    sConfigIni.transType = -3;
    ASSERT_TRUE(MakePasswordRecord("pw", sConfigIni.adminPassword, 256));
    const std::string record = sConfigIni.adminPassword;
    // The record is split at 80 bytes: Line0001 holds bytes 0 to 79 and Line0002 the rest. Values
    // are quoted with inner quotes and tabs written as they are. Trans Type is written unquoted,
    // and the file ends with a blank line.
    ASSERT_GT(record.size(), 80u);  // so it goes on " Line" keys
    std::strcpy(sConfigIni.freqCalFile, "C:\\cal\\freq.csv");
    std::strcpy(sConfigIni.btAddFile, "say \"hi\"\t");
    std::strcpy(sConfigIni.btNameFile, "");
    ASSERT_EQ(WriteConfigIni(), 1);
    EXPECT_EQ(Cfg(), "[BASE]\r\nTrans Type = -3\r\nAdmin Password Line0001 = \"" +
                         record.substr(0, 80) + "\"\r\nAdmin Password Line0002 = \"" +
                         record.substr(80) +
                         "\"\r\nFreqCal File = \"C:\\cal\\freq.csv\"\r\n"
                         "BtAdd File = \"say \"hi\"\t\"\r\nBtName File = \"\"\r\n\r\n");
    // A successful write also frees the ini object.
    EXPECT_EQ(configInifile, nullptr);
    EXPECT_TRUE(TakePopups().empty());
}

// A plain password left in memory is hashed on save. The plain text never reaches the file, and a
// fresh read still logs it in.
TEST_F(ProgramPanels, WriteTurnsAPlainPasswordIntoARecord) {
    WriteCfg(kGoodCfg);
    ASSERT_EQ(ReadConfigIni(), 1);
    // As if the record could not be made at the read: the plain text is in memory.
    std::strcpy(sConfigIni.adminPassword, "Secret1");
    ASSERT_EQ(WriteConfigIni(), 1);
    EXPECT_EQ(Cfg().find("Secret1"), std::string::npos);
    EXPECT_TRUE(IsPasswordRecord(sConfigIni.adminPassword));
    ASSERT_EQ(ReadConfigIni(), 1);
    EXPECT_TRUE(CheckAdminPassword("Secret1"));
}

// A stored record of either Argon2 kind stays as it is through a read and a save:
// it is never hashed again as a plain password, so its own text never logs in.
TEST_F(ProgramPanels, StoredRecordsOfBothKindsStayRecords) {
    // sodium_init must succeed before crypto_pwhash_str_alg is used. It returns 0, or 1 if it has
    // already run.
    ASSERT_GE(sodium_init(), 0);
    for (int kind : {crypto_pwhash_ALG_ARGON2I13, crypto_pwhash_ALG_ARGON2ID13}) {
        SCOPED_TRACE(kind);
        char record[crypto_pwhash_STRBYTES] = {};
        // 7 is strlen("Secret1"). opslimit 3 and memlimit 64 KiB make a real record of the chosen
        // Argon2 kind.
        ASSERT_EQ(crypto_pwhash_str_alg(record, "Secret1", 7, 3, 64 * 1024, kind), 0);
        WriteCfg(CfgWith("5", std::string("\"") + record + "\"", "\"f\"", "\"a\"", "\"n\""));
        // The second round reads what the first round's save wrote, so the record must come
        // through the write unchanged.
        for (int round = 0; round < 2; ++round) {  // as read, then as saved and read again
            ASSERT_EQ(ReadConfigIni(), 1);
            EXPECT_STREQ(sConfigIni.adminPassword, record);
            EXPECT_TRUE(CheckAdminPassword("Secret1"));
            EXPECT_FALSE(CheckAdminPassword(record));
            ASSERT_EQ(WriteConfigIni(), 1);
        }
    }
}

// With an empty password field the write returns 0 and leaves the file unchanged.
TEST_F(ProgramPanels, WriteWithoutAKnownPasswordFails) {
    WriteCfg(kGoodCfg);
    sConfigIni.adminPassword[0] = '\0';
    EXPECT_EQ(WriteConfigIni(), 0);
    EXPECT_EQ(Cfg(), kGoodCfg);
}

// ---- the configuration panel --------------------------------------------------------------

// Makes the real Cfg.ini read-only (no write bit) or writable again. The tests
// run as root on the bench and in CI: root opens any file for writing, so only the
// mode tells a read-only Cfg.ini.
void SetCfgWritable(const fwtest::Harness& harness, bool writable) {
    // 0444 removes every write bit, and 0644 restores the owner's write bit.
    ASSERT_EQ(::chmod((harness.projectDir() + "/Config/Cfg.ini").c_str(), writable ? 0644 : 0444),
              0);
}

// Each test starts with the good file read, its values on the panel, the file names shown and the
// panel opened by logging in with Secret1. The start-up popups are taken, so each test sees only
// its own.
class ConfigPanel : public ProgramPanels {
protected:
    void SetUp() override {
        ProgramPanels::SetUp();
        WriteCfg(kGoodCfg);
        ASSERT_EQ(ReadConfigIni(), 1);
        SetConfigToPanel();
        ShowConfigFiles();
        LogIn("Secret1");
        ASSERT_TRUE(cvi::PanelVisible(configpanel));
        TakePopups();
    }

    // Fills every configuration control the way an operator would: the number is set and the texts
    // are typed.
    void Enter(int transType, const std::string& password, const std::string& freqCal,
               const std::string& btAdd, const std::string& btName) {
        cvi::input::SetNumber(configpanel, CONFIG_TRANS_TYPE, transType);
        cvi::input::Type(configpanel, CONFIG_NEW_PASSWORD, password);
        cvi::input::Type(configpanel, CONFIG_FREQCAL_FILE, freqCal);
        cvi::input::Type(configpanel, CONFIG_BTADD_FILE, btAdd);
        cvi::input::Type(configpanel, CONFIG_BTNAME_FILE, btName);
    }

    // The confirm answer is queued before the click, because the save shows its confirm popup
    // during the click and takes that answer.
    void Save(int answer) {
        harness_.view().AnswerConfirm(answer);
        cvi::input::Click(configpanel, CONFIG_SAVE);
    }
};

// Answering no shows only the confirm popup. The panel stays open, and neither the file nor the
// record changes.
TEST_F(ConfigPanel, SaveAnsweredNoChangesNothing) {
    Enter(9, "New1", "f2", "a2", "n2");
    Save(0);
    EXPECT_EQ(TakePopups(), Popups{"NOTE|确认保存设置吗？"});
    EXPECT_TRUE(cvi::PanelVisible(configpanel));
    EXPECT_EQ(Cfg(), kGoodCfg);
    EXPECT_EQ(sConfigIni.transType.load(), 5);
    EXPECT_STREQ(sConfigIni.btAddFile, "add.csv");
}

// Answering yes saves, hides the panel and copies the new file names onto the main panel. Neither
// password appears in plain text. A re-read gives the new values, and only New1 logs in.
TEST_F(ConfigPanel, SaveAnsweredYesWritesHidesAndShowsTheFiles) {
    Enter(9, "New1", "f2", "a2", "n2");
    Save(1);
    EXPECT_EQ(TakePopups(), (Popups{"NOTE|确认保存设置吗？", "NOTE|保存Cfg.ini配置成功！"}));
    EXPECT_FALSE(cvi::PanelVisible(configpanel));
    EXPECT_EQ(fwtest::Text(mainpanel, MAIN_FREQCAL_FILE), "f2");
    EXPECT_EQ(fwtest::Text(mainpanel, MAIN_BTADD_FILE), "a2");
    EXPECT_EQ(fwtest::Text(mainpanel, MAIN_BTNAME_FILE), "n2");
    const std::string saved = Cfg();
    EXPECT_EQ(saved.find("Secret1"), std::string::npos);  // the plain value is gone
    EXPECT_EQ(saved.find("New1"), std::string::npos);

    ASSERT_EQ(ReadConfigIni(), 1);
    EXPECT_EQ(sConfigIni.transType.load(), 9);
    EXPECT_STREQ(sConfigIni.freqCalFile, "f2");
    EXPECT_TRUE(CheckAdminPassword("New1"));
    EXPECT_FALSE(CheckAdminPassword("Secret1"));
}

// With the new-password field empty, the stored record is kept byte for byte. Its part after 80
// bytes is found on Line0002 in the file.
TEST_F(ConfigPanel, EmptyNewPasswordKeepsTheStoredOne) {
    const std::string record = sConfigIni.adminPassword;
    EXPECT_EQ(fwtest::Text(configpanel, CONFIG_NEW_PASSWORD), "");
    Save(1);
    EXPECT_STREQ(sConfigIni.adminPassword, record.c_str());
    EXPECT_NE(Cfg().find(record.substr(80)), std::string::npos);
    ASSERT_EQ(ReadConfigIni(), 1);
    EXPECT_TRUE(CheckAdminPassword("Secret1"));
}

// What a save writes, a read gives back: texts do not grow round after round.
TEST_F(ConfigPanel, TextsSurviveThreeSaves) {
    // The texts hold quotes, backslashes, a tab and leading blanks. The FreqCal text holds
    // two-byte characters around a backslash.
    const std::string btAdd = "C:\\data\\\"bt\"\\\\add\t.csv";
    const std::string btName = "\\\"  name \\t\\\\ \"";
    Enter(4, "", "\xB2\xE2\xCA\xD4\\\xD6\xD0", btAdd, btName);
    std::string firstFile;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Save(1);
        ASSERT_FALSE(cvi::PanelVisible(configpanel));
        // Every later save must write the same bytes as the first, so nothing is escaped twice.
        if (round == 0) firstFile = Cfg();
        EXPECT_EQ(Cfg(), firstFile);
        ASSERT_EQ(ReadConfigIni(), 1);
        EXPECT_STREQ(sConfigIni.btAddFile, btAdd.c_str());
        EXPECT_STREQ(sConfigIni.btNameFile, btName.c_str());
        EXPECT_STREQ(sConfigIni.freqCalFile, "\xB2\xE2\xCA\xD4\\\xD6\xD0");
        // Logging in again refills the panel from the record and reopens it for the next round's
        // save.
        LogIn("Secret1");
        EXPECT_EQ(fwtest::Text(configpanel, CONFIG_BTADD_FILE), btAdd);
        EXPECT_EQ(fwtest::Text(configpanel, CONFIG_BTNAME_FILE), btName);
    }
}

// When the save fails on a read-only file, the file, the record and the old password stay. The
// panel stays open with the entered values, and the main panel keeps the old file names.
TEST_F(ConfigPanel, SaveToReadOnlyFileRestoresTheRecord) {
    SetCfgWritable(harness_, false);
    Enter(9, "New1", "f2", "a2", "n2");
    Save(1);
    EXPECT_EQ(TakePopups(), (Popups{"NOTE|确认保存设置吗？", "NOTE|保存Cfg.ini配置失败！"}));
    EXPECT_EQ(Cfg(), kGoodCfg);
    EXPECT_EQ(sConfigIni.transType.load(), 5);
    EXPECT_STREQ(sConfigIni.btAddFile, "add.csv");
    EXPECT_TRUE(CheckAdminPassword("Secret1"));
    EXPECT_FALSE(CheckAdminPassword("New1"));
    EXPECT_TRUE(cvi::PanelVisible(configpanel));
    EXPECT_EQ(fwtest::Number(configpanel, CONFIG_TRANS_TYPE), 9);
    EXPECT_EQ(fwtest::Text(configpanel, CONFIG_BTADD_FILE), "a2");
    EXPECT_EQ(fwtest::Text(mainpanel, MAIN_BTADD_FILE), "add.csv");
    // The new password stays entered, masked, for another try.
    EXPECT_EQ(fwtest::Text(configpanel, CONFIG_NEW_PASSWORD), "****");
    char entered[256] = {};
    PasswordCtrl_GetAttribute(configpanel, CONFIG_NEW_PASSWORD, ATTR_PASSWORD_VAL, entered);
    EXPECT_STREQ(entered, "New1");
}

// A directory named Cfg.ini makes the save fail with only the failure popup. On a read-only file
// holding an empty password, the failed save reads the file again. That re-read's popup comes
// before the failure popup, and it empties the password.
TEST_F(ConfigPanel, FailedSaveShowsTheReReadsOwnPopupFirst) {
    harness_.RemoveFile("Config/Cfg.ini");
    std::filesystem::create_directory(harness_.projectDir() + "/Config/Cfg.ini");
    Save(1);
    EXPECT_EQ(TakePopups(), (Popups{"NOTE|确认保存设置吗？", "NOTE|保存Cfg.ini配置失败！"}));

    harness_.RemoveFile("Config/Cfg.ini");
    WriteCfg(CfgWith("5", "", "f", "a", "n"));
    SetCfgWritable(harness_, false);
    Save(1);
    EXPECT_EQ(TakePopups(),
              (Popups{"NOTE|确认保存设置吗？", "Error|<Admin Password> not find in Cfg.ini!",
                      "NOTE|保存Cfg.ini配置失败！"}));
    // The password was lost with the re-read: nothing logs in and nothing empty is saved.
    SetCfgWritable(harness_, true);
    // After the lost password, an empty text does not log in.
    EXPECT_FALSE(CheckAdminPassword(""));
    Save(1);
    // Saving without a known password writes nothing, so the file keeps its empty value.
    EXPECT_EQ(Cfg(), CfgWith("5", "", "f", "a", "n"));
    TakePopups();
    // A new password saves again.
    cvi::input::Type(configpanel, CONFIG_NEW_PASSWORD, "Fresh1");
    Save(1);
    EXPECT_EQ(TakePopups(), (Popups{"NOTE|确认保存设置吗？", "NOTE|保存Cfg.ini配置成功！"}));
    ASSERT_EQ(ReadConfigIni(), 1);
    EXPECT_TRUE(CheckAdminPassword("Fresh1"));
}

// A save with the file removed writes a new one that reads back the values kept in memory.
TEST_F(ConfigPanel, SaveCreatesAFileThatHasGone) {
    harness_.RemoveFile("Config/Cfg.ini");
    Save(1);
    EXPECT_FALSE(cvi::PanelVisible(configpanel));
    ASSERT_EQ(ReadConfigIni(), 1);
    EXPECT_STREQ(sConfigIni.btAddFile, "add.csv");
}

// No keeps the panel open and yes hides it. Each click shows one confirm popup, and nothing is
// saved. The panel's controls keep the entered text until they are filled again.
TEST_F(ConfigPanel, QuitAnsweredNoStaysAndYesHidesWithoutSaving) {
    Enter(9, "New1", "f2", "a2", "n2");
    harness_.view().AnswerConfirm(0);
    cvi::input::Click(configpanel, CONFIG_QUIT);
    EXPECT_TRUE(cvi::PanelVisible(configpanel));
    harness_.view().AnswerConfirm(1);
    cvi::input::Click(configpanel, CONFIG_QUIT);
    EXPECT_FALSE(cvi::PanelVisible(configpanel));
    EXPECT_EQ(TakePopups(), Popups(2, "NOTE|确认退出本次设置吗？"));
    EXPECT_EQ(Cfg(), kGoodCfg);
    EXPECT_EQ(sConfigIni.transType.load(), 5);
    EXPECT_STREQ(sConfigIni.btAddFile, "add.csv");
    EXPECT_EQ(fwtest::Text(configpanel, CONFIG_BTADD_FILE), "a2");  // until filled again
}

// Both callbacks ignore EVENT_VAL_CHANGED: no popup appears and the panel stays open.
TEST_F(ConfigPanel, CallbacksActOnCommitOnly) {
    SaveConfig(configpanel, CONFIG_SAVE, EVENT_VAL_CHANGED, nullptr, 0, 0);
    ConfigQuit(configpanel, CONFIG_QUIT, EVENT_VAL_CHANGED, nullptr, 0, 0);
    EXPECT_TRUE(TakePopups().empty());
    EXPECT_TRUE(cvi::PanelVisible(configpanel));
}

}  // namespace
