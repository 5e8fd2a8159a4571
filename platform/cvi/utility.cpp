// Start-up, time and path calls of the engine.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "clock.h"
#include "cvi.h"
#include "engine.h"

int InitRunTimeEngine(void* /*hInstance*/, char* /*argv*/[], int /*reserved*/) {
    // The start-up code attaches the engine before the program runs.
    return cvi::IsAttached() ? 1 : 0;
}

namespace {

// The panel files this process holds an flock on. Every program of a folder must
// read its panel files, and both editions share some (a folder the user may enter
// but not list still lets them be opened), so two programs of one folder always
// meet on one of them. The system frees the locks when the process ends however
// it ends, so a program that died leaves nothing behind.
struct PanelFileHold {
    std::mutex mutex;
    std::map<std::string, int> held;  // guarded by mutex: path -> locked descriptor
};

PanelFileHold& TheHold() {
    static PanelFileHold hold;
    return hold;
}

std::atomic<int> gLockFailures{0};  // locks still to fail, chosen by tests

// 0 when locked (fd set), 1 when another process holds it, else -errno.
int LockPanelFile(const std::string& path, int* fd) {
    *fd = -1;
    for (int left = gLockFailures.load(); left > 0;) {
        if (gLockFailures.compare_exchange_weak(left, left - 1)) return -ENOLCK;
    }
    *fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (*fd < 0) return -errno;
    if (::flock(*fd, LOCK_EX | LOCK_NB) == 0) return 0;
    const int error = errno;
    ::close(*fd);
    *fd = -1;
    return error == EWOULDBLOCK ? 1 : -error;
}

}  // namespace

int CheckForDuplicateAppInstance(int /*activateOtherInstance*/, int* thereIsAnotherInstance) {
    if (thereIsAnotherInstance == nullptr) return UIEInvalidValueType;
    *thereIsAnotherInstance = 0;
    const std::vector<std::string> files = cvi::LoadedPanelFiles();
    // Nothing to meet another program on: the check cannot be made.
    if (files.empty()) return UIEPanelFileNotFound;

    PanelFileHold& hold = TheHold();
    std::lock_guard lock(hold.mutex);
    std::map<std::string, int> taken;
    int locked = 0;  // LockPanelFile's answer for the file the loop stopped at
    // In the order of the names, the same for every program of the folder, and
    // no further than the first file another holds: two programs started at once
    // then meet on the first file they share, and one of them goes on.
    for (const std::string& path : files) {
        if (auto held = hold.held.find(path); held != hold.held.end()) {
            taken.insert(hold.held.extract(held));  // this process holds it already
            continue;
        }
        int fd = -1;
        locked = LockPanelFile(path, &fd);
        if (locked != 0) break;
        taken.emplace(path, fd);
    }
    // Files of another folder (tests move the program) are let go; so is every
    // lock when the check failed or another program runs.
    for (const auto& [path, fd] : hold.held) ::close(fd);
    hold.held.clear();
    if (locked != 0) {
        for (const auto& [path, fd] : taken) ::close(fd);
        *thereIsAnotherInstance = locked == 1 ? 1 : 0;
        return locked == 1 ? 0 : locked;
    }
    hold.held = std::move(taken);
    return 0;
}

namespace cvi::instance {
void FailNext(Operation /*operation*/, int count) {
    gLockFailures.fetch_add(count > 0 ? count : 0);
}
void ClearFailures() { gLockFailures.store(0); }
}  // namespace cvi::instance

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
