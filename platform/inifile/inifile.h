// INI objects: sections of key/value items, read from and written to a file in
// the configuration file format (see inifile.cpp for the exact reading rules).
//
// An object belongs to one thread at a time; nothing here takes a lock. Texts are
// bytes: no character-set conversion is made, but a text cut to fit a buffer is
// never cut inside a GBK double-byte character.
#pragma once

#include <cstddef>

typedef struct IniTextStruct* IniText;

// Error codes (negative). 0 means success for the file operations.
enum {
    kIniErrBadArgument = -1,
    kIniErrCannotOpenFile = -2,   // the file to read cannot be opened
    kIniErrReadFailed = -3,       // reading it failed part-way
    kIniErrNotAnInteger = -4,     // Ini_GetInt: the value is not a decimal int
    kIniErrCannotCarry = -5,      // a name or value the file could not give back
    kIniErrFileNotWritable = -6,  // the existing file cannot be opened for writing
    kIniErrNoTemporaryName = -7,  // every "ini$$<n>.CVI" name is taken
    kIniErrCreateFailed = -8,     // the temporary file cannot be created
    kIniErrWriteFailed = -9,
    kIniErrFlushFailed = -10,        // the temporary file cannot be made durable
    kIniErrReplaceFailed = -11,      // renaming it over the file failed
    kIniErrFolderFlushFailed = -12,  // the file is replaced, but its folder entry
                                     // could not be made durable
    kIniErrOutOfMemory = -13,
};

// A new empty object, or null when memory is short. Sections and items keep the
// order of the file and of insertion; `automaticSorting` is accepted and ignored.
IniText Ini_New(int automaticSorting);
// Frees the object; null is allowed.
void Ini_Dispose(IniText iniText);

// Reads and parses the whole file into the object. 0 on success; a negative code
// when the file cannot be opened or read (the object is then unchanged).
int Ini_ReadFromFile(IniText iniText, const char* pathName);

// Writes the object to the file through a temporary file in the same folder that
// is flushed to disk and renamed over it. 0 when the file is written and in place;
// otherwise a negative code, and the file is as it was (except for
// kIniErrFolderFlushFailed, which comes after the rename) with no temporary file left.
int Ini_WriteToFile(IniText iniText, const char* pathName);

// 1: found and a decimal integer, stored in *integerValue; 0: missing or only
// white space; negative: not a decimal 32-bit integer (or a bad argument).
// *integerValue is written only when the result is 1.
int Ini_GetInt(IniText iniText, const char* sectionName, const char* tagName, int* integerValue);

// Empties the buffer, then copies the value: at most bufferSize - 1 bytes and a
// zero. 1: found and copied; 0: missing; negative: bad argument.
int Ini_GetRawStringIntoBuffer(IniText iniText, const char* sectionName, const char* tagName,
                               char* buffer, std::size_t bufferSize);

// Store an item, replacing the value of an item of that key in that section or
// adding it at the end (the section is added at the end when missing). An integer
// is written in decimal without quotes, a text between double quotes. 0 on success.
int Ini_PutInt(IniText iniText, const char* sectionName, const char* tagName, int integerValue);
int Ini_PutString(IniText iniText, const char* sectionName, const char* tagName, const char* value);
