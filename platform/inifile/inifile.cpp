// INI objects and the configuration file format.
//
// Reading (every existing file reads by these rules):
//  1. A line ends at CR, LF or a zero byte; two different end bytes in a row are
//     one line end, two equal ones enclose an empty line.
//  2. Only the first 255 bytes of a line count.
//  3. Leading white space is skipped; empty lines are ignored.
//  4. A line beginning with ';' is a comment.
//  5. A line beginning with '[' is a section header: the name runs to the last ']',
//     trimmed; no ']', anything but white space after it, or an empty name makes
//     the line invalid, and items after it stay with the section before.
//  6. Any other line with '=' is an item: key before the first '=', value after,
//     both trimmed; an empty key or value, or an item before the first section, is
//     ignored.
//  7. A value of two bytes or more between double quotes loses those two quotes;
//     nothing else is undone.
//  8. An item "<key> Line<digits>" numbered 1 begins a run that takes the directly
//     following items so named with other numbers; their values join into <key>.
//  9. Names match regardless of ASCII letter case and surrounding white space; the
//     first section of a name and, in it, the first item of a key count.
//
// Writing: "[name]", then "key = value" per item, then an empty line, all ending
// in CR LF. A text goes between quotes with its bytes unchanged, so that a read
// gives back exactly the text; one longer than 80 bytes goes on " Line%04d" lines
// of 80 bytes (79 where the 80th would begin a double-byte character). A name or
// text that rules 1-9 could not give back (line ends, a line over 255 bytes, ...)
// makes the write fail rather than write a file that reads differently.

#include "inifile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gbk.h"
#include "inifile_backend.h"
#include "regular_file.h"

struct IniTextStruct {
    struct Item {
        std::string key;
        std::string value;
        bool quoted = true;  // written between quotes (texts); integers are not
    };
    struct Section {
        std::string name;
        std::vector<Item> items;
    };
    std::vector<Section> sections;
};

namespace {

using Item = IniTextStruct::Item;
using Section = IniTextStruct::Section;

constexpr std::size_t kMaxLineBytes = 255;
constexpr std::size_t kPieceBytes = 80;
constexpr int kTemporaryNames = 1000;
constexpr int kMaxLinks = 40;  // as the system follows them
constexpr std::string_view kLineSuffix = " Line";

std::atomic<int> gLiveObjects{0};
std::atomic<int> gNewFailures{0};  // Ini_New calls still to fail
std::atomic<const inifile::FileOps*> gFileOps{nullptr};

bool IsLineEnd(char byte) { return byte == '\r' || byte == '\n' || byte == '\0'; }

bool IsBlank(char byte) { return byte == ' ' || byte == '\t' || byte == '\v' || byte == '\f'; }

bool IsDigit(char byte) { return byte >= '0' && byte <= '9'; }

char LowerAscii(char byte) { return (byte >= 'A' && byte <= 'Z') ? byte - 'A' + 'a' : byte; }

std::string_view TrimStart(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    return text;
}

std::string_view Trim(std::string_view text) {
    text = TrimStart(text);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool SameName(std::string_view a, std::string_view b) {
    a = Trim(a);
    b = Trim(b);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

// "<base> Line<digits>": the parts of a continuation key.
struct LineKey {
    bool present = false;
    std::string_view base;
    bool first = false;  // numbered 1
};

LineKey SplitLineKey(std::string_view key) {
    LineKey result;
    std::size_t digits = 0;
    while (digits < key.size() && IsDigit(key[key.size() - 1 - digits])) ++digits;
    if (digits == 0 || key.size() < digits + kLineSuffix.size()) return result;
    const std::size_t suffixStart = key.size() - digits - kLineSuffix.size();
    if (key.substr(suffixStart, kLineSuffix.size()) != kLineSuffix) return result;
    std::string_view number = key.substr(key.size() - digits);
    while (number.size() > 1 && number.front() == '0') number.remove_prefix(1);
    result.present = true;
    result.base = key.substr(0, suffixStart);
    result.first = number == "1";
    return result;
}

const Section* FindSection(const IniTextStruct& ini, std::string_view name) {
    for (const Section& section : ini.sections) {
        if (SameName(section.name, name)) return &section;
    }
    return nullptr;
}

const Item* FindItem(const IniTextStruct& ini, const char* sectionName, const char* key) {
    const Section* section = FindSection(ini, sectionName);
    if (section == nullptr) return nullptr;
    for (const Item& item : section->items) {
        if (SameName(item.key, key)) return &item;
    }
    return nullptr;
}

class Parser {
public:
    explicit Parser(std::vector<Section>& sections) : sections_(sections) {}

    void Parse(std::string_view data) {
        std::size_t position = 0;
        while (position < data.size()) {
            const std::size_t start = position;
            while (position < data.size() && !IsLineEnd(data[position])) ++position;
            const std::size_t length = position - start;
            Line(data.substr(start, length < kMaxLineBytes ? length : kMaxLineBytes));
            if (position < data.size()) {
                const char end = data[position++];
                if (position < data.size() && IsLineEnd(data[position]) && data[position] != end) {
                    ++position;
                }
            }
        }
    }

private:
    void Line(std::string_view line) {
        line = TrimStart(line);
        if (line.empty() || line.front() == ';') return;
        if (line.front() == '[') {
            Header(line);
            return;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return;
        const std::string_view key = Trim(line.substr(0, equals));
        std::string_view value = Trim(line.substr(equals + 1));
        if (key.empty() || value.empty() || !inSection_) return;
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        std::vector<Item>& items = sections_.back().items;
        const LineKey lineKey = SplitLineKey(key);
        if (lineKey.present && lineKey.first) {
            items.push_back(Item{std::string(Trim(lineKey.base)), std::string(value)});
            run_ = items.size() - 1;
            inRun_ = true;
        } else if (lineKey.present && inRun_) {
            items[run_].value.append(value);
        } else {
            items.push_back(Item{std::string(key), std::string(value)});
            inRun_ = false;
        }
    }

    void Header(std::string_view line) {
        const std::size_t close = line.rfind(']');
        if (close == std::string_view::npos) return;
        if (!Trim(line.substr(close + 1)).empty()) return;
        const std::string_view name = Trim(line.substr(1, close - 1));
        if (name.empty()) return;
        sections_.push_back(Section{std::string(name), {}});
        inSection_ = true;
        inRun_ = false;
    }

    std::vector<Section>& sections_;
    bool inSection_ = false;
    bool inRun_ = false;
    std::size_t run_ = 0;  // index of the item a continuation run joins into
};

// ---- writing --------------------------------------------------------------------

bool HasLineEnd(std::string_view text) {
    for (char byte : text) {
        if (IsLineEnd(byte)) return true;
    }
    return false;
}

bool CanCarrySectionName(std::string_view name) {
    return !name.empty() && !HasLineEnd(name) && Trim(name) == name &&
           name.size() + 2 <= kMaxLineBytes;
}

// A key must come back as the key of its own item.
bool CanCarryKey(std::string_view key) {
    return !key.empty() && !HasLineEnd(key) && Trim(key) == key &&
           key.find('=') == std::string_view::npos && key.front() != ';' && key.front() != '[' &&
           !SplitLineKey(key).present;
}

bool AppendLine(std::string& out, std::string_view key, std::string_view value, bool quoted) {
    const std::size_t length = key.size() + 3 + value.size() + (quoted ? 2 : 0);
    if (length > kMaxLineBytes) return false;
    out.append(key);
    out.append(" = ");
    if (quoted) out.push_back('"');
    out.append(value);
    if (quoted) out.push_back('"');
    out.append("\r\n");
    return true;
}

bool AppendItem(std::string& out, const Item& item) {
    if (!CanCarryKey(item.key) || HasLineEnd(item.value)) return false;
    if (!item.quoted) {
        return !Trim(item.value).empty() && AppendLine(out, item.key, item.value, false);
    }
    if (item.value.size() <= kPieceBytes) return AppendLine(out, item.key, item.value, true);
    std::string_view rest = item.value;
    for (int number = 1; !rest.empty(); ++number) {
        const std::size_t length =
            rest.size() <= kPieceBytes ? rest.size() : cvi::gbk::CutLength(rest, kPieceBytes);
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, " Line%04d", number);
        if (!AppendLine(out, item.key + suffix, rest.substr(0, length), true)) return false;
        rest.remove_prefix(length);
    }
    return true;
}

const inifile::FileOps& Ops() {
    const inifile::FileOps* ops = gFileOps.load();
    return ops != nullptr ? *ops : inifile::SystemFileOps();
}

int SystemOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t SystemWrite(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int SystemFsync(int fd) { return ::fsync(fd); }
int SystemClose(int fd) { return ::close(fd); }
int SystemRename(const char* from, const char* to) { return ::rename(from, to); }
int SystemUnlink(const char* path) { return ::unlink(path); }
int SystemFsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) {
    return ::fsetxattr(fd, name, value, size, flags);
}
int SystemFremovexattr(int fd, const char* name) { return ::fremovexattr(fd, name); }

bool WriteAll(const inifile::FileOps& ops, int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ops.write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The file a save replaces: the path itself or, for a link, the file its chain of
// links ends at (also when that file has gone: the save then creates it), so that
// the links stay links. False for a chain too long or unreadable.
bool ResolveLinks(std::string path, std::string& out) {
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            out = std::move(path);
            return true;
        }
        std::string target(4096, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return false;
        target.resize(static_cast<std::size_t>(length));
        path = target.front() == '/' ? target : FolderOf(path) + "/" + target;
    }
    return false;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SameFolder(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           SameFile(first, second);
}

// "ini$$<n>.CVI", n from 0 to 999 without leading zeros.
bool IsTemporaryName(std::string_view name) {
    constexpr std::string_view kStart = "ini$$", kEnd = ".CVI";
    if (name.size() <= kStart.size() + kEnd.size() || name.substr(0, kStart.size()) != kStart ||
        name.substr(name.size() - kEnd.size()) != kEnd) {
        return false;
    }
    const std::string_view number =
        name.substr(kStart.size(), name.size() - kStart.size() - kEnd.size());
    if (number.size() > 3 || (number.size() > 1 && number.front() == '0')) return false;
    for (char byte : number) {
        if (!IsDigit(byte)) return false;
    }
    return true;
}

// A save holds a lock on its temporary file from creation until the file is
// renamed or removed, so a temporary file nobody holds was left by a save that
// died. Removes it then; never a link or anything but a regular file, and never
// a file that took the name meanwhile. True when it was removed.
bool ClearDeadSaveFile(const inifile::FileOps& ops, const std::string& path) {
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return false;
    const int fd = ops.open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) return false;
    bool cleared = false;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        SameFile(named, opened)) {
        cleared = ops.unlink(path.c_str()) == 0;
    }
    ops.close(fd);
    return cleared;
}

void ClearDeadSaves(const inifile::FileOps& ops, const std::string& folder,
                    const std::string& prefix) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        if (IsTemporaryName(entry->d_name)) ClearDeadSaveFile(ops, prefix + entry->d_name);
    }
    ::closedir(dir);
}

// Creates this save's temporary file and locks it. The name must still be this
// file's once the lock is held: a save that cleared it as dead before the lock may
// have let another save take it. -1 with errno EEXIST when the name is taken.
int CreateLocked(const inifile::FileOps& ops, const std::string& path) {
    const int fd = ops.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat opened {};
    struct stat named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
        ::lstat(path.c_str(), &named) == 0 && SameFile(opened, named)) {
        return fd;
    }
    ops.close(fd);
    errno = EEXIST;
    return -1;
}

constexpr char kAccessList[] = "system.posix_acl_access";

// The file system keeps no access lists: a file there has none to keep.
bool NoAccessLists(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// The access list of an open file as the system keeps it, empty when it has none.
// False when it cannot be read.
bool ReadAccessList(int fd, std::string& out) {
    out.clear();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = ::fgetxattr(fd, kAccessList, nullptr, 0);
        if (size < 0) return errno == ENODATA || NoAccessLists(errno);
        out.resize(static_cast<std::size_t>(size));
        const ssize_t read = ::fgetxattr(fd, kAccessList, out.data(), out.size());
        if (read >= 0) {
            out.resize(static_cast<std::size_t>(read));
            return true;
        }
        if (errno != ERANGE) return false;  // ERANGE: it grew meanwhile
    }
    return false;
}

// Gives the new file `list`, or no list when it is empty: not even one the
// folder's default list gave it, which would let others write what they could not.
bool KeepAccessList(const inifile::FileOps& ops, int fd, const std::string& list) {
    if (!list.empty()) return ops.fsetxattr(fd, kAccessList, list.data(), list.size(), 0) == 0;
    return ops.fremovexattr(fd, kAccessList) == 0 || errno == ENODATA || NoAccessLists(errno);
}

int ReplaceFile(const std::string& pathName, std::string_view bytes) {
    const inifile::FileOps& ops = Ops();
    std::string path;
    if (!ResolveLinks(pathName, path)) return kIniErrFileNotWritable;

    // The file must be a regular file, writable before anything is written; the
    // file replaced hands on its mode, owner, group and access list.
    std::optional<struct stat> replaced;
    std::string accessList;
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        return kIniErrFileNotWritable;
    }
    // A file with no write bit is read-only for every user: root, who passes the
    // open below, included.
    if (S_ISREG(status.st_mode) && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return kIniErrFileNotWritable;
    }
    const int existing = ops.open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0);
    if (existing >= 0) {
        const bool regular = ::fstat(existing, &status) == 0 && S_ISREG(status.st_mode);
        const bool listRead = regular && ReadAccessList(existing, accessList);
        ops.close(existing);
        if (!regular) return kIniErrFileNotWritable;
        if (!listRead) return kIniErrAccessNotKept;
        replaced = status;
    } else if (errno != ENOENT) {
        return kIniErrFileNotWritable;
    }

    const std::string folder = FolderOf(path);
    const std::string prefix = folder == "/" ? "/" : folder + "/";
    // Leftovers are cleared only in the folder the caller named. A link may lead
    // into a folder shared with others, whose "ini$$<n>.CVI" are none of ours.
    const bool ownFolder = SameFolder(folder, FolderOf(pathName));
    if (ownFolder) ClearDeadSaves(ops, folder, prefix);
    std::string temporary;
    int fd = -1;
    for (int number = 0; number < kTemporaryNames && fd < 0; ++number) {
        temporary = prefix + "ini$$" + std::to_string(number) + ".CVI";
        fd = CreateLocked(ops, temporary);
        if (fd < 0 && errno != EEXIST) return kIniErrCreateFailed;
        // A save that died since the sweep may hold the name.
        if (fd < 0 && ownFolder && ClearDeadSaveFile(ops, temporary)) {
            fd = CreateLocked(ops, temporary);
            if (fd < 0 && errno != EEXIST) return kIniErrCreateFailed;
        }
    }
    if (fd < 0) return kIniErrNoTemporaryName;

    // The lock outlives the close that reports the write, until the rename.
    const int lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    int result = lockFd < 0 ? kIniErrCreateFailed : 0;
    // The new file takes the access of the one it replaces, so that no one gains
    // or loses the right to write it. The access list first, while the saver still
    // owns the file; then owner and group; then the mode, as a change of owner
    // clears the set-id bits. The mode's group bits are the list's mask, so the
    // old mode leaves the list as it is.
    if (result == 0 && replaced && !KeepAccessList(ops, fd, accessList)) {
        result = kIniErrAccessNotKept;
    }
    // A save by another user (root, say) must not take the file from its owner.
    // Root gives it back or does not save: made root's, the operator's file would
    // be closed to the operator. Anyone else cannot give a file away, keeps at
    // least the group where the system lets them, and the save goes on.
    if (result == 0 && replaced && ::fchown(fd, replaced->st_uid, replaced->st_gid) != 0) {
        if (::geteuid() == 0) {
            result = kIniErrAccessNotKept;
        } else {
            (void)::fchown(fd, static_cast<uid_t>(-1), replaced->st_gid);
        }
    }
    if (result == 0 && replaced && ::fchmod(fd, replaced->st_mode & 07777) != 0) {
        result = kIniErrCreateFailed;
    }
    if (result == 0 && !WriteAll(ops, fd, bytes)) result = kIniErrWriteFailed;
    if (result == 0 && ops.fsync(fd) != 0) result = kIniErrFlushFailed;
    // close can report a write the kernel could not complete
    if (ops.close(fd) != 0 && result == 0) result = kIniErrFlushFailed;
    if (result == 0 && ops.rename(temporary.c_str(), path.c_str()) != 0) {
        result = kIniErrReplaceFailed;
    }
    if (result != 0) ops.unlink(temporary.c_str());
    if (lockFd >= 0) ops.close(lockFd);
    if (result != 0) return result;

    // The rename is durable only once the folder is.
    const int folderFd = ops.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (folderFd < 0) return kIniErrFolderFlushFailed;
    if (ops.fsync(folderFd) != 0 && errno != EINVAL && errno != ENOTSUP) {
        result = kIniErrFolderFlushFailed;
    }
    ops.close(folderFd);
    return result;
}

// Only a regular file within kIniMaxFileBytes is read. Anything else fails before
// it is read: opening a FIFO or a device neither blocks nor reads without end.
int ReadWholeFile(const char* path, std::string& out) {
    switch (cvi::ReadRegularFile(path, kIniMaxFileBytes, out)) {
        case cvi::RegularFileRead::Read:
            return 0;
        case cvi::RegularFileRead::CannotOpen:
            return kIniErrCannotOpenFile;
        default:
            return kIniErrReadFailed;
    }
}

}  // namespace

// ---- the program-facing calls -------------------------------------------------------

IniText Ini_New(int /*automaticSorting*/) {
    for (int left = gNewFailures.load(); left > 0;) {
        if (gNewFailures.compare_exchange_weak(left, left - 1)) return nullptr;
    }
    IniText ini = new (std::nothrow) IniTextStruct;
    if (ini != nullptr) gLiveObjects.fetch_add(1);
    return ini;
}

void Ini_Dispose(IniText iniText) {
    if (iniText == nullptr) return;
    delete iniText;
    gLiveObjects.fetch_sub(1);
}

int Ini_ReadFromFile(IniText iniText, const char* pathName) {
    if (iniText == nullptr || pathName == nullptr) return kIniErrBadArgument;
    try {
        std::string bytes;
        const int result = ReadWholeFile(pathName, bytes);
        if (result != 0) return result;
        return inifile::ParseBytes(iniText, bytes.data(), bytes.size());
    } catch (const std::bad_alloc&) {
        return kIniErrOutOfMemory;
    }
}

int Ini_WriteToFile(IniText iniText, const char* pathName) {
    if (iniText == nullptr || pathName == nullptr || *pathName == '\0') return kIniErrBadArgument;
    try {
        std::string bytes;
        const int result = inifile::WriteToString(iniText, bytes);
        if (result != 0) return result;
        return ReplaceFile(pathName, bytes);
    } catch (const std::bad_alloc&) {
        return kIniErrOutOfMemory;
    }
}

int Ini_GetInt(IniText iniText, const char* sectionName, const char* tagName, int* integerValue) {
    if (iniText == nullptr || sectionName == nullptr || tagName == nullptr ||
        integerValue == nullptr) {
        return kIniErrBadArgument;
    }
    const Item* item = FindItem(*iniText, sectionName, tagName);
    if (item == nullptr) return 0;
    std::string_view text = Trim(item->value);
    if (text.empty()) return 0;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return kIniErrNotAnInteger;
    const long long limit = negative ? 2147483648LL : 2147483647LL;
    long long magnitude = 0;
    for (char byte : text) {
        if (!IsDigit(byte)) return kIniErrNotAnInteger;
        magnitude = magnitude * 10 + (byte - '0');
        if (magnitude > limit) return kIniErrNotAnInteger;
    }
    *integerValue = static_cast<int>(negative ? -magnitude : magnitude);
    return 1;
}

int Ini_GetRawStringIntoBuffer(IniText iniText, const char* sectionName, const char* tagName,
                               char* buffer, std::size_t bufferSize) {
    if (buffer == nullptr || bufferSize == 0) return kIniErrBadArgument;
    buffer[0] = '\0';
    if (iniText == nullptr || sectionName == nullptr || tagName == nullptr) {
        return kIniErrBadArgument;
    }
    const Item* item = FindItem(*iniText, sectionName, tagName);
    if (item == nullptr) return 0;
    const std::size_t length = cvi::gbk::CutLength(item->value, bufferSize - 1);
    std::memcpy(buffer, item->value.data(), length);
    buffer[length] = '\0';
    return 1;
}

namespace {

int Put(IniText iniText, const char* sectionName, const char* tagName, std::string value,
        bool quoted) {
    try {
        Section* section = nullptr;
        for (Section& candidate : iniText->sections) {
            if (SameName(candidate.name, sectionName)) {
                section = &candidate;
                break;
            }
        }
        if (section == nullptr) {
            iniText->sections.push_back(Section{sectionName, {}});
            section = &iniText->sections.back();
        }
        for (Item& item : section->items) {
            if (SameName(item.key, tagName)) {
                item.value = std::move(value);
                item.quoted = quoted;
                return 0;
            }
        }
        section->items.push_back(Item{tagName, std::move(value), quoted});
        return 0;
    } catch (const std::bad_alloc&) {
        return kIniErrOutOfMemory;
    }
}

}  // namespace

int Ini_PutInt(IniText iniText, const char* sectionName, const char* tagName, int integerValue) {
    if (iniText == nullptr || sectionName == nullptr || tagName == nullptr) {
        return kIniErrBadArgument;
    }
    return Put(iniText, sectionName, tagName, std::to_string(integerValue), false);
}

int Ini_PutString(IniText iniText, const char* sectionName, const char* tagName,
                  const char* value) {
    if (iniText == nullptr || sectionName == nullptr || tagName == nullptr || value == nullptr) {
        return kIniErrBadArgument;
    }
    return Put(iniText, sectionName, tagName, value, true);
}

// ---- backend ----------------------------------------------------------------------------

namespace inifile {

int ParseBytes(IniText iniText, const char* data, std::size_t size) {
    if (iniText == nullptr || (data == nullptr && size != 0)) return kIniErrBadArgument;
    try {
        std::vector<Section> sections;
        Parser(sections).Parse(std::string_view(data, size));
        for (Section& section : sections) iniText->sections.push_back(std::move(section));
        return 0;
    } catch (const std::bad_alloc&) {
        return kIniErrOutOfMemory;
    }
}

int WriteToString(IniText iniText, std::string& out) {
    if (iniText == nullptr) return kIniErrBadArgument;
    out.clear();
    for (const Section& section : iniText->sections) {
        if (!CanCarrySectionName(section.name)) return kIniErrCannotCarry;
        out.append("[").append(section.name).append("]\r\n");
        for (const Item& item : section.items) {
            if (!AppendItem(out, item)) return kIniErrCannotCarry;
        }
        out.append("\r\n");
    }
    return 0;
}

const FileOps& SystemFileOps() {
    static const FileOps ops{SystemOpen,   SystemWrite,  SystemFsync,     SystemClose,
                             SystemRename, SystemUnlink, SystemFsetxattr, SystemFremovexattr};
    return ops;
}

void SetFileOps(const FileOps* ops) { gFileOps.store(ops); }

void FailNext(Operation /*operation*/, int count) { gNewFailures.fetch_add(count); }

void ClearFailures() { gNewFailures.store(0); }

int LiveObjects() { return gLiveObjects.load(); }

}  // namespace inifile
