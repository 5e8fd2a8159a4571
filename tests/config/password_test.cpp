// The password record: made with a new salt, checked byte for byte.
#include "Password.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Wraps MakePasswordRecord with a 256-byte buffer. It uses EXPECT rather than ASSERT because
// gtest's ASSERT cannot be used in a function that returns a value.
std::string Record(const std::string& password) {
    char record[256];
    EXPECT_TRUE(MakePasswordRecord(password.c_str(), record, sizeof record));
    return record;
}

TEST(PasswordRecord, CarriesMarkerAndFitsTheFile) {
    const std::string a = Record("Secret1");
    const std::string b = Record("Secret1");
    // Two records of the same password differ.
    EXPECT_NE(a, b);  // a new salt every time
    for (const std::string& record : {a, b}) {
        EXPECT_TRUE(IsPasswordRecord(record.c_str()));
        // At most 254 characters.
        EXPECT_LE(record.size(), 254u);
        for (char byte : record) {
            // Every byte is printable and is not a space, backslash or double quote.
            EXPECT_TRUE(byte > ' ' && byte < 127 && byte != '\\' && byte != '"') << record;
        }
    }
    EXPECT_FALSE(IsPasswordRecord("Secret1"));
    char tooSmall[20];
    // A 20-byte buffer is too small: the call fails and leaves an empty string.
    EXPECT_FALSE(MakePasswordRecord("Secret1", tooSmall, sizeof tooSmall));
    EXPECT_STREQ(tooSmall, "");
}

TEST(PasswordCheck, WholeTextByteForByte) {
    const std::string gbk = "\xC3\xDC\xC2\xEB";  // a password of two double-byte characters
    const std::string long255(255, 'k');
    const struct {
        std::string stored;  // the password
        std::string typed;
        bool match;
    } cases[] = {
        {"Secret1", "Secret1", true},
        {"Secret1", "secret1", false},
        {"Secret1", "Secret", false},
        {"Secret1", "Secret12", false},
        {"Secret1", "", false},
        {"", "", true},
        {"", " ", false},
        {gbk, gbk, true},
        {gbk, gbk.substr(0, 3), false},
        {long255, long255, true},
        {long255, long255.substr(0, 254), false},
        {long255, long255.substr(0, 254) + "K", false},
    };
    // Each row is checked twice, against a fresh record and against the stored plain text, and
    // both checks must give the same answer.
    for (const auto& row : cases) {
        // Cut to 12 characters, so the 255-character rows keep the trace short.
        SCOPED_TRACE(row.stored.substr(0, 12) + " / " + row.typed.substr(0, 12));
        EXPECT_EQ(CheckPassword(Record(row.stored).c_str(), row.typed.c_str()), row.match);
        EXPECT_EQ(CheckPassword(row.stored.c_str(), row.typed.c_str()), row.match);  // plain
    }
}

TEST(PasswordCheck, RecordThatCannotBeReadMatchesNothing) {
    const std::string good = Record("Secret1");
    std::string otherHash = good;
    // Swaps the last character between 'A' and 'B', so otherHash always differs from good.
    otherHash.back() = otherHash.back() == 'A' ? 'B' : 'A';
    const std::string broken[] = {
        "$argon2id$",
        "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA",
        good.substr(0, good.size() - 10),
        otherHash,
        "$argon2id$v=19$m=19456,t=2,p=1$$",
    };
    // Every broken record must refuse the real password, its own text and the empty string.
    for (const std::string& record : broken) {
        SCOPED_TRACE(record);
        EXPECT_FALSE(CheckPassword(record.c_str(), "Secret1"));
        EXPECT_FALSE(CheckPassword(record.c_str(), record.c_str()));
        EXPECT_FALSE(CheckPassword(record.c_str(), ""));
    }
}

TEST(PasswordRecord, MadeInPlaceFromPlainOnly) {
    char field[256] = "Secret1";
    ASSERT_TRUE(MakeRecordInPlace(field, sizeof field));
    EXPECT_TRUE(IsPasswordRecord(field));
    EXPECT_TRUE(CheckPassword(field, "Secret1"));
    const std::string record = field;
    // A second call on a field that already holds a record leaves it unchanged, byte for byte.
    ASSERT_TRUE(MakeRecordInPlace(field, sizeof field));
    EXPECT_EQ(record, field);  // a record stays as it is
}

}  // namespace
