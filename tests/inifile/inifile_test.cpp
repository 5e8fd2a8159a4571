// The INI objects: reading rules, the written format, the text round trip and the
// safe replacement of the file.
#include "inifile.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "access_list.h"
#include "inifile_backend.h"

namespace {

using namespace std::string_literals;

// An object that is disposed at the end of the test.
struct Ini {
    // Owns one object for a test and disposes it on leaving scope; copying is deleted so that no
    // handle is disposed twice.
    Ini() : handle(Ini_New(0)) {}
    ~Ini() { Ini_Dispose(handle); }
    Ini(const Ini&) = delete;
    Ini& operator=(const Ini&) = delete;
    IniText handle;
};

std::optional<std::string> GetText(IniText ini, const char* section, const char* key) {
    // 64 KiB leaves room for any value the tests read, so the buffer cuts nothing.
    std::vector<char> buffer(1 << 16);
    // Only 1 means found; a missing item gives 0 and an error a negative result, and both become
    // nullopt.
    if (Ini_GetRawStringIntoBuffer(ini, section, key, buffer.data(), buffer.size()) != 1) {
        return std::nullopt;
    }
    // The text ends at the first zero the call wrote.
    return std::string(buffer.data());
}

// Parses bytes directly rather than a file, so a case can hold any line end or zero byte; the
// parse itself must succeed.
std::optional<std::string> Parsed(const std::string& bytes, const char* section, const char* key) {
    Ini ini;
    EXPECT_EQ(inifile::ParseBytes(ini.handle, bytes.data(), bytes.size()), 0);
    return GetText(ini.handle, section, key);
}

// ---- reading ----------------------------------------------------------------------------

struct ReadCase {
    // Also the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::string file;
    const char* section;
    const char* key;
    std::optional<std::string> expected;  // nullopt: not found
};

// Each row is one file's bytes, the item asked for and what the read should give.
class ReadRules : public ::testing::TestWithParam<ReadCase> {};

// Anything but blanks after the last ']' makes a header invalid, as does an empty name, and the
// earlier section stays current; a section name runs to its last ']'; items before any section and
// lines without '=' are dropped.
TEST_P(ReadRules, GivesTheValue) {
    const ReadCase& row = GetParam();
    EXPECT_EQ(Parsed(row.file, row.section, row.key), row.expected);
}

// 300 bytes, past the 255 bytes of a line that the reading keeps: of "K = " and 300 'x' only 255
// bytes count, which leaves 255 - 4 = 251 'x', and a '=' after byte 255 is never seen.
const std::string kLong300(300, 'x');

// Section and key names ignore case and outer blanks; one pair of quotes around a value is removed
// while escapes stay as written; an item with an empty or blank value is skipped, so a later one
// of the same name counts; a byte order mark is not skipped. A run of " Line<n>" items starts at
// number 1, takes items of any name and other number, passes over comments, blank lines and
// invalid headers, and ends at a plain item, a header or another number 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadRules,
    ::testing::Values(
        ReadCase{"CrLf", "[BASE]\r\nA = 1\r\nB = 2\r\n", "BASE", "B", "2"},
        ReadCase{"LfOnly", "[BASE]\nA = 1\nB = 2\n", "BASE", "B", "2"},
        ReadCase{"CrOnly", "[BASE]\rA = 1\rB = 2\r", "BASE", "B", "2"},
        ReadCase{"LfCr", "[BASE]\n\rA = 1\n\r", "BASE", "A", "1"},
        ReadCase{"ZeroByteEndsLine", "[BASE]\0A = 1\0B = 2"s, "BASE", "B", "2"},
        ReadCase{"ZeroByteCutsValue", "[BASE]\r\nA = ab\0cd\r\n"s, "BASE", "A", "ab"},
        ReadCase{"NoEndAtFileEnd", "[BASE]\r\nA = last", "BASE", "A", "last"},
        ReadCase{"OnlyFirst255BytesCount", "[BASE]\r\nK = " + kLong300 + "\r\n", "BASE", "K",
                 std::string(251, 'x')},
        ReadCase{"EqualsBeyond255Bytes", "[BASE]\r\n" + kLong300 + "= 1\r\n", "BASE",
                 kLong300.c_str(), std::nullopt},
        ReadCase{"LeadingBlanksSkipped", "  \t[BASE]\r\n\t  A = 1\r\n", "BASE", "A", "1"},
        ReadCase{"Comment", "[BASE]\r\n;A = 1\r\n", "BASE", ";A", std::nullopt},
        ReadCase{"HeaderWithRemark", "[BASE] ;remark\r\nA = 1\r\n", "BASE", "A", std::nullopt},
        ReadCase{"InvalidHeaderKeepsSection", "[BASE]\r\n[OTHER\r\nA = 1\r\n", "BASE", "A", "1"},
        ReadCase{"NameToLastBracket", "[a]b]\r\nA = 1\r\n", "a]b", "A", "1"},
        ReadCase{"BlankAfterBracket", "[BASE]  \t\r\nA = 1\r\n", "BASE", "A", "1"},
        ReadCase{"EmptyNameInvalid", "[BASE]\r\n[  ]\r\nA = 1\r\n", "BASE", "A", "1"},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF[BASE]\r\nA = 1\r\n", "BASE", "A", std::nullopt},
        ReadCase{"ItemBeforeSection", "A = 1\r\n[BASE]\r\n", "BASE", "A", std::nullopt},
        ReadCase{"NoEquals", "[BASE]\r\nA 1\r\n", "BASE", "A 1", std::nullopt},
        ReadCase{"EmptyValueIgnored", "[BASE]\r\nA =\r\nA = 2\r\n", "BASE", "A", "2"},
        ReadCase{"BlankValueIgnored", "[BASE]\r\nA =  \t\r\n", "BASE", "A", std::nullopt},
        ReadCase{"EmptyKeyIgnored", "[BASE]\r\n = 1\r\n", "BASE", "", std::nullopt},
        ReadCase{"FirstEqualsSplits", "[BASE]\r\nA = b=c\r\n", "BASE", "A", "b=c"},
        ReadCase{"QuotesRemoved", "[BASE]\r\nA = \" x \"\r\n", "BASE", "A", " x "},
        ReadCase{"TwoQuotesEmpty", "[BASE]\r\nA = \"\"\r\n", "BASE", "A", ""},
        ReadCase{"OneQuoteKept", "[BASE]\r\nA = \"\r\n", "BASE", "A", "\""},
        ReadCase{"OpenQuoteKept", "[BASE]\r\nA = \"ab\r\n", "BASE", "A", "\"ab"},
        ReadCase{"EscapesKept", "[BASE]\r\nA = \"a\\\\b\\\"c\\t\"\r\n", "BASE", "A",
                 "a\\\\b\\\"c\\t"},
        ReadCase{"CaseAndBlanks", "[ base ]\r\n  trans type  = 5\r\n", "BASE", "Trans Type", "5"},
        ReadCase{"FirstItemCounts", "[BASE]\r\nA = 1\r\na = 2\r\n", "BASE", "A", "1"},
        ReadCase{"FirstSectionCounts", "[BASE]\r\nA = 1\r\n[base]\r\nA = 2\r\nB = 3\r\n", "BASE",
                 "B", std::nullopt},
        ReadCase{"Continuation", "[S]\r\nK Line0001 = \"ab\"\r\nK Line0002 = \"cd\"\r\n", "S", "K",
                 "abcd"},
        ReadCase{"ContinuationAnyNumbers", "[S]\r\nK Line1 = a\r\nK Line7 = b\r\nK Line0 = c\r\n",
                 "S", "K", "abc"},
        ReadCase{"ContinuationJoinsOtherNames", "[S]\r\nK Line01 = a\r\nJ Line2 = b\r\n", "S", "K",
                 "ab"},
        ReadCase{"ContinuationEndsAtPlainItem", "[S]\r\nK Line1 = a\r\nX = 1\r\nK Line2 = b\r\n",
                 "S", "K Line2", "b"},
        ReadCase{"ContinuationEndsAtNumberOne", "[S]\r\nK Line1 = a\r\nL Line1 = b\r\n", "S", "K",
                 "a"},
        ReadCase{"ContinuationOverComments",
                 "[S]\r\nK Line1 = a\r\n;c\r\n\r\n[bad\r\nK Line2 = b\r\n", "S", "K", "ab"},
        ReadCase{"ContinuationEndsAtHeader", "[S]\r\nK Line1 = a\r\n[T]\r\nK Line2 = b\r\n", "T",
                 "K Line2", "b"},
        ReadCase{"LowerCaseLineIsPlain", "[S]\r\nK line1 = a\r\n", "S", "K line1", "a"},
        ReadCase{"LineWithoutRunIsPlain", "[S]\r\nK Line2 = a\r\n", "S", "K Line2", "a"}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

struct IntCase {
    const char* value;
    int result;  // 1, 0 or negative (any negative)
    int expected;
};

// Only decimal text within 32 bits is read: quotes with blanks inside them are allowed, a sign
// must touch its digits, and leading zeros are fine; hex, fractions, remarks and anything past the
// int range fail. Quotes around only blanks give 0, as a missing item does.
TEST(IniGetInt, DecimalIn32BitsOnly) {
    const IntCase cases[] = {
        {"5", 1, 5},
        {"\"5\"", 1, 5},
        {"\" +5 \"", 1, 5},
        {"-5", 1, -5},
        {"2147483647", 1, 2147483647},
        {"-2147483648", 1, -2147483647 - 1},
        {"000000000000000000007", 1, 7},
        {"\"  \"", 0, 0},
        {"5 ;remark", -1, 0},
        {"0x10", -1, 0},
        {"2147483648", -1, 0},
        {"-2147483649", -1, 0},
        {"99999999999999999999999", -1, 0},
        {"+", -1, 0},
        {"+ 5", -1, 0},
        {"5.0", -1, 0},
    };
    for (const IntCase& row : cases) {
        SCOPED_TRACE(row.value);
        Ini ini;
        const std::string file = "[BASE]\r\nTrans Type = "s + row.value + "\r\n";
        ASSERT_EQ(inifile::ParseBytes(ini.handle, file.data(), file.size()), 0);
        // 12345 is a value no case parses to, so an untouched value is seen.
        int value = 12345;
        const int result = Ini_GetInt(ini.handle, "BASE", "Trans Type", &value);
        // The table's -1 stands for any negative result.
        if (row.result < 0) {
            EXPECT_LT(result, 0);
        } else {
            EXPECT_EQ(result, row.result);
        }
        EXPECT_EQ(value, row.result == 1 ? row.expected : 12345);  // written only on 1
    }
    // An object with no items: the missing item gives 0 and leaves the value alone.
    Ini empty;
    int value = 3;
    EXPECT_EQ(Ini_GetInt(empty.handle, "BASE", "Trans Type", &value), 0);
    EXPECT_EQ(value, 3);
}

TEST(IniGetRawString, CutsToBufferWithoutSplittingCharacters) {
    Ini ini;
    // G holds "ab" and then two double-byte characters, six bytes in all.
    const std::string file = "[S]\r\nA = abcdef\r\nG = ab\xB0\xA1\xB0\xA1\r\n";
    ASSERT_EQ(inifile::ParseBytes(ini.handle, file.data(), file.size()), 0);
    char buffer[5];
    // Five bytes hold four of text and the zero, so "abcdef" is cut to "abcd".
    EXPECT_EQ(Ini_GetRawStringIntoBuffer(ini.handle, "S", "A", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "abcd");
    // The four text bytes end exactly after the first double-byte character.
    EXPECT_EQ(Ini_GetRawStringIntoBuffer(ini.handle, "S", "G", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "ab\xB0\xA1");
    // Four bytes leave three for text, which would end inside the first double-byte character.
    EXPECT_EQ(Ini_GetRawStringIntoBuffer(ini.handle, "S", "G", buffer, 4), 1);
    EXPECT_STREQ(buffer, "ab");  // the cut moves before the double-byte character
    EXPECT_EQ(Ini_GetRawStringIntoBuffer(ini.handle, "S", "Missing", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");  // emptied first
    // A zero-size buffer has no room even for the zero, and a null object is refused; both give a
    // negative result.
    EXPECT_LT(Ini_GetRawStringIntoBuffer(ini.handle, "S", "A", buffer, 0), 0);
    EXPECT_LT(Ini_GetRawStringIntoBuffer(nullptr, "S", "A", buffer, sizeof buffer), 0);
}

TEST(IniObjects, CountedAndCreationCanFail) {
    // Counts objects made and not yet disposed, so the test compares with the count it found at
    // its start.
    const int before = inifile::LiveObjects();
    {
        Ini a, b;
        EXPECT_EQ(inifile::LiveObjects(), before + 2);
    }
    EXPECT_EQ(inifile::LiveObjects(), before);
    // The next two creations fail and return null.
    inifile::FailNext(inifile::Operation::New, 2);
    EXPECT_EQ(Ini_New(0), nullptr);
    EXPECT_EQ(Ini_New(0), nullptr);
    {
        Ini made;  // the third call makes one again
        EXPECT_NE(made.handle, nullptr);
    }
    // ClearFailures drops the pending failure, so the next creation succeeds and the count rises
    // by exactly one.
    inifile::FailNext(inifile::Operation::New);
    inifile::ClearFailures();
    {
        Ini made;
        EXPECT_NE(made.handle, nullptr);
        EXPECT_EQ(inifile::LiveObjects(), before + 1);
    }
    EXPECT_EQ(inifile::LiveObjects(), before);
}

// ---- writing ----------------------------------------------------------------------------

std::string Written(IniText ini) {
    // Fails the test unless writing to a string returns 0.
    std::string out;
    EXPECT_EQ(inifile::WriteToString(ini, out), 0);
    return out;
}

// A plain number for PutInt and a quoted text for PutString, even an empty one; CR LF after each
// line and an empty line after each section. The put in other case replaces the value in place and
// keeps the first spelling of the key.
TEST(IniWrite, SectionKeysAndEmptyLineInCrLf) {
    Ini ini;
    Ini_PutInt(ini.handle, "BASE", "Trans Type", -7);
    Ini_PutString(ini.handle, "BASE", "Admin Password", "pw");
    Ini_PutString(ini.handle, "BASE", "FreqCal File", "");
    Ini_PutString(ini.handle, "OTHER", "K", "v");
    Ini_PutString(ini.handle, "base", "admin password", "new");  // replaces in place
    EXPECT_EQ(Written(ini.handle),
              "[BASE]\r\nTrans Type = -7\r\nAdmin Password = \"new\"\r\nFreqCal File = \"\"\r\n"
              "\r\n[OTHER]\r\nK = \"v\"\r\n\r\n");
}

// Texts over 80 bytes go onto " LineNNNN" items of at most 80 bytes each, never cutting a
// double-byte character. 79 + 2 would make 81, so the first line takes 79, the second takes the
// pair and 78 'b' (80), and the third takes the 90 - 78 = 12 left.
TEST(IniWrite, LongTextOnLineKeysOf80Bytes) {
    Ini ini;
    // 79 ASCII bytes, then a double-byte character across the 80-byte mark.
    const std::string text = std::string(79, 'a') + "\xB0\xA1" + std::string(90, 'b');
    Ini_PutString(ini.handle, "S", "K", text.c_str());
    EXPECT_EQ(Written(ini.handle), "[S]\r\nK Line0001 = \"" + std::string(79, 'a') +
                                       "\"\r\nK Line0002 = \"\xB0\xA1" + std::string(78, 'b') +
                                       "\"\r\nK Line0003 = \"" + std::string(12, 'b') +
                                       "\"\r\n\r\n");
    Ini exact;
    Ini_PutString(exact.handle, "S", "K", std::string(80, 'c').c_str());
    // Exactly 80 bytes still fit one plain item.
    EXPECT_EQ(Written(exact.handle), "[S]\r\nK = \"" + std::string(80, 'c') + "\"\r\n\r\n");
}

// Each row would read back differently, so writing refuses it with kIniErrCannotCarry. The rows
// are line breaks in a value; keys with '=', a leading blank, ';' or '[', or the form of a
// continuation item; empty or blank-led names; a line break in a section name; and a line over 255
// bytes, here 200 + 3 + 2 + 60 = 265.
TEST(IniWrite, RefusesWhatAReadCouldNotGiveBack) {
    const struct {
        std::string section;
        std::string key;
        std::string value;
    } cases[] = {
        {"S", "K", "line\nfeed"},
        {"S", "K", "carriage\rreturn"},
        {"S", "K", std::string(100, 'a') + "\r"},
        {"S", "K=", "v"},
        {"S", " K", "v"},
        {"S", ";K", "v"},
        {"S", "[K", "v"},
        {"S", "K Line0002", "v"},
        {"S", "", "v"},
        {"", "K", "v"},
        {" S", "K", "v"},
        {"S\n", "K", "v"},
        {"S", std::string(200, 'k'), std::string(60, 'v')},  // line over 255 bytes
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.section + "/" + row.key + "/" + row.value);
        Ini ini;
        Ini_PutString(ini.handle, row.section.c_str(), row.key.c_str(), row.value.c_str());
        std::string out;
        // The refusal comes from the write, so the puts themselves are not checked.
        EXPECT_EQ(inifile::WriteToString(ini.handle, out), kIniErrCannotCarry);
    }
}

// ---- files ------------------------------------------------------------------------------

class IniFile : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("TMPDIR");
        // TMPDIR when set, else /tmp, with a fresh folder per test; path_ is the Cfg.ini inside
        // it.
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/ini_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/Cfg.ini";
    }
    void TearDown() override {
        // Takes away any file-call seam a test installed before the folder is removed.
        inifile::SetFileOps(nullptr);
        std::filesystem::remove_all(dir_);
    }

    void Write(const std::string& path, const std::string& bytes) {
        // Binary, so line ends reach the file as given.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
    // Sorted names of the test folder's entries, for comparison with sorted lists.
    std::vector<std::string> Entries() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir_;
    std::string path_;
};

// Save then read gives back every text a panel can hold, round after round.
TEST_F(IniFile, TextsSurviveRepeatedSaveAndRead) {
    // The texts work the quoting and splitting: backslashes, quotes, tabs and control bytes, outer
    // blanks, runs over 80 bytes that split onto continuation items, double-byte characters near a
    // split, 254 backslashes, and a text ending in a lone lead byte.
    const std::string texts[] = {
        "",
        "C:\\data\\freq.txt",
        "say \"hi\"\tand\\\\\"\\t\\n",
        "\"quoted\"",
        "  blanks around  ",
        "\\",
        "\x01\x1f\x7f control",
        std::string(80, '\\'),
        std::string(81, '"'),
        std::string(40, '\t') + "\\\"" + std::string(200, 'x') + "\\",
        "\xD6\xD0\xCE\xC4\\\xB0\\" + std::string(77, 'a') + "\xB0\xA1\xB0\xA1 \" end \"",
        std::string(254, '\\'),
        "trailing lead \x81",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        std::string current = text;
        std::string firstFile;
        for (int round = 0; round < 3; ++round) {
            Ini out;
            Ini_PutInt(out.handle, "BASE", "Trans Type", 1);
            Ini_PutString(out.handle, "BASE", "BtAdd File", current.c_str());
            ASSERT_EQ(Ini_WriteToFile(out.handle, path_.c_str()), 0);
            if (round == 0) firstFile = Read(path_);
            // Every round writes the same bytes, so saving what was read changes nothing.
            EXPECT_EQ(Read(path_), firstFile);
            Ini in;
            ASSERT_EQ(Ini_ReadFromFile(in.handle, path_.c_str()), 0);
            const auto back = GetText(in.handle, "BASE", "BtAdd File");
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(*back, text) << "round " << round;
            // The next round saves what this one read, so a loss would grow round after round.
            current = *back;
        }
    }
}

TEST_F(IniFile, ReadOfMissingFileOrFolderFails) {
    Ini ini;
    // A missing file fails at opening; a folder is refused when read.
    EXPECT_EQ(Ini_ReadFromFile(ini.handle, (dir_ + "/none.ini").c_str()), kIniErrCannotOpenFile);
    EXPECT_EQ(Ini_ReadFromFile(ini.handle, dir_.c_str()), kIniErrReadFailed);
    Write(path_, "[BASE]\r\nA = 1\r\n");
    EXPECT_EQ(Ini_ReadFromFile(ini.handle, path_.c_str()), 0);
    EXPECT_EQ(GetText(ini.handle, "BASE", "A"), "1");
}

// Runs `call` in a child process and gives its result, so that a call that blocks
// or grows memory without bound fails the test instead of hanging it.
int InChild(const std::function<int()>& call) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(10);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // 1 GiB of address space, soft and hard, stops unbounded growth; it is not set under the
        // address or thread sanitizer, which reserve far more.
        const rlimit memory{rlim_t{1} << 30, rlim_t{1} << 30};
        ::setrlimit(RLIMIT_AS, &memory);
#endif
        ::_exit(-call() & 0xff);
    }
    // The child exits with the negated result masked to a byte, and the parent negates it back: -5
    // becomes exit 5 and returns -5, so results from -255 to 0 pass through.
    int status = 0;
    // A failed fork or wait gives 1, which matches no expected result.
    if (child < 0 || ::waitpid(child, &status, 0) != child) return 1;
    // A signal, such as the alarm, fails the test and gives 1.
    if (WIFSIGNALED(status)) {
        ADD_FAILURE() << "the call was ended by " << ::strsignal(WTERMSIG(status));
        return 1;
    }
    return -WEXITSTATUS(status);
}

struct FileKind {
    const char* name;
    // Puts something at the path; the read then gives `expected`.
    std::function<void(const std::string& path)> make;
    int expected;
};

// Gives the parameter's name when gtest prints it.
void PrintTo(const FileKind& kind, std::ostream* out) { *out << kind.name; }

class IniReadKind : public IniFile, public ::testing::WithParamInterface<FileKind> {};

// Only a regular file of at most 1 MiB is read; anything else fails at
// once, without blocking and without reading it.
TEST_P(IniReadKind, ReadsOnlyARegularFileWithinTheBound) {
    // The path is made in this process; the read runs in the child.
    GetParam().make(path_);
    EXPECT_EQ(InChild([&] {
                  Ini ini;
                  const int result = Ini_ReadFromFile(ini.handle, path_.c_str());
                  if (result != 0) return result;
                  // 0 only when the read also gave A back as "1".
                  return GetText(ini.handle, "BASE", "A") == "1" ? 0 : 1;
              }),
              GetParam().expected);
}

// "[BASE]", "A = 1" and a comment that fills the file to `size` bytes.
void WriteOfSize(const std::string& path, std::size_t size) {
    // 16 bytes of header, item and ';', padded with 'c' so that the comment line fills the file to
    // size.
    std::string bytes = "[BASE]\r\nA = 1\r\n;";
    bytes.resize(size, 'c');
    std::ofstream(path, std::ios::binary) << bytes;
}

// 1048576 bytes are read and one byte more is refused; a FIFO with no writer would block an open
// or read, /dev/zero never ends, and a folder is not a file, yet each must fail at once.
INSTANTIATE_TEST_SUITE_P(
    Kinds, IniReadKind,
    ::testing::Values(
        // 1 MiB, and a byte more.
        FileKind{"AtTheBound", [](const std::string& p) { WriteOfSize(p, 1048576); }, 0},
        FileKind{"OverTheBound", [](const std::string& p) { WriteOfSize(p, 1048577); },
                 kIniErrReadFailed},
        FileKind{"FifoWithoutWriter",
                 [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); },
                 kIniErrReadFailed},
        FileKind{"LinkToDevZero",
                 [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); },
                 kIniErrReadFailed},
        FileKind{"Folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0777), 0); },
                 kIniErrReadFailed}),
    [](const ::testing::TestParamInfo<FileKind>& info) { return info.param.name; });

TEST_F(IniFile, KeepsTheModeOfTheFile) {
    Write(path_, "old");
    // The save writes a new file and renames it over this one, yet the result must show 0640.
    ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
    Ini ini;
    Ini_PutString(ini.handle, "BASE", "A", "1");
    ASSERT_EQ(Ini_WriteToFile(ini.handle, path_.c_str()), 0);
    struct stat status {};
    ASSERT_EQ(::stat(path_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(IniFile, CreatesAMissingFile) {
    Ini ini;
    Ini_PutString(ini.handle, "BASE", "A", "1");
    ASSERT_EQ(Ini_WriteToFile(ini.handle, path_.c_str()), 0);
    // Two lines, a quoted value and an empty line at the end; only Cfg.ini is left in the folder.
    EXPECT_EQ(Read(path_), "[BASE]\r\nA = \"1\"\r\n\r\n");
    EXPECT_EQ(Entries(), std::vector<std::string>{"Cfg.ini"});
}

// The seam: records every call and makes one chosen call fail.
struct Recorder {
    // Each call as "what:name", with only the last part of the path, so the record does not depend
    // on the temporary folder.
    static inline std::vector<std::string> calls;
    static inline std::string failing;  // "open-temp", "write", "short-write", ...
    // The path that marks an open as of Cfg.ini itself; any other open that is not of a folder
    // counts as the temporary one.
    static inline std::string cfgPath;
    // errno left by a chosen failure; EIO unless set.
    static inline int failErrno = EIO;

    // errno is set only together with the failure, so the library sees what a real failing call
    // would leave.
    static bool Fail(const std::string& what) {
        if (failing != what) return false;
        errno = failErrno;
        return true;
    }
    static int Open(const char* path, int flags, mode_t mode) {
        const std::string name = path;
        std::string what = "open-temp";
        if (name == cfgPath) what = "open-file";
        // O_DIRECTORY wins over the path test, so opening the folder is never taken for the file.
        if (flags & O_DIRECTORY) what = "open-folder";
        calls.push_back(what + ":" + name.substr(name.rfind('/') + 1));
        if (Fail(what)) return -1;
        return inifile::SystemFileOps().open(path, flags, mode);
    }
    static ssize_t Write(int fd, const void* data, std::size_t size) {
        calls.push_back("write");
        // short-write writes half for real, then turns into a plain write failure for the rest.
        if (failing == "short-write") {
            failing = "write";  // half now, the rest fails: a disk that fills up
            return inifile::SystemFileOps().write(fd, data, size / 2);
        }
        if (Fail("write")) return -1;
        return inifile::SystemFileOps().write(fd, data, size);
    }
    static int Fsync(int fd) {
        // fstat tells a folder from a file, so the folder's flush is recorded apart from the data
        // flush.
        struct stat status {};
        ::fstat(fd, &status);
        const std::string what = S_ISDIR(status.st_mode) ? "fsync-folder" : "fsync";
        calls.push_back(what);
        if (Fail(what)) return -1;
        return inifile::SystemFileOps().fsync(fd);
    }
    static int Close(int fd) {
        calls.push_back("close");
        // The descriptor is closed for real before any failure is reported, so a failing close
        // leaks nothing.
        const int result = inifile::SystemFileOps().close(fd);
        if (Fail("close")) return -1;
        return result;
    }
    static int Rename(const char* from, const char* to) {
        const std::string name = from;
        calls.push_back("rename:" + name.substr(name.rfind('/') + 1));
        if (Fail("rename")) return -1;
        return inifile::SystemFileOps().rename(from, to);
    }
    static int Unlink(const char* path) {
        // Never fails; only recorded.
        calls.push_back("unlink");
        return inifile::SystemFileOps().unlink(path);
    }
    static int SetAttribute(int fd, const char* name, const void* value, std::size_t size,
                            int flags) {
        calls.push_back(std::string("set-attribute:") + name);
        if (Fail("set-attribute")) return -1;
        return inifile::SystemFileOps().fsetxattr(fd, name, value, size, flags);
    }
    static int RemoveAttribute(int fd, const char* name) {
        calls.push_back(std::string("remove-attribute:") + name);
        if (Fail("remove-attribute")) return -1;
        return inifile::SystemFileOps().fremovexattr(fd, name);
    }
    // Positional, so in the order of FileOps' members.
    static constexpr inifile::FileOps kOps{Open,   Write,  Fsync,        Close,
                                           Rename, Unlink, SetAttribute, RemoveAttribute};

    // Puts the seam in front of the file calls, with an empty record; `failAt` names
    // the call that fails ("": none) and `errorNumber` the errno it leaves.
    static void Install(const std::string& cfgFile, const std::string& failAt = "",
                        int errorNumber = EIO) {
        // Starts an empty record and the chosen failure before the seam goes in, so the record
        // holds only the save's calls.
        calls.clear();
        failing = failAt;
        failErrno = errorNumber;
        cfgPath = cfgFile;
        inifile::SetFileOps(&kOps);
    }
};

// The save opens Cfg.ini and closes it, makes ini$$0.CVI and strips the access list the temporary
// got from its folder, since Cfg.ini has none. It writes and flushes before the rename, so the
// name never points at unwritten data, then flushes the folder so that the rename itself lasts.
TEST_F(IniFile, TemporaryIsFlushedBeforeRenameAndFolderAfter) {
    Write(path_, "old");
    Recorder::Install(path_);
    Ini ini;
    Ini_PutString(ini.handle, "BASE", "A", "1");
    ASSERT_EQ(Ini_WriteToFile(ini.handle, path_.c_str()), 0);
    const std::vector<std::string> expected = {"open-file:Cfg.ini",
                                               "close",
                                               "open-temp:ini$$0.CVI",
                                               "remove-attribute:system.posix_acl_access",
                                               "write",
                                               "fsync",
                                               "close",
                                               "rename:ini$$0.CVI",
                                               "close",  // the temporary file's lock
                                               "open-folder:" + dir_.substr(dir_.rfind('/') + 1),
                                               "fsync-folder",
                                               "close"};
    EXPECT_EQ(Recorder::calls, expected);
    EXPECT_EQ(Read(path_), "[BASE]\r\nA = \"1\"\r\n\r\n");
}

// A temporary file of a save that still runs: created and locked as a save
// locks its own.
struct LiveSave {
    // O_EXCL creates the file or fails, and LOCK_EX takes the same lock a save holds on its
    // temporary, so saves see it as live.
    explicit LiveSave(const std::string& path)
        : fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)) {
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::flock(fd, LOCK_EX), 0);
    }
    // Closing the descriptor drops the lock.
    ~LiveSave() { ::close(fd); }
    LiveSave(const LiveSave&) = delete;
    LiveSave& operator=(const LiveSave&) = delete;
    int fd;
};

// Names 0 and 2 are held by live saves, so the save takes 1, and both locked files stay untouched.
TEST_F(IniFile, TakesTheFirstNameNoLiveSaveHolds) {
    Write(path_, "old");
    LiveSave first(dir_ + "/ini$$0.CVI");
    LiveSave third(dir_ + "/ini$$2.CVI");
    Recorder::Install(path_);
    Ini ini;
    Ini_PutString(ini.handle, "BASE", "A", "1");
    ASSERT_EQ(Ini_WriteToFile(ini.handle, path_.c_str()), 0);
    EXPECT_NE(std::find(Recorder::calls.begin(), Recorder::calls.end(), "rename:ini$$1.CVI"),
              Recorder::calls.end());
    EXPECT_EQ(Read(path_), "[BASE]\r\nA = \"1\"\r\n\r\n");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Cfg.ini", "ini$$0.CVI", "ini$$2.CVI"}));
}

struct TakenNames {
    const char* name;
    // Puts something at a temporary name.
    std::function<void(const std::string& path)> make;
    int expected;
    // Entries left in the folder: 1 means only Cfg.ini, 1001 means all 1000 taken names stayed.
    std::size_t entriesAfter;
};

void PrintTo(const TakenNames& row, std::ostream* out) { *out << row.name; }

class IniEveryNameTaken : public IniFile, public ::testing::WithParamInterface<TakenNames> {};

// Leftovers of dead saves are cleared and never block a save; what no save made
// (a folder, a link) is left alone, and with all 1000 names so taken the save fails.
TEST_P(IniEveryNameTaken, OnlyDeadSavesLeftoversAreCleared) {
    Write(path_, "old");
    // Fills ini$$0.CVI to ini$$999.CVI, every name a save can try.
    for (int n = 0; n < 1000; ++n) GetParam().make(dir_ + "/ini$$" + std::to_string(n) + ".CVI");
    Ini ini;
    Ini_PutString(ini.handle, "BASE", "A", "1");
    EXPECT_EQ(Ini_WriteToFile(ini.handle, path_.c_str()), GetParam().expected);
    // A failed save leaves "old" in place.
    EXPECT_EQ(Read(path_), GetParam().expected == 0 ? "[BASE]\r\nA = \"1\"\r\n\r\n" : "old");
    EXPECT_EQ(Entries().size(), GetParam().entriesAfter);
}

// Unlocked files holding "half" count as dead saves' leftovers and are cleared, so the save
// succeeds and leaves only Cfg.ini; folders and links are left, so no name is free.
INSTANTIATE_TEST_SUITE_P(
    Leftovers, IniEveryNameTaken,
    ::testing::Values(
        TakenNames{"FilesOfDeadSaves",
                   [](const std::string& p) { std::ofstream(p, std::ios::binary) << "half"; }, 0,
                   1},
        TakenNames{"Folders", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0777), 0); },
                   kIniErrNoTemporaryName, 1001},
        TakenNames{"LinksToAFile",
                   [](const std::string& p) { ASSERT_EQ(::symlink("Cfg.ini", p.c_str()), 0); },
                   kIniErrNoTemporaryName, 1001}),
    [](const ::testing::TestParamInfo<TakenNames>& info) { return info.param.name; });

// The parameter is the one free number; 0, 1, 998 and 999 test both ends of the range.
class IniOneNameFree : public IniFile, public ::testing::WithParamInterface<int> {};

// Every name from ini$$0.CVI to ini$$999.CVI is tried: with all others taken by
// what no save made, the save takes the one left.
TEST_P(IniOneNameFree, TheSaveTakesIt) {
    Write(path_, "old");
    for (int n = 0; n < 1000; ++n) {
        if (n != GetParam()) {
            ASSERT_EQ(::mkdir((dir_ + "/ini$$" + std::to_string(n) + ".CVI").c_str(), 0777), 0);
        }
    }
    Recorder::Install(path_);
    Ini ini;
    Ini_PutString(ini.handle, "BASE", "A", "1");
    ASSERT_EQ(Ini_WriteToFile(ini.handle, path_.c_str()), 0);
    EXPECT_NE(std::find(Recorder::calls.begin(), Recorder::calls.end(),
                        "rename:ini$$" + std::to_string(GetParam()) + ".CVI"),
              Recorder::calls.end());
    EXPECT_EQ(Read(path_), "[BASE]\r\nA = \"1\"\r\n\r\n");
    // 999 folders and Cfg.ini: the folders stayed and the save's temporary is gone.
    EXPECT_EQ(Entries().size(), 1000u);
}

INSTANTIATE_TEST_SUITE_P(Names, IniOneNameFree, ::testing::Values(0, 1, 998, 999));

// Waits (bounded) for one byte on `fd`.
bool ByteArrives(int fd) {
    // A 10 s bound, so a child that never gets stuck fails the test rather than hanging it.
    pollfd ready{fd, POLLIN, 0};
    char byte = 0;
    return ::poll(&ready, 1, 10000) == 1 && ::read(fd, &byte, 1) == 1;
}

// A save in another process stops inside its write, holding its temporary file.
// While it lives, saves leave its file alone; once it is killed, the next save
// clears what it left.
TEST_F(IniFile, SaveKilledHalfwayIsClearedByTheNextSave) {
    Write(path_, "old");
    int signal[2];
    // The child writes one byte on this pipe once its save is inside the write call.
    ASSERT_EQ(::pipe(signal), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Statics, because the lambda captures nothing, so it can become a plain function pointer
        // for FileOps.
        static int writeEnd;
        writeEnd = signal[1];
        // A copy of the system calls with only write replaced, so the save gets as far as writing
        // its temporary.
        static inifile::FileOps stuck = inifile::SystemFileOps();
        stuck.write = [](int, const void*, std::size_t) -> ssize_t {
            (void)!::write(writeEnd, "w", 1);
            // Never returns, so the child holds its locked temporary until it is killed.
            for (;;) ::pause();
        };
        inifile::SetFileOps(&stuck);
        Ini ini;
        Ini_PutString(ini.handle, "BASE", "A", "child");
        ::_exit(Ini_WriteToFile(ini.handle, path_.c_str()) & 0xff);
    }
    ::close(signal[1]);
    // True only once the child is stuck inside write; otherwise the child is killed so that it
    // does not linger.
    const bool stuck = ByteArrives(signal[0]);
    ::close(signal[0]);
    if (!stuck) ::kill(child, SIGKILL);
    ASSERT_TRUE(stuck);

    Ini ini;
    Ini_PutString(ini.handle, "BASE", "A", "1");
    // With the child alive its locked ini$$0.CVI stays, and this save uses another name and leaves
    // nothing of its own.
    EXPECT_EQ(Ini_WriteToFile(ini.handle, path_.c_str()), 0);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Cfg.ini", "ini$$0.CVI"}));

    // Killing the process ends its lock, so its ini$$0.CVI becomes a dead save's leftover.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    Ini_PutString(ini.handle, "BASE", "A", "2");
    EXPECT_EQ(Ini_WriteToFile(ini.handle, path_.c_str()), 0);
    // The next save clears that leftover.
    EXPECT_EQ(Entries(), std::vector<std::string>{"Cfg.ini"});
    EXPECT_EQ(Read(path_), "[BASE]\r\nA = \"2\"\r\n\r\n");
}

// Between creating its temporary file and locking it, a save can lose the name to
// another save that cleared it and made its own: the save then leaves that file
// alone and takes the next name.
TEST_F(IniFile, ASaveThatLostItsNameTakesTheNext) {
    Write(path_, "old");
    // Statics, since the open lambda captures nothing.
    static std::optional<LiveSave> other;
    static std::string otherPath;
    otherPath = dir_ + "/ini$$0.CVI";
    static inifile::FileOps race = inifile::SystemFileOps();
    race.open = [](const char* path, int flags, mode_t mode) {
        const int fd = inifile::SystemFileOps().open(path, flags, mode);
        // Right after the save creates ini$$0.CVI, and only once: the name is unlinked and taken
        // by a new locked file, as another save would, while the save still holds its descriptor
        // to the unlinked file.
        if (fd >= 0 && (flags & O_CREAT) && path == otherPath && !other) {
            ::unlink(path);
            other.emplace(path);
            (void)!::write(other->fd, "other", 5);
        }
        return fd;
    };
    inifile::SetFileOps(&race);
    Ini ini;
    Ini_PutString(ini.handle, "BASE", "A", "1");
    EXPECT_EQ(Ini_WriteToFile(ini.handle, path_.c_str()), 0);
    EXPECT_EQ(Read(path_), "[BASE]\r\nA = \"1\"\r\n\r\n");
    // The other file keeps its bytes and stays; the save wrote through another name.
    EXPECT_EQ(Read(otherPath), "other");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Cfg.ini", "ini$$0.CVI"}));
    // Closes the other file's descriptor, dropping its lock, before the folder is removed.
    other.reset();
}

struct LinkCase {
    const char* name;
    // Links made in order, by path below the folder, with what each holds ("":
    // the target's absolute path).
    std::vector<std::pair<std::string, std::string>> links;
    bool targetExists;
    std::vector<std::string> inRealAfter;  // entries of the target's folder
};

void PrintTo(const LinkCase& row, std::ostream* out) { *out << row.name; }

class IniLinkedFile : public IniFile, public ::testing::WithParamInterface<LinkCase> {};

// A Cfg.ini that is a link: the save replaces the file the links lead to, with its
// temporary file beside it, keeps its mode, and every link stays as it was.
TEST_P(IniLinkedFile, SaveReplacesTheTargetAndKeepsTheLinks) {
    const LinkCase& row = GetParam();
    ASSERT_TRUE(std::filesystem::create_directory(dir_ + "/real"));
    const std::string target = dir_ + "/real/Cfg.ini";
    if (row.targetExists) {
        Write(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    }
    // Links are made in the listed order; a relative one is resolved from the folder it sits in.
    for (const auto& [link, content] : row.links) {
        const std::string holds = content.empty() ? target : content;
        ASSERT_EQ(::symlink(holds.c_str(), (dir_ + "/" + link).c_str()), 0);
    }
    Ini ini;
    Ini_PutString(ini.handle, "BASE", "A", "1");
    ASSERT_EQ(Ini_WriteToFile(ini.handle, path_.c_str()), 0);

    EXPECT_EQ(Read(target), "[BASE]\r\nA = \"1\"\r\n\r\n");
    struct stat status {};
    // lstat, so a link put in the target's place would fail S_ISREG.
    ASSERT_EQ(::lstat(target.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    if (row.targetExists) {
        // A dangling link's target is created new, so its mode is not checked.
        EXPECT_EQ(status.st_mode & 07777, 0640u);
    }
    for (const auto& [link, content] : row.links) {
        std::error_code error;
        EXPECT_EQ(std::filesystem::read_symlink(dir_ + "/" + link, error).string(),
                  content.empty() ? target : content)
            << link;
    }
    // The test folder holds only the link and real: no temporary is left beside the link.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Cfg.ini", "real"}));
    std::vector<std::string> inReal;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/real")) {
        inReal.push_back(entry.path().filename().string());
    }
    std::sort(inReal.begin(), inReal.end());
    EXPECT_EQ(inReal, row.inRealAfter);  // no temporary file left beside the target
}

// ChainAcrossFolders leads Cfg.ini to real/step.ini and that to ../real/Cfg.ini, read from real,
// so the target is the end of the chain and both links stay.
INSTANTIATE_TEST_SUITE_P(
    Links, IniLinkedFile,
    ::testing::Values(LinkCase{"Relative", {{"Cfg.ini", "real/Cfg.ini"}}, true, {"Cfg.ini"}},
                      LinkCase{"Absolute", {{"Cfg.ini", ""}}, true, {"Cfg.ini"}},
                      LinkCase{"ChainAcrossFolders",
                               {{"Cfg.ini", "real/step.ini"}, {"real/step.ini", "../real/Cfg.ini"}},
                               true,
                               {"Cfg.ini", "step.ini"}},
                      // The file the link names has gone: the save creates it there.
                      LinkCase{"Dangling", {{"Cfg.ini", "real/Cfg.ini"}}, false, {"Cfg.ini"}}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

// A Cfg.ini that leads into a folder shared with others: the save's leftovers
// sweep stays in the folder it was named in, so files there that no save of ours
// made (another tool's "ini$$7.CVI") stay; with the same leftovers in its own
// folder, the save clears them.
TEST_F(IniFile, ASaveClearsLeftoversOnlyInTheFolderItWasNamedIn) {
    struct Case {
        const char* name;
        bool linked;
        std::vector<std::string> sharedAfter;
    };
    const Case cases[] = {
        {"linked into a shared folder", true, {"Cfg.ini", "ini$$0.CVI", "ini$$7.CVI"}},
        {"in its own folder", false, {"Cfg.ini"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For the own-folder case the shared folder is the test folder itself.
        const std::string shared = c.linked ? dir_ + "/shared" : dir_;
        // Each case starts from an empty folder.
        std::filesystem::remove_all(dir_);
        ASSERT_TRUE(std::filesystem::create_directories(shared));
        Write(shared + "/Cfg.ini", "old");
        // Unlocked files with temporary names, as dead saves would leave them.
        for (const char* leftover : {"ini$$0.CVI", "ini$$7.CVI"}) {
            Write(shared + "/" + leftover, "not ours");
        }
        if (c.linked) {
            // Relative, so the Cfg.ini in the test folder leads into shared.
            ASSERT_EQ(::symlink("shared/Cfg.ini", path_.c_str()), 0);
        }
        Ini ini;
        Ini_PutString(ini.handle, "BASE", "A", "1");
        ASSERT_EQ(Ini_WriteToFile(ini.handle, path_.c_str()), 0);
        EXPECT_EQ(Read(shared + "/Cfg.ini"), "[BASE]\r\nA = \"1\"\r\n\r\n");
        // Once more: the save's own temporary file is never left.
        ASSERT_EQ(Ini_WriteToFile(ini.handle, path_.c_str()), 0);
        std::vector<std::string> after;
        for (const auto& entry : std::filesystem::directory_iterator(shared)) {
            after.push_back(entry.path().filename());
        }
        std::sort(after.begin(), after.end());
        // When linked both files stay; in its own folder both are cleared and only Cfg.ini
        // remains.
        EXPECT_EQ(after, c.sharedAfter);
        if (c.linked) {
            EXPECT_EQ(Read(shared + "/ini$$0.CVI"), "not ours");
            EXPECT_EQ(Read(shared + "/ini$$7.CVI"), "not ours");
        }
    }
}

using fwtest::acl::Entry;

// The operator's Cfg.ini of the bench: its owner and user 65534 may write, its
// group may read, nobody else anything (ls -l: -rw-rw----+).
const std::vector<Entry> kOperatorsList = {{fwtest::acl::kOwner, fwtest::acl::kRW},
                                           {fwtest::acl::kUser, fwtest::acl::kRW, 65534},
                                           {fwtest::acl::kGroup, fwtest::acl::kR},
                                           {fwtest::acl::kMask, fwtest::acl::kRW},
                                           {fwtest::acl::kOther, fwtest::acl::kNone}};
// A folder whose new files user 4242 may write.
const std::vector<Entry> kFolderDefault = {{fwtest::acl::kOwner, fwtest::acl::kRWX},
                                           {fwtest::acl::kUser, fwtest::acl::kRW, 4242},
                                           {fwtest::acl::kGroup, fwtest::acl::kRX},
                                           {fwtest::acl::kMask, fwtest::acl::kRWX},
                                           {fwtest::acl::kOther, fwtest::acl::kRX}};

struct AccessListCase {
    const char* name;
    bool fileList;     // the file has kOperatorsList
    bool folderList;   // its folder gives new files kFolderDefault
    mode_t modeAfter;  // the mode as the system shows it, before and after
};

void PrintTo(const AccessListCase& row, std::ostream* out) { *out << row.name; }

class IniAccessList : public IniFile, public ::testing::WithParamInterface<AccessListCase> {};

// The saved file keeps the access list of the one it replaces, and has none where
// that had none, whatever its folder gives new files: no one gains or loses the
// right to write it.
TEST_P(IniAccessList, TheSavedFileKeepsTheListOfTheFileItReplaces) {
    const AccessListCase& row = GetParam();
    Write(path_, "old");
    // Mode 0640 before any list; with kOperatorsList the group bits show its mask, rw, so the mode
    // reads 0660.
    ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
    if (row.fileList) {
        ASSERT_TRUE(fwtest::acl::Set(path_, kOperatorsList));
    }
    if (row.folderList) {
        ASSERT_TRUE(fwtest::acl::Set(dir_, kFolderDefault, fwtest::acl::kDefault));
    }
    // The list as the system should store it, or none.
    const std::optional<std::string> expected =
        row.fileList ? std::optional(fwtest::acl::Bytes(kOperatorsList)) : std::nullopt;
    // Checks first that the system took the list as encoded, so a later mismatch comes from the
    // save.
    ASSERT_EQ(fwtest::acl::Get(path_), expected);

    Ini ini;
    Ini_PutString(ini.handle, "BASE", "A", "1");
    ASSERT_EQ(Ini_WriteToFile(ini.handle, path_.c_str()), 0);
    EXPECT_EQ(Read(path_), "[BASE]\r\nA = \"1\"\r\n\r\n");
    // The same list, or still none, after the save.
    EXPECT_EQ(fwtest::acl::Get(path_), expected);
    struct stat status {};
    ASSERT_EQ(::stat(path_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, row.modeAfter);
    EXPECT_EQ(Entries(), std::vector<std::string>{"Cfg.ini"});
}

// NoneFromTheFolder: the folder's default would give a new file a list, yet the saved file has
// none and keeps 0640; a file with its own list keeps that, not the folder's.
INSTANTIATE_TEST_SUITE_P(
    Lists, IniAccessList,
    ::testing::Values(AccessListCase{"ItsOwnList", true, false, 0660},
                      AccessListCase{"NoneFromTheFolder", false, true, 0640},
                      AccessListCase{"ItsOwnOverTheFolders", true, true, 0660}),
    [](const ::testing::TestParamInfo<AccessListCase>& info) { return info.param.name; });

// A file with no write bit is read-only for every user, root included (the tests
// run as root on the bench and in CI); for a link that is its target's mode.
TEST_F(IniFile, AFileWithoutWriteBitsIsNotWrittenEvenByRoot) {
    struct Case {
        const char* name;
        mode_t mode;
        bool linked;
        int expected;
    };
    // No write bit at all refuses the save, even for root; any single write bit, of owner, group
    // or others, allows it; a link is judged by its target's mode.
    const Case cases[] = {
        {"0444", 0444, false, kIniErrFileNotWritable},
        {"0555", 0555, false, kIniErrFileNotWritable},
        {"0000", 0000, false, kIniErrFileNotWritable},
        {"link to 0444", 0444, true, kIniErrFileNotWritable},
        {"0644", 0644, false, 0},
        {"0244 (owner may write)", 0244, false, 0},
        {"0420 (only the group may write)", 0420, false, 0},
        {"0402 (only others may write)", 0402, false, 0},
        {"link to 0664", 0664, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder and real for each case.
        std::filesystem::remove_all(dir_);
        ASSERT_TRUE(std::filesystem::create_directories(dir_ + "/real"));
        const std::string target = c.linked ? dir_ + "/real/Cfg.ini" : path_;
        Write(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
        if (c.linked) {
            ASSERT_EQ(::symlink("real/Cfg.ini", path_.c_str()), 0);
        }
        Ini ini;
        Ini_PutString(ini.handle, "BASE", "A", "1");
        EXPECT_EQ(Ini_WriteToFile(ini.handle, path_.c_str()), c.expected);
        ::chmod(target.c_str(), 0644);
        EXPECT_EQ(Read(target), c.expected == 0 ? "[BASE]\r\nA = \"1\"\r\n\r\n" : "old");
        struct stat status {};
        ASSERT_EQ(::lstat(path_.c_str(), &status), 0);
        // The link stays a link whether the save ran or not.
        EXPECT_EQ(S_ISLNK(status.st_mode), c.linked);
        EXPECT_EQ(Entries(), (std::vector<std::string>{"Cfg.ini", "real"}))
            << "a temporary file left";
    }
}

TEST_F(IniFile, FileThatIsAFolderIsNotWritable) {
    // A Cfg.ini that is a folder is not writable and nothing is created beside it; a path in a
    // missing folder fails at creating.
    ASSERT_TRUE(std::filesystem::create_directory(path_));
    Ini ini;
    Ini_PutString(ini.handle, "BASE", "A", "1");
    EXPECT_EQ(Ini_WriteToFile(ini.handle, path_.c_str()), kIniErrFileNotWritable);
    EXPECT_EQ(Entries(), std::vector<std::string>{"Cfg.ini"});
    EXPECT_EQ(Ini_WriteToFile(ini.handle, (dir_ + "/missing/Cfg.ini").c_str()),
              kIniErrCreateFailed);
}

TEST_F(IniFile, RefusedTextLeavesTheFile) {
    Write(path_, "old");
    Ini ini;
    Ini_PutString(ini.handle, "BASE", "A", "two\nlines");
    // The refused text leaves the file as it was and no temporary behind.
    EXPECT_EQ(Ini_WriteToFile(ini.handle, path_.c_str()), kIniErrCannotCarry);
    EXPECT_EQ(Read(path_), "old");
    EXPECT_EQ(Entries(), std::vector<std::string>{"Cfg.ini"});
}

struct StepFailure {
    const char* step;
    int expected;
    bool accessList = false;  // the file has an access list of its own
};

class IniReplaceFailure : public IniFile, public ::testing::WithParamInterface<StepFailure> {};

// Whatever step fails, the file stays byte for byte, with its access list, and no
// temporary file is left.
TEST_P(IniReplaceFailure, LeavesTheFileAsItWas) {
    // A remark the object never held, so any rewrite, even a partial one, would show.
    const std::string old = "[BASE]\r\n; the operator's file\r\nA = \"0\"\r\n";
    Write(path_, old);
    if (GetParam().accessList) {
        ASSERT_TRUE(fwtest::acl::Set(path_, kOperatorsList));
    }
    const std::optional<std::string> listBefore = fwtest::acl::Get(path_);
    // The open of Cfg.ini fails with EACCES, as a refused permission would; the other steps fail
    // with EIO.
    Recorder::Install(path_, GetParam().step,
                      std::string(GetParam().step) == "open-file" ? EACCES : EIO);
    Ini ini;
    // 500 bytes, spread over continuation items when written.
    Ini_PutString(ini.handle, "BASE", "A", std::string(500, 'z').c_str());
    EXPECT_EQ(Ini_WriteToFile(ini.handle, path_.c_str()), GetParam().expected);
    EXPECT_EQ(Read(path_), old);
    EXPECT_EQ(fwtest::acl::Get(path_), listBefore);
    EXPECT_EQ(Entries(), std::vector<std::string>{"Cfg.ini"});
}

// Each step maps to its own error; set-attribute is tried only when the file has a list to copy
// and remove-attribute only when it has none, so accessList is set to match in those rows.
INSTANTIATE_TEST_SUITE_P(Steps, IniReplaceFailure,
                         ::testing::Values(StepFailure{"open-file", kIniErrFileNotWritable},
                                           StepFailure{"open-temp", kIniErrCreateFailed},
                                           StepFailure{"write", kIniErrWriteFailed},
                                           StepFailure{"short-write", kIniErrWriteFailed},
                                           StepFailure{"fsync", kIniErrFlushFailed},
                                           StepFailure{"close", kIniErrFlushFailed},
                                           StepFailure{"rename", kIniErrReplaceFailed},
                                           // A list that cannot be kept fails the save
                                           // rather than change who may write.
                                           StepFailure{"set-attribute", kIniErrAccessNotKept, true},
                                           StepFailure{"remove-attribute", kIniErrAccessNotKept}),
                         [](const ::testing::TestParamInfo<StepFailure>& info) {
                             // gtest parameter names allow only letters, digits and underscores,
                             // so the dashes go.
                             std::string name = info.param.step;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// The folder flush comes after the rename, so the new content is already in place when its failure
// is reported.
TEST_F(IniFile, FolderFlushFailureIsReportedAfterTheReplace) {
    Write(path_, "old");
    Recorder::Install(path_, "fsync-folder");
    Ini ini;
    Ini_PutString(ini.handle, "BASE", "A", "1");
    EXPECT_EQ(Ini_WriteToFile(ini.handle, path_.c_str()), kIniErrFolderFlushFailed);
    EXPECT_EQ(Read(path_), "[BASE]\r\nA = \"1\"\r\n\r\n");
    EXPECT_EQ(Entries(), std::vector<std::string>{"Cfg.ini"});
}

}  // namespace
