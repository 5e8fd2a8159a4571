// While an upgrade runs on the real clock: the window answers a click within
// 50 ms, and the process uses next to no CPU while the worker waits between polls.
// The program's own code with the Qt view on the offscreen platform, the real
// panel files and the simulated dongle (a small image, a short reboot).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "Callbacks.h"
#include "Main.h"
#include "Panels.h"
#include "Worker.h"
#include "engine.h"
#include "hiddfu_backend.h"
#include "qt_main.h"
#include "qt_view.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A program folder of its own: panels, starting configuration, a small image.
std::string MakeProgramFolder() {
    std::string pattern = (fs::temp_directory_path() / "fwbench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    const fs::path folder = pattern;
    for (const char* name : {"Main_CN2.uir", "Main_EN2.uir", "Config.uir", "Login.uir"}) {
        fs::copy_file(fs::path(FW_PANELS_DIR) / name, folder / name);
    }
    fs::create_directories(folder / "Config");
    fs::copy_file(fs::path(FW_CONFIG_DIR) / "Cfg.ini", folder / "Config" / "Cfg.ini");
    fs::create_directories(folder / "firmware");
    std::ofstream image(folder / "firmware" / "V1.6.5_20250510.bin", std::ios::binary);
    image << std::string(45000, '\x5A');  // 1.5 s at the dongle's rate
    return folder.string();
}

bool Showing(int control) {
    const auto state = cvi::QueryControl(mainpanel, control);
    return state && state->visible;
}

// Runs a nested loop until `done` holds (checked every 50 ms).
void RunLoopUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(50);
    loop.exec();
}

void WaitForWorker() {
    RunLoopUntil([] { return !WorkerBusy(); });
}

void RunLoopFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

double ProgressShown() {
    const auto state = cvi::QueryControl(mainpanel, MAIN_PROGRESS_VALUE);
    return state ? state->number : 0;
}

// Clicks as the window system delivers them: queued behind whatever the loop has.
void PostClick(QWidget* button) {
    const QPointF centre = QRectF(button->rect()).center();
    const QPointF global = button->mapToGlobal(centre);
    QCoreApplication::postEvent(
        button, new QMouseEvent(QEvent::MouseButtonPress, centre, global, Qt::LeftButton,
                                Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(
        button, new QMouseEvent(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier));
}

// The answer to a click on Exit is its question; it is answered "no" at once.
class ConfirmWatch : public QObject {
public:
    Clock::time_point clicked;
    std::vector<double> latenciesMs;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show &&
            watched->objectName() == QLatin1String("popup_confirm")) {
            const std::chrono::duration<double, std::milli> took = Clock::now() - clicked;
            latenciesMs.push_back(took.count());
            auto* box = static_cast<QMessageBox*>(watched);
            QTimer::singleShot(0, box, [box] { box->button(QMessageBox::No)->click(); });
        }
        return QObject::eventFilter(watched, event);
    }
};

struct Measured {
    double cpuFraction = -1;
    bool heldAt95 = false;
    std::vector<double> latenciesMs;
    bool passedTwice = false;
};

void Script(cvi::QtView& view, Measured& measured) {
    auto* upgrade = qobject_cast<QPushButton*>(view.ControlWidget(mainpanel, MAIN_UPGRADE));
    QWidget* exit = view.ControlWidget(mainpanel, MAIN_QUIT);
    if (upgrade == nullptr || exit == nullptr) {
        QuitUserInterface(0);
        return;
    }
    // The first upgrade undisturbed. While the dongle reboots (95 %) the worker
    // does nothing but its polls and their 0.5 s waits: CPU over 1.5 s of that.
    upgrade->click();
    RunLoopUntil([] { return ProgressShown() >= 95; });
    const double cpuStart = ProcessCpuSeconds();
    const auto wallStart = Clock::now();
    RunLoopFor(1500);
    const std::chrono::duration<double> wall = Clock::now() - wallStart;
    measured.cpuFraction = (ProcessCpuSeconds() - cpuStart) / wall.count();
    measured.heldAt95 = ProgressShown() == 95;
    WaitForWorker();
    bool passed = Showing(MAIN_PASS_TEXT);

    // The second: a click on Exit every 100 ms while it runs.
    ConfirmWatch watch;
    qApp->installEventFilter(&watch);
    upgrade->click();
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, &clicker, [&] {
        if (!WorkerBusy()) return;
        watch.clicked = Clock::now();
        PostClick(exit);
    });
    clicker.start(100);
    WaitForWorker();
    clicker.stop();
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&watch);
    measured.latenciesMs = watch.latenciesMs;
    measured.passedTwice = passed && Showing(MAIN_PASS_TEXT);
    QuitUserInterface(0);
}

void BM_UpgradeKeepsTheWindowResponsive(benchmark::State& state) {
    for (auto _ : state) {
        const std::string folder = MakeProgramFolder();
        char startFolder[PATH_MAX] = {};
        if (folder.empty() || getcwd(startFolder, sizeof startFolder) == nullptr ||
            chdir(folder.c_str()) != 0) {
            state.SkipWithError("no program folder");
            return;
        }
        cvi::SetProjectDirOverride(folder);
        hiddfu::sim::Reset();
        hiddfu::sim::SetTiming({30000.0, 3.0});
        auto view = std::make_shared<cvi::QtView>();
        cvi::Attach(view);
        RegisterProgramCallbacks();

        Measured measured;
        QTimer::singleShot(0, [&] { Script(*view, measured); });
        char name[] = "fwupgrade_en";
        char* argv[] = {name, nullptr};
        const int result = CviProgramMain(1, argv);

        cvi::Detach();
        view->Shutdown();
        cvi::SetProjectDirOverride(std::nullopt);
        [[maybe_unused]] const int back = chdir(startFolder);
        std::error_code ignored;
        fs::remove_all(folder, ignored);

        auto& latencies = measured.latenciesMs;
        if (result != 0 || !measured.passedTwice || !measured.heldAt95 || latencies.empty()) {
            state.SkipWithError("the upgrades did not run to pass");
            return;
        }
        std::sort(latencies.begin(), latencies.end());
        state.counters["clicks"] = static_cast<double>(latencies.size());
        state.counters["click_answer_median_ms"] = latencies[latencies.size() / 2];
        state.counters["click_answer_max_ms"] = latencies.back();
        state.counters["cpu_percent_in_poll_waits"] = measured.cpuFraction * 100;
        if (latencies.back() > 50) state.SkipWithError("a click waited more than 50 ms");
        if (measured.cpuFraction > 0.02) state.SkipWithError("the upgrade's waits use CPU");
    }
}
BENCHMARK(BM_UpgradeKeepsTheWindowResponsive)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char* argv[]) { return fwbench::RunQtBenchmarks(argc, argv); }
