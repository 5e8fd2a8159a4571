#include "Password.h"

#include <sodium.h>

#include <cstring>

namespace {

// Argon2id with 19 MiB and two passes: the smallest setting commonly advised for
// stored passwords, and about 50 ms a check here, so a login stays prompt and the
// tests stay quick. Older records keep the parameters they carry.
constexpr unsigned long long kOpsLimit = 2;
constexpr std::size_t kMemLimit = 19u * 1024u * 1024u;

constexpr std::size_t kMarkerLength = sizeof kPasswordRecordMarker - 1;

bool SodiumReady() { return sodium_init() >= 0; }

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
    return stored != nullptr && std::strncmp(stored, kPasswordRecordMarker, kMarkerLength) == 0;
}

bool CheckPassword(const char* stored, const char* typed) {
    if (stored == nullptr || typed == nullptr) return false;
    if (IsPasswordRecord(stored)) {
        if (!SodiumReady()) return false;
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
