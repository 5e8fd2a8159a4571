// The one clock behind Delay, GetSystemDate, CVI_GetSystemTime and the simulated
// dongle: real in the programs, virtual in tests.
#pragma once

#include <memory>

namespace cvi {

struct CivilTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual CivilTime Now() = 0;           // local wall-clock time
    virtual double MonotonicSeconds() = 0;  // for intervals
    virtual void Sleep(double seconds) = 0;  // blocks the calling thread (real clock)
};

// The computer's local clock.
std::shared_ptr<Clock> MakeRealClock();

// A clock that only moves when told to or when a thread sleeps on it: Sleep
// advances the time at once, so a 300 s upgrade runs in milliseconds.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(CivilTime start = {2025, 5, 21, 9, 30, 0});
    ~VirtualClock() override;
    CivilTime Now() override;
    double MonotonicSeconds() override;
    void Sleep(double seconds) override;
    void Advance(double seconds);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The clock in use; the real one until SetClock is called.
void SetClock(std::shared_ptr<Clock> clock);
Clock& CurrentClock();

}  // namespace cvi
