// Backend side of the INI objects: parsing from memory, the text a write would
// produce, and the seams tests use to make file operations or Ini_New fail.
// The program includes only inifile.h.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "inifile.h"

namespace inifile {

// Parses `size` bytes as a whole file into the object. Never fails on content:
// what the rules do not take is ignored. 0, or a negative code on a bad argument.
int ParseBytes(IniText iniText, const char* data, std::size_t size);

// The exact bytes Ini_WriteToFile would write, into `out`. 0, or
// kIniErrCannotCarry when a name or value could not be read back as it is.
int WriteToString(IniText iniText, std::string& out);

// The file operations a write uses, replaceable in tests to make one step fail.
struct FileOps {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void* data, std::size_t size);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);
    // The new file's access list ("system.posix_acl_access").
    int (*fsetxattr)(int fd, const char* name, const void* value, std::size_t size, int flags);
    int (*fremovexattr)(int fd, const char* name);
};
// The system's operations.
const FileOps& SystemFileOps();
// Null restores the system's operations. The table must outlive its use.
void SetFileOps(const FileOps* ops);

enum class Operation { New };

// The next `count` calls of `operation` fail as they would when memory is short:
// Ini_New gives null.
void FailNext(Operation operation, int count = 1);
// Drops every failure still pending.
void ClearFailures();
// Objects created and not yet disposed.
int LiveObjects();

}  // namespace inifile
