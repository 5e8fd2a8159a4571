// The engine's file operations: numbered handles over POSIX descriptors.
//
// Every call may come from any thread. The handle table has one lock; each open
// file has its own, so a write on one file never waits for another file, and a
// close cannot free a descriptor that a write on another thread still uses.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <map>
#include <memory>
#include <mutex>

#include "cvi.h"
#include "files_backend.h"

namespace {

struct OpenFile {
    std::mutex mutex;
    int descriptor = -1;  // guarded by mutex; -1 once closed
};

struct FileTable {
    std::mutex mutex;
    std::map<int, std::shared_ptr<OpenFile>> files;  // guarded by mutex
    int nextHandle = 1;                              // guarded by mutex
    int pendingFailures[3] = {};                     // guarded by mutex, per Operation
};

FileTable& Table() {
    static FileTable table;
    return table;
}

bool TakeFailure(cvi::files::Operation operation) {
    FileTable& table = Table();
    std::lock_guard lock(table.mutex);
    int& pending = table.pendingFailures[static_cast<int>(operation)];
    if (pending == 0) return false;
    --pending;
    return true;
}

std::shared_ptr<OpenFile> Find(int handle) {
    FileTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto found = table.files.find(handle);
    return found == table.files.end() ? nullptr : found->second;
}

// Open flags for the engine's mode and action; false for values it does not know.
bool OpenFlags(int readWriteMode, int action, int& flags) {
    switch (readWriteMode) {
        case VAL_READ_WRITE:
            flags = O_RDWR;
            break;
        case VAL_READ_ONLY:
            flags = O_RDONLY;
            break;
        case VAL_WRITE_ONLY:
            flags = O_WRONLY;
            break;
        default:
            return false;
    }
    int actionFlags = 0;
    switch (action) {
        case VAL_TRUNCATE:
            actionFlags = O_TRUNC;
            break;
        case VAL_APPEND:
            actionFlags = O_APPEND;
            break;
        case VAL_OPEN_AS_IS:
            actionFlags = 0;
            break;
        default:
            return false;
    }
    // Reading alone never creates or changes a file.
    if (readWriteMode != VAL_READ_ONLY) flags |= O_CREAT | actionFlags;
    flags |= O_CLOEXEC;
    return true;
}

}  // namespace

int CVI_OpenFile(const char* path, int readWriteMode, int action, int fileType) {
    int flags = 0;
    if (path == nullptr || path[0] == '\0' || !OpenFlags(readWriteMode, action, flags)) return -1;
    // Text and binary files are the same bytes here: no line-end translation.
    if (fileType != VAL_BINARY && fileType != VAL_ASCII) return -1;
    if (TakeFailure(cvi::files::Operation::Open)) return -1;

    int descriptor;
    do {
        descriptor = ::open(path, flags, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return -1;
    // A folder opens for reading on POSIX; the engine's files are never folders.
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
        ::close(descriptor);
        return -1;
    }

    auto file = std::make_shared<OpenFile>();
    file->descriptor = descriptor;
    FileTable& table = Table();
    std::lock_guard lock(table.mutex);
    // Handles count up and wrap; one still in use is skipped.
    while (table.files.count(table.nextHandle) != 0) {
        table.nextHandle = table.nextHandle == INT_MAX ? 1 : table.nextHandle + 1;
    }
    int handle = table.nextHandle;
    table.nextHandle = handle == INT_MAX ? 1 : handle + 1;
    table.files.emplace(handle, std::move(file));
    return handle;
}

int CVI_WriteFile(int fileHandle, const char* buffer, std::size_t count) {
    // The result is the count written, so more than an int holds cannot be told.
    if ((buffer == nullptr && count != 0) || count > static_cast<std::size_t>(INT_MAX)) return -1;
    std::shared_ptr<OpenFile> file = Find(fileHandle);
    if (!file) return -1;
    if (TakeFailure(cvi::files::Operation::Write)) return -1;

    std::lock_guard lock(file->mutex);
    if (file->descriptor < 0) return -1;  // closed by another thread meanwhile
    std::size_t done = 0;
    while (done < count) {
        ssize_t written = ::write(file->descriptor, buffer + done, count - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (written == 0) return -1;  // no progress: a full device may answer so
        done += static_cast<std::size_t>(written);
    }
    return static_cast<int>(done);
}

int CVI_CloseFile(int fileHandle) {
    std::shared_ptr<OpenFile> file;
    {
        FileTable& table = Table();
        std::lock_guard lock(table.mutex);
        auto found = table.files.find(fileHandle);
        if (found == table.files.end()) return -1;
        file = std::move(found->second);
        table.files.erase(found);
    }
    bool injected = TakeFailure(cvi::files::Operation::Close);

    std::lock_guard lock(file->mutex);
    int result = ::close(file->descriptor);
    file->descriptor = -1;
    // On Linux the descriptor is released even when close reports EINTR.
    if (result != 0 && errno != EINTR) return -1;
    return injected ? -1 : 0;
}

namespace cvi::files {

void FailNext(Operation operation, int count) {
    FileTable& table = Table();
    std::lock_guard lock(table.mutex);
    table.pendingFailures[static_cast<int>(operation)] += count > 0 ? count : 0;
}

void ClearFailures() {
    FileTable& table = Table();
    std::lock_guard lock(table.mutex);
    for (int& pending : table.pendingFailures) pending = 0;
}

std::size_t OpenHandleCount() {
    FileTable& table = Table();
    std::lock_guard lock(table.mutex);
    return table.files.size();
}

}  // namespace cvi::files
