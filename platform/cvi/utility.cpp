// Start-up, time and path calls of the engine.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "clock.h"
#include "cvi.h"
#include "engine.h"

int InitRunTimeEngine(void* /*hInstance*/, char* /*argv*/[], int /*reserved*/) {
    // The start-up code attaches the engine before the program runs.
    return cvi::IsAttached() ? 1 : 0;
}

namespace {

// The program folder this process holds: an flock on the folder itself, which is
// never deleted and which the system frees when the process ends however it ends,
// so a program that died leaves nothing behind.
struct FolderHold {
    std::mutex mutex;
    std::string folder;  // guarded by mutex
    int fd = -1;         // guarded by mutex
};

FolderHold& TheFolderHold() {
    static FolderHold hold;
    return hold;
}

}  // namespace

int CheckForDuplicateAppInstance(int /*activateOtherInstance*/, int* thereIsAnotherInstance) {
    if (thereIsAnotherInstance == nullptr) return UIEInvalidValueType;
    *thereIsAnotherInstance = 0;
    char folder[PATH_MAX];
    if (GetProjectDirSized(folder, sizeof folder) < 0) return UIEInvalidValueType;

    FolderHold& hold = TheFolderHold();
    std::lock_guard lock(hold.mutex);
    if (hold.fd >= 0 && hold.folder == folder) return 0;  // this process holds it already
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -errno;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            *thereIsAnotherInstance = 1;
            return 0;
        }
        return -error;
    }
    // Another folder (tests move the program): the earlier one is let go.
    if (hold.fd >= 0) ::close(hold.fd);
    hold.fd = fd;
    hold.folder = folder;
    return 0;
}

void Delay(double seconds) { cvi::CurrentClock().Sleep(seconds); }

int GetSystemDate(int* month, int* day, int* year) {
    const cvi::CivilTime now = cvi::CurrentClock().Now();
    if (month != nullptr) *month = now.month;
    if (day != nullptr) *day = now.day;
    if (year != nullptr) *year = now.year;
    return 0;
}

int CVI_GetSystemTime(int* hours, int* minutes, int* seconds) {
    const cvi::CivilTime now = cvi::CurrentClock().Now();
    if (hours != nullptr) *hours = now.hour;
    if (minutes != nullptr) *minutes = now.minute;
    if (seconds != nullptr) *seconds = now.second;
    return 0;
}

namespace {

// Copies `part` into a buffer of `size` bytes; false when it does not fit.
bool CopyPart(std::string_view part, char* buffer, std::size_t size) {
    if (buffer == nullptr) return true;  // the caller does not want this part
    if (size == 0) return false;
    if (part.size() + 1 > size) {
        buffer[0] = '\0';
        return false;
    }
    if (!part.empty()) std::memcpy(buffer, part.data(), part.size());
    buffer[part.size()] = '\0';
    return true;
}

}  // namespace

// Paths here have no drive: the drive is empty, the folder ends with '/'.
int SplitPathSized(const char* path, char* drive, std::size_t driveSize, char* folder,
                   std::size_t folderSize, char* file, std::size_t fileSize) {
    if (path == nullptr) return UIEInvalidValueType;
    const std::string_view whole(path);
    const std::size_t slash = whole.rfind('/');
    const std::string_view folderPart =
        slash == std::string_view::npos ? std::string_view() : whole.substr(0, slash + 1);
    const std::string_view filePart =
        slash == std::string_view::npos ? whole : whole.substr(slash + 1);
    const bool ok = CopyPart("", drive, driveSize) & CopyPart(folderPart, folder, folderSize) &
                    CopyPart(filePart, file, fileSize);
    return ok ? 0 : UIEInvalidValueType;
}
