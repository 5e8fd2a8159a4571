#include "program_start.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Callbacks.h"
#include "engine.h"

namespace fwstart {

// ---- no display -------------------------------------------------------------------

namespace {

QtMessageHandler gEarlierHandler = nullptr;
std::string gProgramName;

void StartMessages(QtMsgType type, const QMessageLogContext& /*context*/,
                   const QString& /*message*/) {
    // Qt's own lines while it looks for a window system are not the operator's business.
    if (type != QtFatalMsg) return;
    std::fprintf(stderr,
                 "%s: cannot start: no display could be opened for the windows (is DISPLAY "
                 "set?)\n",
                 gProgramName.c_str());
    std::fflush(stderr);
    std::_Exit(255);  // -1: the engine cannot be attached
}

}  // namespace

NoDisplayGuard::NoDisplayGuard(const char* programName) {
    const std::string name = programName == nullptr ? "" : programName;
    const std::size_t slash = name.rfind('/');
    gProgramName = slash == std::string::npos ? name : name.substr(slash + 1);
    gEarlierHandler = qInstallMessageHandler(StartMessages);
}

NoDisplayGuard::~NoDisplayGuard() { qInstallMessageHandler(gEarlierHandler); }

// ---- quit on signals ----------------------------------------------------------------

namespace {

int gSignalPipe[2] = {-1, -1};
// The write end as the handler sees it: taken away before the pipe closes, so a
// signal during the teardown writes nowhere. Lock-free, so safe in a handler.
std::atomic<int> gSignalWriteEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);
// SIGHUP: the terminal the program was started from has been closed.
constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kQuitSignalCount = sizeof kQuitSignals / sizeof kQuitSignals[0];

// Async-signal-safe: one byte into a non-blocking pipe, errno kept.
void OnQuitSignal(int /*signal*/) {
    const int saved = errno;
    const char byte = 1;
    const int writeEnd = gSignalWriteEnd.load();
    if (writeEnd >= 0) {
        [[maybe_unused]] ssize_t written = ::write(writeEnd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

struct QuitOnSignals::Impl {
    QSocketNotifier* notifier = nullptr;
    struct sigaction earlier[kQuitSignalCount] = {};
    bool stopped = false;
};

QuitOnSignals::QuitOnSignals() : impl_(std::make_unique<Impl>()) {
    if (::pipe2(gSignalPipe, O_NONBLOCK | O_CLOEXEC) != 0) return;
    gSignalWriteEnd.store(gSignalPipe[1]);
    impl_->notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read);
    Impl* impl = impl_.get();
    QObject::connect(impl->notifier, &QSocketNotifier::activated, impl->notifier, [impl] {
        char bytes[64];
        while (::read(gSignalPipe[0], bytes, sizeof bytes) > 0) {
        }
        if (impl->stopped) return;
        // As a "yes" to the quit question. Ending every loop of the thread also
        // closes a popup open now, including one shown before the program's loop.
        QuitUserInterface(0);
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kQuitSignalCount; ++i) {
        sigaction(kQuitSignals[i], nullptr, &impl_->earlier[i]);
        // Started to outlive its terminal (nohup) or as a background job: left so.
        if (impl_->earlier[i].sa_handler == SIG_IGN) continue;
        sigaction(kQuitSignals[i], &action, nullptr);
    }
}

QuitOnSignals::~QuitOnSignals() {
    if (impl_->notifier == nullptr) return;
    for (int i = 0; i < kQuitSignalCount; ++i) {
        sigaction(kQuitSignals[i], &impl_->earlier[i], nullptr);
    }
    gSignalWriteEnd.store(-1);
    delete impl_->notifier;
    ::close(gSignalPipe[0]);
    ::close(gSignalPipe[1]);
    gSignalPipe[0] = gSignalPipe[1] = -1;
}

void QuitOnSignals::Stop() {
    impl_->stopped = true;
    if (impl_->notifier != nullptr) impl_->notifier->setEnabled(false);
}

// ---- the program's run -----------------------------------------------------------------

int RunProgram(std::shared_ptr<cvi::QtView> view, int argc, char* argv[],
               const std::function<void()>& windowsGone) {
    if (!view) return -1;
    cvi::Attach(view);
    if (!cvi::IsAttached()) return -1;
    RegisterProgramCallbacks();
    const int result = CviProgramMain(argc, argv);

    // The operator has quit: no window may stay on screen while a worker ends.
    view->Shutdown();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    if (windowsGone) windowsGone();
    // An upgrade under way still runs to its end; then the engine lets go.
    cvi::Detach();
    return result;
}

}  // namespace fwstart
