#include "Password.h"

#include <sodium.h>

#include <cstring>

namespace {

// Argon2id with 19 MiB and two passes: the smallest setting commonly advised for
// stored passwords, and about 50 ms a check here, so a login stays prompt and the
// tests stay quick. Older records keep the parameters they carry.
constexpr unsigned long long kOpsLimit = 2;
constexpr std::size_t kMemLimit = 19u * 1024u * 1024u;

// The two kinds the hash library checks; "$argon2i$" is not a prefix of the other.
constexpr const char* kRecordKinds[] = {"$argon2id$", "$argon2i$"};

bool SodiumReady() { return sodium_init() >= 0; }

// Skips `prefix` at `at`; false when the text does not continue with it.
bool Skip(const char*& at, const char* prefix) {
    const std::size_t length = std::strlen(prefix);
    if (std::strncmp(at, prefix, length) != 0) return false;
    at += length;
    return true;
}

// Reads a decimal number of at most `limit`, as the hash library writes it:
// digits only, no sign, no leading zero. Stops before it can overflow.
bool ReadBounded(const char*& at, unsigned long limit, unsigned long& value) {
    if (*at < '0' || *at > '9' || (at[0] == '0' && at[1] >= '0' && at[1] <= '9')) return false;
    value = 0;
    for (; *at >= '0' && *at <= '9'; ++at) {
        const unsigned long digit = static_cast<unsigned long>(*at - '0');
        if (value > (limit - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

}  // namespace

bool MakePasswordRecord(const char* password, char* record, std::size_t recordSize) {
    if (recordSize == 0) return false;
    record[0] = '\0';
    if (password == nullptr || !SodiumReady()) return false;
    char made[crypto_pwhash_STRBYTES] = {};
    if (crypto_pwhash_str(made, password, std::strlen(password), kOpsLimit, kMemLimit) != 0) {
        return false;
    }
    const std::size_t length = std::strlen(made);
    if (length >= recordSize) return false;
    std::memcpy(record, made, length + 1);
    return true;
}

bool IsPasswordRecord(const char* stored) {
    if (stored == nullptr) return false;
    for (const char* kind : kRecordKinds) {
        if (std::strncmp(stored, kind, std::strlen(kind)) == 0) return true;
    }
    return false;
}

bool RecordCostWithinBounds(const char* stored) {
    if (stored == nullptr) return false;
    const char* at = stored;
    if (!Skip(at, kRecordKinds[0]) && !Skip(at, kRecordKinds[1])) return false;
    unsigned long memoryKiB = 0, passes = 0, lanes = 0;
    return Skip(at, "v=19$m=") && ReadBounded(at, kMaxRecordMemoryKiB, memoryKiB) &&
           Skip(at, ",t=") && ReadBounded(at, kMaxRecordPasses, passes) && Skip(at, ",p=") &&
           ReadBounded(at, kMaxRecordLanes, lanes) && *at == '$';
}

bool CheckPassword(const char* stored, const char* typed) {
    if (stored == nullptr || typed == nullptr) return false;
    if (IsPasswordRecord(stored)) {
        // The cost is read before the hash library allocates it.
        if (!RecordCostWithinBounds(stored) || !SodiumReady()) return false;
        return crypto_pwhash_str_verify(stored, typed, std::strlen(typed)) == 0;
    }
    const std::size_t length = std::strlen(stored);
    return std::strlen(typed) == length && sodium_memcmp(stored, typed, length) == 0;
}

bool MakeRecordInPlace(char* field, std::size_t fieldSize) {
    if (IsPasswordRecord(field)) return true;
    char record[256];
    if (!MakePasswordRecord(field, record, sizeof record < fieldSize ? sizeof record : fieldSize)) {
        return false;
    }
    sodium_memzero(field, fieldSize);
    std::memcpy(field, record, std::strlen(record) + 1);
    return true;
}
