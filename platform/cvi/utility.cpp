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

// What this process holds an flock on: its program folder and the panel files it
// loaded. The folder is the same however its files were replaced since (an
// install or a sync renames new files in), so two programs of one folder meet
// there. A user who may enter the folder but not list it cannot open it; every
// program of a folder must read its panel files, though, and both editions share
// some, so such programs meet on those. The system frees the locks when the
// process ends however it ends, so a program that died leaves nothing behind.
struct ProgramHold {
    std::mutex mutex;
    std::map<std::string, int> held;  // guarded by mutex: path -> locked descriptor
};

ProgramHold& TheHold() {
    static ProgramHold hold;
    return hold;
}

std::atomic<int> gLockFailures{0};  // locks still to fail, chosen by tests

enum class Locked { Taken, ByAnother, CannotOpen, Failed };

// Opens `path` (a folder when `folder`) and takes an flock on it without waiting.
Locked Lock(const std::string& path, bool folder, int* fd, int* error) {
    *fd = -1;
    *error = 0;
    for (int left = gLockFailures.load(); left > 0;) {
        if (gLockFailures.compare_exchange_weak(left, left - 1)) {
            *error = ENOLCK;
            return Locked::Failed;
        }
    }
    const int flags =
        folder ? O_RDONLY | O_DIRECTORY | O_CLOEXEC : O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    *fd = ::open(path.c_str(), flags);
    if (*fd < 0) {
        *error = errno;
        return Locked::CannotOpen;
    }
    if (::flock(*fd, LOCK_EX | LOCK_NB) == 0) return Locked::Taken;
    *error = errno;
    ::close(*fd);
    *fd = -1;
    return *error == EWOULDBLOCK ? Locked::ByAnother : Locked::Failed;
}

std::string FolderOf(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

}  // namespace

int CheckForDuplicateAppInstance(int /*activateOtherInstance*/, int* thereIsAnotherInstance) {
    if (thereIsAnotherInstance == nullptr) return UIEInvalidValueType;
    *thereIsAnotherInstance = 0;
    const std::vector<std::string> files = cvi::LoadedPanelFiles();
    // Nothing to meet another program on: the check cannot be made.
    if (files.empty()) return UIEPanelFileNotFound;
    // In the order of the names, the same for every program of the folder.
    std::map<std::string, bool> targets;  // path -> is a folder
    for (const std::string& file : files) {
        targets.emplace(file, false);
        targets.emplace(FolderOf(file), true);
    }

    ProgramHold& hold = TheHold();
    std::lock_guard lock(hold.mutex);
    std::map<std::string, int> taken;
    Locked stopped = Locked::Taken;  // the answer for the target the loop stopped at
    int error = 0;
    // No further than the first target another holds: two programs started at
    // once then meet on the first one they share, and one of them goes on.
    for (const auto& [path, folder] : targets) {
        if (auto held = hold.held.find(path); held != hold.held.end()) {
            taken.insert(hold.held.extract(held));  // this process holds it already
            continue;
        }
        int fd = -1;
        const Locked locked = Lock(path, folder, &fd, &error);
        if (locked == Locked::Taken) {
            taken.emplace(path, fd);
            continue;
        }
        // A user who may enter the folder but not list it meets others on its files.
        if (locked == Locked::CannotOpen && folder && (error == EACCES || error == EPERM)) {
            continue;
        }
        stopped = locked;
        break;
    }
    // Files of another folder (tests move the program) are let go; so is every
    // lock when the check failed or another program runs.
    for (const auto& [path, fd] : hold.held) ::close(fd);
    hold.held.clear();
    if (stopped != Locked::Taken) {
        for (const auto& [path, fd] : taken) ::close(fd);
        if (stopped == Locked::ByAnother) {
            *thereIsAnotherInstance = 1;
            return 0;
        }
        return -error;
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
