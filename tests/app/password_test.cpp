// The password record: made with a new salt, checked byte for byte; records of
// either Argon2 kind, and none whose cost is beyond the bounds.
#include "Password.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <string>

namespace {

std::string Record(const std::string& password) {
    char record[256];
    EXPECT_TRUE(MakePasswordRecord(password.c_str(), record, sizeof record));
    return record;
}

TEST(PasswordRecord, CarriesMarkerAndFitsTheFile) {
    const std::string a = Record("Secret1");
    const std::string b = Record("Secret1");
    EXPECT_NE(a, b);  // a new salt every time
    for (const std::string& record : {a, b}) {
        EXPECT_TRUE(IsPasswordRecord(record.c_str()));
        EXPECT_LE(record.size(), 254u);
        for (char byte : record) {
            EXPECT_TRUE(byte > ' ' && byte < 127 && byte != '\\' && byte != '"') << record;
        }
    }
    EXPECT_FALSE(IsPasswordRecord("Secret1"));
    char tooSmall[20];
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
    for (const auto& row : cases) {
        SCOPED_TRACE(row.stored.substr(0, 12) + " / " + row.typed.substr(0, 12));
        EXPECT_EQ(CheckPassword(Record(row.stored).c_str(), row.typed.c_str()), row.match);
        EXPECT_EQ(CheckPassword(row.stored.c_str(), row.typed.c_str()), row.match);  // plain
    }
}

TEST(PasswordCheck, RecordThatCannotBeReadMatchesNothing) {
    const std::string good = Record("Secret1");
    std::string otherHash = good;
    otherHash.back() = otherHash.back() == 'A' ? 'B' : 'A';
    const std::string broken[] = {
        "$argon2id$",
        "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA",
        good.substr(0, good.size() - 10),
        otherHash,
        "$argon2id$v=19$m=19456,t=2,p=1$$",
    };
    for (const std::string& record : broken) {
        SCOPED_TRACE(record);
        EXPECT_FALSE(CheckPassword(record.c_str(), "Secret1"));
        EXPECT_FALSE(CheckPassword(record.c_str(), record.c_str()));
        EXPECT_FALSE(CheckPassword(record.c_str(), ""));
    }
}

// A record made by the hash library itself, of either kind and any cost.
std::string LibraryRecord(int kind, const char* password, unsigned long long passes,
                          std::size_t memoryBytes) {
    EXPECT_GE(sodium_init(), 0);
    char record[crypto_pwhash_STRBYTES] = {};
    EXPECT_EQ(
        crypto_pwhash_str_alg(record, password, std::strlen(password), passes, memoryBytes, kind),
        0);
    return record;
}

TEST(PasswordCheck, RecordsOfBothArgon2KindsAreRecords) {
    const struct {
        const char* name;
        int kind;
        unsigned long long passes;
    } kinds[] = {
        {"argon2i", crypto_pwhash_ALG_ARGON2I13, 3},
        {"argon2id", crypto_pwhash_ALG_ARGON2ID13, 2},
    };
    for (const auto& row : kinds) {
        SCOPED_TRACE(row.name);
        const std::string record = LibraryRecord(row.kind, "Secret1", row.passes, 64 * 1024);
        EXPECT_TRUE(IsPasswordRecord(record.c_str()));
        EXPECT_TRUE(CheckPassword(record.c_str(), "Secret1"));
        EXPECT_FALSE(CheckPassword(record.c_str(), "secret1"));
        EXPECT_FALSE(CheckPassword(record.c_str(), record.c_str()));  // the record typed
        char field[256] = {};
        std::strcpy(field, record.c_str());
        ASSERT_TRUE(MakeRecordInPlace(field, sizeof field));
        EXPECT_EQ(record, field);  // never hashed again as a plain password
    }
}

// Records the hash library would verify, but whose cost is just beyond a bound.
TEST(PasswordCheck, RecordsBeyondTheCostBoundsMatchNothing) {
    const struct {
        const char* name;
        unsigned long long passes;
        std::size_t memoryBytes;
        bool withinBounds;
    } rows[] = {
        {"16 passes, at the bound", 16, 8 * 1024, true},
        {"17 passes, one more", 17, 8 * 1024, false},
        {"262145 KiB, one more than 256 MiB", 1, 262145ull * 1024, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string record =
            LibraryRecord(crypto_pwhash_ALG_ARGON2ID13, "Secret1", row.passes, row.memoryBytes);
        EXPECT_TRUE(IsPasswordRecord(record.c_str()));
        EXPECT_EQ(RecordCostWithinBounds(record.c_str()), row.withinBounds);
        EXPECT_EQ(CheckPassword(record.c_str(), "Secret1"), row.withinBounds);
    }
}

// The parameters are read strictly before the hash library sees a record, so an
// extreme or malformed cost never reaches it (and never costs its memory).
TEST(PasswordCheck, CostIsReadStrictly) {
    const struct {
        const char* parameters;  // the record up to its salt
        bool accepted;
    } rows[] = {
        {"$argon2id$v=19$m=19456,t=2,p=1$", true},
        {"$argon2i$v=19$m=19456,t=3,p=1$", true},
        {"$argon2id$v=19$m=262144,t=16,p=16$", true},
        {"$argon2id$v=19$m=262144,t=2,p=1$", true},
        {"$argon2id$v=19$m=262145,t=2,p=1$", false},
        {"$argon2id$v=19$m=3145728,t=2,p=1$", false},  // 3 GiB
        {"$argon2id$v=19$m=19456,t=16,p=1$", true},
        {"$argon2id$v=19$m=19456,t=17,p=1$", false},
        {"$argon2id$v=19$m=19456,t=4000,p=1$", false},
        {"$argon2i$v=19$m=19456,t=4000,p=1$", false},
        {"$argon2id$v=19$m=19456,t=2,p=16$", true},
        {"$argon2id$v=19$m=19456,t=2,p=17$", false},
        {"$argon2id$v=19$m=4294986752,t=2,p=1$", false},            // 2^32 + 19456
        {"$argon2id$v=19$m=18446744073709570072,t=2,p=1$", false},  // 2^64 + 18456
        {"$argon2id$v=19$m=19456,t=18446744073709551618,p=1$", false},
        {"$argon2id$v=19$m=99999999999999999999999999,t=2,p=1$", false},
        {"$argon2id$v=19$m=+19456,t=2,p=1$", false},
        {"$argon2id$v=19$m=-1,t=2,p=1$", false},
        {"$argon2id$v=19$m= 19456,t=2,p=1$", false},
        {"$argon2id$v=19$m=019456,t=2,p=1$", false},
        {"$argon2id$v=19$m=,t=2,p=1$", false},
        {"$argon2id$v=19$m=19456,t=2x,p=1$", false},
        {"$argon2id$v=19$t=2,m=19456,p=1$", false},
        {"$argon2id$v=19$m=19456,t=2$", false},
        {"$argon2id$v=19$m=19456,t=2,p=1,x=1$", false},
        {"$argon2id$v=19$m=19456,t=2,p=1", false},
        {"$argon2id$m=19456,t=2,p=1$", false},
        {"$argon2id$v=16$m=19456,t=2,p=1$", false},
        {"$argon2d$v=19$m=19456,t=2,p=1$", false},
        {"$argon2id$", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.parameters);
        const std::string record = std::string(row.parameters) + "c2FsdHNhbHRzYWx0$aGFzaA";
        EXPECT_EQ(RecordCostWithinBounds(record.c_str()), row.accepted);
        if (!row.accepted && IsPasswordRecord(record.c_str())) {
            EXPECT_FALSE(CheckPassword(record.c_str(), record.c_str()));
        }
    }
}

TEST(PasswordRecord, MadeInPlaceFromPlainOnly) {
    char field[256] = "Secret1";
    ASSERT_TRUE(MakeRecordInPlace(field, sizeof field));
    EXPECT_TRUE(IsPasswordRecord(field));
    EXPECT_TRUE(CheckPassword(field, "Secret1"));
    const std::string record = field;
    ASSERT_TRUE(MakeRecordInPlace(field, sizeof field));
    EXPECT_EQ(record, field);  // a record stays as it is
}

}  // namespace
