// The stored form of the administrator password: a salted Argon2id record
// ("$argon2id$v=19$m=...,t=...,p=...$salt$hash"), or, in a file not yet saved
// by this program, the plain password itself.
#pragma once

#include <cstddef>

// Records begin with this marker; any other stored value is a plain password.
inline constexpr char kPasswordRecordMarker[] = "$argon2id$";

// Makes a record of `password` (its bytes as typed, up to the zero) with a new
// random salt into `record` (at most recordSize - 1 bytes and a zero; the record
// is under 128 bytes of printable ASCII without backslash or double quote).
// False when it cannot be made (memory short); `record` is then empty.
bool MakePasswordRecord(const char* password, char* record, std::size_t recordSize);

// True when `stored` begins with the record marker.
bool IsPasswordRecord(const char* stored);

// True when `typed` is the password that `stored` holds: a record is checked in
// constant time with its own salt and parameters (one that cannot be read matches
// nothing); a plain value must equal `typed` byte for byte.
bool CheckPassword(const char* stored, const char* typed);

// Turns a plain value in `field` into a record of it, in place; a record is left
// as it is. False when the record cannot be made; the field is then unchanged.
bool MakeRecordInPlace(char* field, std::size_t fieldSize);
