/*
 * Supplies the one clock the engine reads. RealClock takes the system's local time and steady
 * clock, while VirtualClock keeps a UTC start plus a count of microseconds that only Advance and
 * Sleep raise. SetClock installs a clock under a mutex and publishes its raw pointer in an atomic.
 * CurrentClock reads that pointer without locking, and locks only to create the real clock on
 * first use.
 */
#include "clock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include <thread>

namespace cvi {

namespace {

class RealClock : public Clock {
public:
    CivilTime Now() override {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        // std::tm counts years from 1900 and months from 0, hence the offsets here and in the
        // virtual clock.
        localtime_r(&now, &local);
        return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour,        local.tm_min,     local.tm_sec};
    }
    double MonotonicSeconds() override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    void Sleep(double seconds) override {
        if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
};

std::mutex gClockMutex;
std::shared_ptr<Clock> gClock;  // guarded by gClockMutex
std::atomic<Clock*> gCurrent{nullptr};

}  // namespace

std::shared_ptr<Clock> MakeRealClock() { return std::make_shared<RealClock>(); }

struct VirtualClock::State {
    std::time_t start = 0;  // seconds since the epoch, read as UTC
    std::atomic<std::int64_t> elapsedMicros{0};
};

VirtualClock::VirtualClock(CivilTime start) : state_(std::make_unique<State>()) {
    std::tm civil{};
    civil.tm_year = start.year - 1900;
    civil.tm_mon = start.month - 1;
    civil.tm_mday = start.day;
    civil.tm_hour = start.hour;
    civil.tm_min = start.minute;
    civil.tm_sec = start.second;
    // timegm reads the fields as UTC and Now converts back with gmtime_r, so no time zone or
    // daylight shift enters: a start of 09:30:00 with 90 s elapsed reads 09:31:30.
    state_->start = timegm(&civil);
}

VirtualClock::~VirtualClock() = default;

CivilTime VirtualClock::Now() {
    // Whole seconds only: 1,999,999 µs elapsed still reads as 1 s.
    std::time_t now = state_->start + state_->elapsedMicros.load() / 1000000;
    std::tm civil{};
    gmtime_r(&now, &civil);
    return {civil.tm_year + 1900, civil.tm_mon + 1, civil.tm_mday,
            civil.tm_hour,        civil.tm_min,     civil.tm_sec};
}

double VirtualClock::MonotonicSeconds() { return state_->elapsedMicros.load() / 1e6; }

void VirtualClock::Sleep(double seconds) {
    Advance(seconds);
    // Let other threads see the new time before the sleeper goes on.
    std::this_thread::yield();
}

void VirtualClock::Advance(double seconds) {
    // Rounded to whole microseconds, so 0.5 s adds 500000; zero or negative amounts are ignored,
    // so the time never runs back.
    if (seconds > 0) state_->elapsedMicros += static_cast<std::int64_t>(std::llround(seconds * 1e6));
}

void SetClock(std::shared_ptr<Clock> clock) {
    std::lock_guard lock(gClockMutex);
    gClock = std::move(clock);
    gCurrent.store(gClock.get());
}

Clock& CurrentClock() {
    Clock* clock = gCurrent.load();
    if (clock != nullptr) return *clock;
    std::lock_guard lock(gClockMutex);
    // Checked again under the lock, since another thread may have installed a clock after the
    // atomic was read.
    if (!gClock) {
        gClock = MakeRealClock();
        gCurrent.store(gClock.get());
    }
    return *gClock;
}

}  // namespace cvi
