// The stored form of the administrator password: a salted Argon2 record
// ("$argon2id$v=19$m=...,t=...,p=...$salt$hash", or an older "$argon2i$" one),
// or, in a file not yet saved by this program, the plain password itself.
#pragma once

#include <cstddef>

// The highest cost a stored record may ask for, well above what this program
// writes (two passes over 19 MiB, one lane). A record beyond them matches no
// text: a hostile Cfg.ini must not block the login for minutes or take gigabytes.
inline constexpr unsigned long kMaxRecordPasses = 16;
inline constexpr unsigned long kMaxRecordMemoryKiB = 256ul * 1024ul;
inline constexpr unsigned long kMaxRecordLanes = 16;

// Makes a record of `password` (its bytes as typed, up to the zero) with a new
// random salt into `record` (at most recordSize - 1 bytes and a zero; the record
// is under 128 bytes of printable ASCII without backslash or double quote).
// False when it cannot be made (memory short); `record` is then empty.
bool MakePasswordRecord(const char* password, char* record, std::size_t recordSize);

// True when `stored` is of the Argon2 family the hash library checks: it begins
// with "$argon2id$" or "$argon2i$". Any other stored value is a plain password.
bool IsPasswordRecord(const char* stored);

// True when `stored` is a record whose parameters read strictly as
// "v=19$m=<KiB>,t=<passes>,p=<lanes>$" (decimal digits without sign or leading
// zero, no overflow) and lie within the bounds above.
bool RecordCostWithinBounds(const char* stored);

// True when `typed` is the password that `stored` holds: a record is checked in
// constant time with its own salt and parameters (one that cannot be read, or
// whose cost is beyond the bounds, matches nothing and costs nothing); a plain
// value must equal `typed` byte for byte.
bool CheckPassword(const char* stored, const char* typed);

// Turns a plain value in `field` into a record of it, in place; a record is left
// as it is. False when the record cannot be made; the field is then unchanged.
bool MakeRecordInPlace(char* field, std::size_t fieldSize);
