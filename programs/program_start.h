// The start-up library of the programs: what runs before and after the program's
// own main. The programs' real main (startup_qt.cpp) is made of these pieces;
// tests run the same pieces in-process.
#pragma once

#include <functional>
#include <memory>

#include "qt_view.h"

namespace fwstart {

// While it lives, Qt's messages are held back, and a fatal one (no display, no
// usable window system) ends the process at once with exit code 255 (-1) and one
// line of ours on stderr. Construct it before the QApplication, end it after.
class NoDisplayGuard {
public:
    explicit NoDisplayGuard(const char* programName);
    ~NoDisplayGuard();
    NoDisplayGuard(const NoDisplayGuard&) = delete;
    NoDisplayGuard& operator=(const NoDisplayGuard&) = delete;
};

// While it lives, SIGTERM, SIGINT and SIGHUP (the terminal closed) are a
// confirmed quit: the program's loop ends (a popup open at that moment is
// closed), as after "yes" to the quit question. One that the program was started
// ignoring (nohup, a background job) stays ignored. The signal handler only
// writes to a pipe; the GUI thread does the rest. After Stop() further signals
// are ignored, so a worker still running is never cut off.
// GUI thread, after the QApplication exists.
class QuitOnSignals {
public:
    QuitOnSignals();
    ~QuitOnSignals();
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Attaches the engine with the view, hands it the program's callbacks and calls
// the program's main. When main has returned, every window goes away at once and
// the display is told so; `windowsGone` runs then (start-up stops taking signals
// there, tests look at the screen); only after it does this
// wait for a worker still running and detach the engine. Returns main's result,
// or -1 when the engine cannot be attached (main is then not called).
int RunProgram(std::shared_ptr<cvi::QtView> view, int argc, char* argv[],
               const std::function<void()>& windowsGone = {});

}  // namespace fwstart
