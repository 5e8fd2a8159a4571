// HidDfu backed by a simulated dongle (see hiddfu_backend.h for its behaviour).
//
// The upgrade has no thread of its own: its state follows from the engine clock
// and is brought up to date at the start of every call, so it "goes on inside
// the library" between calls and runs on the virtual clock in tests.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "HidDfu.h"
#include "clock.h"
#include "hiddfu_backend.h"

namespace hiddfu::sim {
namespace {

// The only vendor, product, usage and usage page Connect accepts: a wrong vendor or product reads
// as no device, and a wrong usage or page reads as a failed open.
constexpr std::uint16_t kVendorId = 0x0A12;
constexpr std::uint16_t kProductId = 0x4007;
constexpr std::uint16_t kUsage = 1;
constexpr std::uint16_t kUsagePage = 0xFF00;
constexpr const char* kShippedFirmware = "1.6.3";
// Record drops the oldest call once this many are kept, so the record never grows past it.
constexpr std::size_t kCallRecordLimit = 100000;

// Finished and Failed are kept until the next connect or upgrade, so GetResult reports them again
// on every call.
enum class Phase { None, Running, Finished, Failed };

// The whole simulated device and library state: one static instance behind one mutex. Every call
// locks that mutex, which is what serialises the library's calls.
struct Dongle {
    Dongle();

    std::mutex mutex;
    // Everything below is guarded by `mutex`.
    bool plugged = true;
    FaultChoice fault;
    Timing timing;
    std::string firmware = kShippedFirmware;
    bool connected = false;
    // The latest upgrade on the current connection.
    Phase phase = Phase::None;
    // Monotonic engine-clock seconds at the upgrade's start. Progress is always recomputed from
    // this value rather than counted up as time passes.
    double startSeconds = 0;
    std::uintmax_t imageBytes = 0;
    std::string imageVersion;
    // The progress the last Advance computed. It changes only when Advance runs or when a
    // connection or an upgrade starts.
    int progress = 0;
    // Meaningful only in phase Failed, where EndUpgrade sets it along with failText and GetResult
    // returns both.
    int failCode = 0;
    std::string failText;

    std::string lastError;
    std::deque<Call> calls;
    std::function<void(std::string_view)> hook;
};

// Runs once, at the first call that reaches TheDongle, whether that is a library call or a backend
// call; Reset does not run it again.
Dongle::Dongle() {
    const char* setting = std::getenv("FW_SIM_DONGLE_FAULT");
    if (setting == nullptr || *setting == '\0') return;
    if (!ParseFault(setting, fault)) {
        std::fprintf(stderr,
                     "HidDfu: FW_SIM_DONGLE_FAULT=%s is no fault setting; the simulated dongle "
                     "runs without a fault\n",
                     setting);
        fault = {};
    }
}

Dongle& TheDongle() {
    static Dongle dongle;
    return dongle;
}

// Formats into a 256-byte stack buffer first, and makes a second pass into a string of the exact
// length only for longer texts. The va_list is started again for that pass because the first
// vsnprintf used it up. A negative vsnprintf result gives an empty string.
__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char small[256];
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < sizeof small) return small;
    std::string text(static_cast<std::size_t>(length), '\0');
    va_start(args, format);
    // size() + 1 lets vsnprintf write its terminator into the string's own terminating slot.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

// The engine clock's monotonic time, so on the virtual clock an upgrade moves only as the test
// advances time.
double Now() { return cvi::CurrentClock().MonotonicSeconds(); }

// Every library result goes through Fail or Succeed, which keeps the last error in step with it:
// the text on failure, empty on success.
int32_t Fail(Dongle& dongle, int32_t code, std::string text) {
    dongle.lastError = std::move(text);
    return code;
}

int32_t Succeed(Dongle& dongle) {
    dongle.lastError.clear();
    return HIDDFU_OK;
}

// The progress a flawless upgrade shows `elapsed` seconds after its start.
int NaturalProgress(const Dongle& dongle, double elapsed) {
    // With 60000 bytes at 30000 bytes per second the transfer takes 2 s. At 1 s, 30000 bytes are
    // sent, giving 30000 * 95 / 60000 = 47 %. From 2 s up to 10 s (8 s of reboot) it reads 95 %,
    // and after that 100 %.
    const double transferSeconds =
        static_cast<double>(dongle.imageBytes) / dongle.timing.bytesPerSecond;
    if (elapsed < transferSeconds) {
        const auto sent = static_cast<std::uintmax_t>(elapsed * dongle.timing.bytesPerSecond);
        // Integer division rounds down, so the transfer shows at most 94 % until it is over.
        // imageBytes is never 0 here because UpgradeBin refuses empty images.
        if (sent < dongle.imageBytes) return static_cast<int>(sent * 95 / dongle.imageBytes);
    }
    return elapsed < transferSeconds + dongle.timing.rebootSeconds ? 95 : 100;
}

// Progress stays where it was; from now on GetResult returns this code and text.
void EndUpgrade(Dongle& dongle, int code, std::string text) {
    dongle.phase = Phase::Failed;
    dongle.failCode = code;
    dongle.failText = std::move(text);
}

// Brings a running upgrade up to the engine clock's present.
void Advance(Dongle& dongle) {
    // Only a running upgrade moves. Callers run this first so that the phase they test is the
    // phase at the clock's present.
    if (dongle.phase != Phase::Running) return;
    const int natural = NaturalProgress(dongle, Now() - dongle.startSeconds);
    const int limit = dongle.fault.percent;
    switch (dongle.fault.fault) {
        case Fault::StallAt:
            // The phase stays Running even once natural progress reaches 100, so this fault never
            // installs the new firmware.
            dongle.progress = std::min(natural, limit);
            return;
        case Fault::FailAt:
            // With fail-at:40 and a natural 38 the upgrade goes on. At the first Advance that
            // finds 40 or more, progress shows exactly 40 and the upgrade fails, even if the clock
            // jumped well past 40 %. Limits of 95 and above fail during or after the reboot.
            if (natural < limit) {
                dongle.progress = natural;
                return;
            }
            dongle.progress = limit;
            EndUpgrade(dongle, HIDDFU_ERR_VERIFY,
                       limit < 95 ? Format("the dongle rejected the data at %d %%: checksum "
                                           "error in the received block",
                                           limit)
                                  : Format("the dongle rejected the new firmware at %d %%: "
                                           "image verification failed after the reboot",
                                           limit));
            return;
        default:
            dongle.progress = natural;
            if (natural == 100) {
                dongle.phase = Phase::Finished;
                // The image's version is installed only on reaching 100 %; a failed or stopped
                // upgrade leaves the old firmware in place.
                dongle.firmware = dongle.imageVersion;
            }
            return;
    }
}

// True once the stall is holding progress back: the clock's own progress has passed the limit, or
// has reached 100 when the limit is 100. With stall-at:50 and a natural 50 it is still false, so
// GetResult gives the ordinary under-way text.
bool Stalled(const Dongle& dongle) {
    if (dongle.fault.fault != Fault::StallAt) return false;
    const int natural = NaturalProgress(dongle, Now() - dongle.startSeconds);
    return natural > dongle.fault.percent || natural == 100;
}

// "V1.6.5_20250510.bin" gives "1.6.5": a 'V' and three dot-separated numbers at
// the start of the file part. Empty when the name carries no version.
std::string VersionOfImageName(std::string_view path) {
    // Both separators count, so a Windows-style path also yields its file part.
    const std::size_t slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Accepts an upper- or lower-case v, then three numbers of at least one digit each, joined by
    // single dots; anything after the third number is ignored. "v2.10.0_x.bin" gives "2.10.0",
    // while "V1.6.bin" gives nothing because "b" follows the second dot where the third number
    // should be.
    if (name.empty() || (name[0] != 'V' && name[0] != 'v')) return {};
    std::string version;
    std::size_t position = 1;
    for (int part = 0; part < 3; ++part) {
        if (part > 0) {
            if (position >= name.size() || name[position] != '.') return {};
            version += '.';
            ++position;
        }
        const std::size_t digitsStart = position;
        while (position < name.size() && name[position] >= '0' && name[position] <= '9') {
            version += name[position++];
        }
        if (position == digitsStart) return {};
    }
    return version;
}

void Record(Dongle& dongle, const char* name, std::string arguments, int result,
            std::string buffer = {}) {
    if (dongle.calls.size() == kCallRecordLimit) dongle.calls.pop_front();
    dongle.calls.push_back(
        {name, std::move(arguments), result, std::this_thread::get_id(), std::move(buffer)});
}

// The test's hook, run outside the lock so that it may block.
void EnterCall(std::string_view name) {
    Dongle& dongle = TheDongle();
    // The hook is copied under the lock and run after the lock is released. A blocking hook
    // therefore does not stop the test from calling Unplug or SetFault meanwhile, and a hook set
    // during a call applies from the next call on.
    std::function<void(std::string_view)> hook;
    {
        std::lock_guard lock(dongle.mutex);
        hook = dongle.hook;
    }
    if (hook) hook(name);
}

// One library call: the test's hook first, then `operation` under the dongle's
// lock, recorded with `arguments` (and the caller's `buffer`) as the caller passed them.
template <typename Operation>
int32_t LibraryCall(const char* name, std::string arguments, Operation operation,
                    std::string buffer = {}) {
    // The caller builds the arguments before this runs, so outputs the operation writes do not
    // show in the record. The result is recorded under the same lock, so the record's order is the
    // order in which the calls took effect.
    EnterCall(name);
    Dongle& dongle = TheDongle();
    std::lock_guard lock(dongle.mutex);
    const int32_t result = operation(dongle);
    Record(dongle, name, std::move(arguments), result, std::move(buffer));
    return result;
}

// ---- the calls, with the dongle's lock held ------------------------------------

int32_t Disconnect(Dongle& dongle) {
    // Advance first, so an upgrade that has already reached 100 % counts as Finished for
    // ClosingDisconnectFails instead of being aborted below.
    Advance(dongle);
    // Checked before the connection, so under this fault even a disconnect with nothing connected
    // fails, and an existing connection stays open.
    if (dongle.fault.fault == Fault::DisconnectFails) {
        return Fail(dongle, HIDDFU_ERR_IO,
                    "the dongle did not answer the request to release its HID interface");
    }
    if (!dongle.connected) return Succeed(dongle);
    // Applies only after a finished upgrade. Before that, or with no upgrade at all, this fault
    // leaves disconnects alone.
    if (dongle.fault.fault == Fault::ClosingDisconnectFails && dongle.phase == Phase::Finished) {
        // The handle is gone with the reboot; the library lets go of it anyway.
        dongle.connected = false;
        return Fail(dongle, HIDDFU_ERR_IO,
                    "the dongle did not acknowledge the disconnect after its reboot");
    }
    // GetResult reports this abort even after the connection is gone, because it does not look at
    // the connection.
    if (dongle.phase == Phase::Running) {
        EndUpgrade(dongle, HIDDFU_ERR_ABORTED, "the connection was closed during the upgrade");
    }
    dongle.connected = false;
    return Succeed(dongle);
}

int32_t Connect(Dongle& dongle, std::uint16_t vendorId, std::uint16_t productId,
                std::uint16_t usage, std::uint16_t usagePage, int32_t* deviceCount) {
    // Zeroed first, so every failure before the device is found leaves 0.
    if (deviceCount != nullptr) *deviceCount = 0;
    // A second connect fails even when aimed at the same dongle, and leaves the connection and its
    // upgrade untouched.
    if (dongle.connected) {
        return Fail(dongle, HIDDFU_ERR_BUSY,
                    "a dongle is already connected; call hidDfuDisconnect first");
    }
    const bool present = dongle.plugged && dongle.fault.fault != Fault::NoDevice;
    if (!present || vendorId != kVendorId || productId != kProductId) {
        return Fail(
            dongle, HIDDFU_ERR_NO_DEVICE,
            Format("no device with vendor 0x%04X product 0x%04X found", vendorId, productId));
    }
    // From here on the count is 1: the dongle was found, even if opening it fails below.
    if (deviceCount != nullptr) *deviceCount = 1;
    if (usage != kUsage || usagePage != kUsagePage) {
        return Fail(dongle, HIDDFU_ERR_OPEN,
                    Format("device 0x%04X:0x%04X has no HID interface with usage %u on usage "
                           "page 0x%04X",
                           vendorId, productId, usage, usagePage));
    }
    if (dongle.fault.fault == Fault::ConnectFails) {
        return Fail(dongle, HIDDFU_ERR_OPEN,
                    Format("device 0x%04X:0x%04X found but its HID interface could not be "
                           "opened (in use by another program?)",
                           vendorId, productId));
    }
    dongle.connected = true;
    // A new connection forgets the previous upgrade, so GetResult gives HIDDFU_ERR_NO_UPGRADE
    // until another upgrade starts. Firmware installed by a finished upgrade stays.
    dongle.phase = Phase::None;
    dongle.progress = 0;
    return Succeed(dongle);
}

int32_t UpgradeBin(Dongle& dongle, const char* imagePath) {
    if (imagePath == nullptr || *imagePath == '\0') {
        return Fail(dongle, HIDDFU_ERR_ARGUMENT, "no firmware image path given");
    }
    if (!dongle.connected) {
        return Fail(dongle, HIDDFU_ERR_NOT_CONNECTED, "not connected: call hidDfuConnect first");
    }
    // Advance before the busy check, so an upgrade that has reached 100 % or has failed lets a new
    // one start.
    Advance(dongle);
    if (dongle.phase == Phase::Running) {
        return Fail(dongle, HIDDFU_ERR_BUSY,
                    Format("an upgrade is already under way (%d %%)", dongle.progress));
    }

    std::error_code error;
    const std::filesystem::path path(imagePath);
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    std::string reason;
    // Tested before `error`, so a missing file is reported as "no such file" rather than in the
    // system's words.
    if (status.type() == std::filesystem::file_type::not_found) {
        reason = "no such file";
    } else if (error) {
        reason = error.message();
    } else if (!std::filesystem::is_regular_file(status)) {
        reason = "not a file";
    } else if (std::FILE* file = std::fopen(imagePath, "rb"); file != nullptr) {
        std::fclose(file);
    } else {
        reason = std::generic_category().message(errno);
    }
    if (!reason.empty()) {
        return Fail(dongle, HIDDFU_ERR_IMAGE,
                    Format("cannot open firmware image '%s': %s", imagePath, reason.c_str()));
    }
    // The size is read after the checks above, and reading it can still fail on its own.
    const std::uintmax_t bytes = std::filesystem::file_size(path, error);
    if (error) {
        return Fail(
            dongle, HIDDFU_ERR_IMAGE,
            Format("cannot open firmware image '%s': %s", imagePath, error.message().c_str()));
    }
    if (bytes == 0) {
        return Fail(dongle, HIDDFU_ERR_IMAGE, Format("firmware image '%s' is empty", imagePath));
    }
    std::string version = VersionOfImageName(imagePath);
    if (version.empty()) {
        return Fail(dongle, HIDDFU_ERR_IMAGE,
                    Format("firmware image name '%s' carries no version (V<major>.<minor>."
                           "<patch>_...)",
                           imagePath));
    }
    // The refusal comes only after the image has passed every check, so a bad image still gives
    // HIDDFU_ERR_IMAGE under this fault.
    if (dongle.fault.fault == Fault::StartRefused) {
        return Fail(dongle, HIDDFU_ERR_REFUSED,
                    "the dongle refused the upgrade request: bootloader locked");
    }

    // The previous upgrade's state is overwritten here. Its failCode and failText keep their old
    // values but are read only in phase Failed.
    dongle.phase = Phase::Running;
    dongle.startSeconds = Now();
    dongle.imageBytes = bytes;
    dongle.imageVersion = std::move(version);
    dongle.progress = 0;
    // The call still succeeds; the abort shows only through hidDfuGetResult.
    if (dongle.fault.fault == Fault::NotUnderWay) {
        EndUpgrade(dongle, HIDDFU_ERR_ABORTED,
                   "the dongle did not enter upgrade mode; the upgrade was abandoned");
    }
    return Succeed(dongle);
}

int32_t GetResult(Dongle& dongle) {
    Advance(dongle);
    switch (dongle.phase) {
        case Phase::None:
            return Fail(dongle, HIDDFU_ERR_NO_UPGRADE, "no upgrade was started on this connection");
        case Phase::Running:
            // HIDDFU_UPGRADE_IN_PROGRESS also goes through Fail, so the last error holds the
            // upgrade's state even while it is under way.
            return Fail(dongle, HIDDFU_UPGRADE_IN_PROGRESS,
                        Stalled(dongle)
                            ? Format("upgrade stalled at %d %%: the dongle stopped answering",
                                     dongle.progress)
                            : Format("upgrade under way (%d %%)", dongle.progress));
        case Phase::Finished:
            return Succeed(dongle);
        case Phase::Failed:
            return Fail(dongle, dongle.failCode, dongle.failText);
    }
    return Succeed(dongle);
}

int32_t GetFirmwareVersions(Dongle& dongle, char* buffer, std::uint16_t* length,
                            std::uint8_t which) {
    // Argument checks come before the connection check, so a null buffer gives HIDDFU_ERR_ARGUMENT
    // even when nothing is connected.
    if (buffer == nullptr || length == nullptr) {
        return Fail(dongle, HIDDFU_ERR_ARGUMENT, "no version buffer given");
    }
    if (which != 0) {
        return Fail(dongle, HIDDFU_ERR_ARGUMENT,
                    Format("unknown firmware selector %u (0: application)", which));
    }
    if (!dongle.connected) {
        return Fail(dongle, HIDDFU_ERR_NOT_CONNECTED, "not connected: call hidDfuConnect first");
    }
    Advance(dongle);
    if (dongle.phase == Phase::Running) {
        return Fail(dongle, HIDDFU_ERR_BUSY,
                    Format("an upgrade is under way (%d %%); the version can be read once it "
                           "has finished",
                           dongle.progress));
    }
    if (dongle.fault.fault == Fault::VersionReadFails) {
        return Fail(dongle, HIDDFU_ERR_TIMEOUT, "no answer to the version request within 1000 ms");
    }
    // The buffer must also hold the terminator: "1.6.3" needs 6 bytes, so a length of 5 gives
    // HIDDFU_ERR_BUFFER. On success *length becomes 5, the text's length without the terminator.
    if (dongle.firmware.size() + 1 > *length) {
        return Fail(dongle, HIDDFU_ERR_BUFFER,
                    Format("version buffer of %u bytes too small for %zu", *length,
                           dongle.firmware.size() + 1));
    }
    std::memcpy(buffer, dongle.firmware.c_str(), dongle.firmware.size() + 1);
    *length = static_cast<std::uint16_t>(dongle.firmware.size());
    return Succeed(dongle);
}

// The time-out appears only in the call record. A stop takes effect at once and succeeds whether
// or not an upgrade was running.
int32_t Stop(Dongle& dongle) {
    Advance(dongle);
    if (dongle.phase == Phase::Running) {
        EndUpgrade(dongle, HIDDFU_ERR_ABORTED, "the upgrade was stopped by the host");
    }
    return Succeed(dongle);
}

}  // namespace

// ---- backend calls ----------------------------------------------------------------

void Reset() {
    // Upgrade fields other than phase and progress keep their values; with phase None nothing
    // reads them.
    Dongle& dongle = TheDongle();
    std::lock_guard lock(dongle.mutex);
    dongle.plugged = true;
    dongle.fault = {};
    dongle.timing = {};
    dongle.firmware = kShippedFirmware;
    dongle.connected = false;
    dongle.phase = Phase::None;
    dongle.progress = 0;
    dongle.lastError.clear();
    dongle.calls.clear();
    dongle.hook = nullptr;
}

void SetFault(FaultChoice choice) {
    // Out-of-range percents are clamped, so 150 acts as 100 and -5 as 0; ParseFault never yields a
    // value above 100.
    choice.percent = std::clamp(choice.percent, 0, 100);
    Dongle& dongle = TheDongle();
    std::lock_guard lock(dongle.mutex);
    Advance(dongle);  // what has happened so far happened under the old fault
    dongle.fault = choice;
}

FaultChoice CurrentFault() {
    Dongle& dongle = TheDongle();
    std::lock_guard lock(dongle.mutex);
    return dongle.fault;
}

bool ParseFault(std::string_view setting, FaultChoice& choice) {
    static constexpr struct {
        std::string_view name;
        Fault fault;
    } kPlain[] = {
        {"none", Fault::None},
        {"no-device", Fault::NoDevice},
        {"disconnect-fails", Fault::DisconnectFails},
        {"connect-fails", Fault::ConnectFails},
        {"start-refused", Fault::StartRefused},
        {"not-under-way", Fault::NotUnderWay},
        {"version-read-fails", Fault::VersionReadFails},
        {"closing-disconnect-fails", Fault::ClosingDisconnectFails},
    };
    static constexpr struct {
        std::string_view prefix;
        Fault fault;
    } kWithPercent[] = {{"stall-at:", Fault::StallAt}, {"fail-at:", Fault::FailAt}};

    for (const auto& entry : kPlain) {
        if (setting == entry.name) {
            choice = {entry.fault, 0};
            return true;
        }
    }
    for (const auto& entry : kWithPercent) {
        // At most three digits are taken, so "fail-at:0100" is rejected even though its value is
        // 100, and "stall-at:" with no number is rejected too.
        if (!setting.starts_with(entry.prefix)) continue;
        const std::string_view number = setting.substr(entry.prefix.size());
        if (number.empty() || number.size() > 3) return false;
        int percent = 0;
        for (char digit : number) {
            if (digit < '0' || digit > '9') return false;
            percent = percent * 10 + (digit - '0');
        }
        if (percent > 100) return false;
        choice = {entry.fault, percent};
        return true;
    }
    // When the result is false, `choice` is left as it was.
    return false;
}

void SetTiming(Timing timing) {
    // A dongle that takes no data would never finish; keep the rate positive.
    if (!(timing.bytesPerSecond > 0)) timing.bytesPerSecond = Timing{}.bytesPerSecond;
    // A negative reboot time becomes 0, so the dongle comes back at once. The negated comparisons
    // also replace a NaN rate or reboot time.
    if (!(timing.rebootSeconds >= 0)) timing.rebootSeconds = 0;
    Dongle& dongle = TheDongle();
    std::lock_guard lock(dongle.mutex);
    // Advance first, so progress up to now is counted under the old timing. After that the new
    // rate applies from the upgrade's start, which can make the next reading jump forward or back.
    Advance(dongle);
    dongle.timing = timing;
}

void Plug() {
    Dongle& dongle = TheDongle();
    std::lock_guard lock(dongle.mutex);
    // Plugging the dongle in does not reconnect it; hidDfuConnect is still needed.
    dongle.plugged = true;
}

void Unplug() {
    Dongle& dongle = TheDongle();
    std::lock_guard lock(dongle.mutex);
    // Advance first, so an upgrade that has already finished stays Finished with its new firmware
    // instead of being aborted.
    Advance(dongle);
    dongle.plugged = false;
    if (dongle.phase == Phase::Running) {
        EndUpgrade(dongle, HIDDFU_ERR_ABORTED,
                   Format("the dongle was removed during the upgrade (at %d %%)", dongle.progress));
    }
    dongle.connected = false;
}

bool Connected() {
    Dongle& dongle = TheDongle();
    std::lock_guard lock(dongle.mutex);
    return dongle.connected;
}

std::string FirmwareVersion() {
    Dongle& dongle = TheDongle();
    std::lock_guard lock(dongle.mutex);
    // Advance lets a test see the new version as soon as the clock has passed 100 %, without any
    // library call.
    Advance(dongle);
    return dongle.firmware;
}

void SetFirmwareVersion(std::string version) {
    Dongle& dongle = TheDongle();
    std::lock_guard lock(dongle.mutex);
    Advance(dongle);
    dongle.firmware = std::move(version);
}

std::vector<Call> Calls() {
    Dongle& dongle = TheDongle();
    std::lock_guard lock(dongle.mutex);
    // Returns a copy, so the test can go through it while calls continue.
    return {dongle.calls.begin(), dongle.calls.end()};
}

void ClearCalls() {
    Dongle& dongle = TheDongle();
    std::lock_guard lock(dongle.mutex);
    dongle.calls.clear();
}

void SetCallHook(std::function<void(std::string_view name)> hook) {
    Dongle& dongle = TheDongle();
    std::lock_guard lock(dongle.mutex);
    dongle.hook = std::move(hook);
}

}  // namespace hiddfu::sim

// ---- the library's calls ------------------------------------------------------------

using hiddfu::sim::TheDongle;

extern "C" {

int32_t hidDfuDisconnect(void) {
    return hiddfu::sim::LibraryCall("hidDfuDisconnect", "", hiddfu::sim::Disconnect);
}

int32_t hidDfuConnect(uint16_t vendorId, uint16_t productId, uint16_t usage, uint16_t usagePage,
                      int32_t* deviceCount) {
    return hiddfu::sim::LibraryCall(
        "hidDfuConnect",
        hiddfu::sim::Format("0x%04X, 0x%04X, %u, 0x%04X", vendorId, productId, usage, usagePage),
        [&](hiddfu::sim::Dongle& dongle) {
            return hiddfu::sim::Connect(dongle, vendorId, productId, usage, usagePage, deviceCount);
        });
}

int32_t hidDfuUpgradeBin(const char* imagePath) {
    // A std::string cannot be built from a null pointer, so "(null)" is recorded instead;
    // UpgradeBin then reports HIDDFU_ERR_ARGUMENT.
    return hiddfu::sim::LibraryCall(
        "hidDfuUpgradeBin", imagePath == nullptr ? "(null)" : imagePath,
        [&](hiddfu::sim::Dongle& dongle) { return hiddfu::sim::UpgradeBin(dongle, imagePath); });
}

int32_t hidDfuGetResult(void) {
    return hiddfu::sim::LibraryCall("hidDfuGetResult", "", hiddfu::sim::GetResult);
}

int32_t hidDfuGetProgress(void) {
    // The reading itself is the result, and so is what the record holds. It goes through neither
    // Fail nor Succeed, so the last error is left as it was.
    return hiddfu::sim::LibraryCall("hidDfuGetProgress", "", [](hiddfu::sim::Dongle& dongle) {
        hiddfu::sim::Advance(dongle);
        return dongle.progress;
    });
}

int32_t hidDfuGetFirmwareVersions(char* buffer, uint16_t* length, uint8_t which) {
    // The length is also an output: it is shown as the caller passed it, and the
    // buffer is kept as it came, before the version is written into it.
    return hiddfu::sim::LibraryCall(
        "hidDfuGetFirmwareVersions",
        hiddfu::sim::Format("%s, %u",
                            length == nullptr ? "(null)" : std::to_string(*length).c_str(), which),
        [&](hiddfu::sim::Dongle& dongle) {
            return hiddfu::sim::GetFirmwareVersions(dongle, buffer, length, which);
        },
        buffer != nullptr && length != nullptr ? std::string(buffer, *length) : std::string());
}

int32_t hidDfuStop(int32_t timeoutMs) {
    return hiddfu::sim::LibraryCall("hidDfuStop", std::to_string(timeoutMs), hiddfu::sim::Stop);
}

const char* hidDfuGetLastError(void) {
    // Not routed through LibraryCall because it returns a pointer, but it still runs the hook and
    // is recorded with result 0.
    hiddfu::sim::EnterCall("hidDfuGetLastError");
    // Each thread reads its own copy, so another thread's call cannot change
    // the text under the caller.
    thread_local std::string copy;
    auto& dongle = TheDongle();
    std::lock_guard lock(dongle.mutex);
    copy = dongle.lastError;
    hiddfu::sim::Record(dongle, "hidDfuGetLastError", "", 0);
    return copy.c_str();
}

}  // extern "C"
