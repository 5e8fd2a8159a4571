// INI objects: sections of key/value items, read from and written to a file in
// the configuration file format (see inifile.cpp for the exact reading rules).
//
// An object belongs to one thread at a time; nothing here takes a lock. Texts are
// bytes: no character-set conversion is made, but a text cut to fit a buffer is
// never cut inside a GBK double-byte character.
#pragma once

#include <cstddef>

typedef struct IniTextStruct* IniText;

// The largest file Ini_ReadFromFile takes (1 MiB). A configuration file is a few
// hundred bytes; anything larger is refused, so that a wrong file cannot grow
// memory without bound.
constexpr std::size_t kIniMaxFileBytes = std::size_t{1} << 20;

// Error codes (negative). 0 means success for the file operations.
enum {
    kIniErrBadArgument = -1,
    kIniErrCannotOpenFile = -2,   // the file to read cannot be opened
    kIniErrReadFailed = -3,       // reading it failed part-way, or it is not a
                                  // regular file or is over kIniMaxFileBytes
    kIniErrNotAnInteger = -4,     // Ini_GetInt: the value is not a decimal int
    kIniErrCannotCarry = -5,      // a name or value the file could not give back
    kIniErrFileNotWritable = -6,  // the existing file is not a regular file or cannot
                                  // be opened for writing
    kIniErrNoTemporaryName = -7,  // every "ini$$<n>.CVI" name is taken by a live
                                  // save or by something no save made
    kIniErrCreateFailed = -8,     // the temporary file cannot be created
    kIniErrWriteFailed = -9,
    kIniErrFlushFailed = -10,        // the temporary file cannot be made durable
    kIniErrReplaceFailed = -11,      // renaming it over the file failed
    kIniErrFolderFlushFailed = -12,  // the file is replaced, but its folder entry
                                     // could not be made durable
    kIniErrOutOfMemory = -13,
    kIniErrAccessNotKept = -14,  // the new file cannot keep the access list of the file
                                 // it replaces or, saved by root, its owner and group
};

// A new empty object, or null when memory is short. Sections and items keep the
// order of the file and of insertion; `automaticSorting` is accepted and ignored.
IniText Ini_New(int automaticSorting);
// Frees the object; null is allowed.
void Ini_Dispose(IniText iniText);

// Reads and parses the whole file into the object. 0 on success; a negative code
// when the file cannot be opened or read (the object is then unchanged). Only a
// regular file (or a link to one) of at most kIniMaxFileBytes is read: a FIFO, a
// device or a folder fails at once, without blocking, as does a larger file.
int Ini_ReadFromFile(IniText iniText, const char* pathName);

// Writes the object to the file through a temporary file in the same folder that
// is flushed to disk and renamed over it. 0 when the file is written and in place;
// otherwise a negative code, and the file is as it was (except for
// kIniErrFolderFlushFailed, which comes after the rename) with no temporary file left.
// An existing file without any write permission bit is read-only for every user,
// root included: the write fails before anything is written. The new file keeps
// the access of the one it replaces, so that no one gains or loses the right to
// write it: its access list (none where it had none), its mode, and its owner and
// group. Root gives the file back to its owner and group or the write fails
// (kIniErrAccessNotKept), as does an access list that cannot be kept; on a file
// system without access lists there is none to keep. A saver other than root
// cannot give a file away: the new file is the saver's and keeps its group where
// the saver is in it, and the write goes on.
//
// A path that is a symbolic link is followed to the file its chain ends at; that
// file is replaced (its temporary file beside it) and the links stay links. A
// chain that ends nowhere makes the save create the file it names.
//
// The temporary file is "ini$$<n>.CVI", n the first free number of 0 to 999. A
// save holds an flock on it from creation until the rename, so a temporary file
// nobody holds is what a killed save left: each save removes those (regular
// files only, never links) and reuses their names, but only in the folder of the
// path it was given; in a folder a link leads into, a save removes nothing but its
// own temporary file. Files of saves still running, in this process or another,
// are left alone.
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
