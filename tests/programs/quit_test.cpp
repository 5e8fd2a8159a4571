// Quitting the program through the start-up library with the Qt view: a confirmed
// quit while a worker runs takes every window away at once and then waits for
// the worker; SIGTERM, SIGINT and SIGHUP are taken as a confirmed quit.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <string>

#include "Main.h"
#include "Panels.h"
#include "Worker.h"
#include "harness.h"
#include "hiddfu_backend.h"
#include "program_start.h"
#include "qt_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using qttest::NextPopup;

int VisibleWindows() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) count += widget->isVisible() ? 1 : 0;
    return count;
}

class ProgramQuitTest : public ::testing::Test {
protected:
    void SetUp() override {
        harness_.CopyPanels();
        harness_.CopyStartingConfig();
        harness_.WriteFile("firmware/V1.6.5_20250510.bin", std::string(64 * 1024, '\x5A'));
        hiddfu::sim::Reset();
        ASSERT_NE(getcwd(startFolder_, sizeof startFolder_), nullptr);
        ASSERT_EQ(chdir(harness_.projectDir().c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(startFolder_), 0);
        hiddfu::sim::Reset();
    }

    // The whole run as the programs' main does it; `script` runs in the program's loop.
    int Run(const std::function<void()>& script, const std::function<void()>& windowsGone = {}) {
        auto view = std::make_shared<cvi::QtView>();
        return qttest::RunWithScript(script, [&] {
            char name[] = "fwupgrade_en";
            char* argv[] = {name, nullptr};
            return fwstart::RunProgram(view, 1, argv, windowsGone);
        });
    }

    static QWidget* Control(int panel, int control) {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* found = window->findChild<QWidget*>(
                    QStringLiteral("ctrl_%1_%2").arg(panel).arg(control))) {
                return found;
            }
        }
        return nullptr;
    }

    fwtest::Harness harness_;
    char startFolder_[PATH_MAX] = {};
};

TEST_F(ProgramQuitTest, AQuitDuringAnUpgradeTakesEveryWindowAwayAtOnceAndTheUpgradeEnds) {
    // The upgrade holds at its first progress reading until the test lets it go.
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false, released = false;
    Clock::time_point quitAt, releasedAt;
    hiddfu::sim::SetCallHook([&](std::string_view call) {
        if (call != "hidDfuGetProgress") return;
        std::unique_lock lock(mutex);
        reached = true;
        changed.notify_all();
        // Bounded, so a failing test ends instead of waiting for its worker for ever.
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
    });
    const auto release = [&] {
        std::lock_guard lock(mutex);
        if (released) return;
        releasedAt = Clock::now();
        released = true;
        changed.notify_all();
    };
    Clock::duration goneAfter{};
    int windowsLeft = -1;
    bool workerRanThen = false;

    const int result = Run(
        [&] {
            QTest::mouseClick(Control(mainpanel, MAIN_UPGRADE), Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    std::lock_guard lock(mutex);
                    return reached;
                },
                10000));
            DisplayPanel(configpanel);  // a second window is open as well
            ASSERT_TRUE(QTest::qWaitFor([] { return VisibleWindows() == 2; }, 5000));
            NextPopup yes([&](QWidget* dialog) {
                quitAt = Clock::now();
                qobject_cast<QMessageBox*>(dialog)->button(QMessageBox::Yes)->click();
            });
            QTest::mouseClick(Control(mainpanel, MAIN_QUIT), Qt::LeftButton);
            ASSERT_TRUE(yes.seen());
        },
        [&] {
            goneAfter = Clock::now() - quitAt;
            windowsLeft = VisibleWindows();
            workerRanThen = WorkerBusy();
            // Only once every window is gone does the dongle go on.
            release();
        });
    const Clock::time_point returnedAt = Clock::now();
    release();
    hiddfu::sim::SetCallHook({});

    EXPECT_EQ(result, 0);
    EXPECT_EQ(windowsLeft, 0);
    EXPECT_LT(goneAfter, std::chrono::seconds(1));
    EXPECT_TRUE(workerRanThen) << "the worker still ran when the windows went";
    EXPECT_GE(returnedAt, releasedAt) << "the run ended before its worker";
    EXPECT_FALSE(WorkerBusy());
    EXPECT_EQ(hiddfu::sim::FirmwareVersion(), "1.6.5") << "the upgrade ran to its end";
}

TEST_F(ProgramQuitTest, QuitSignalsEndTheProgramAlsoWithAPopupOpen) {
    struct Case {
        const char* name;
        int signal;
        bool withQuestionOpen;
    };
    const Case cases[] = {{"SIGTERM with the quit question open", SIGTERM, true},
                          {"SIGINT in the main window", SIGINT, false},
                          {"SIGHUP with the quit question open", SIGHUP, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // As from a terminal: a signal this test was started ignoring stays ignored.
        signal(c.signal, SIG_DFL);
        fwstart::QuitOnSignals quitOnSignals;
        bool questionSeen = false;
        const int result = Run([&] {
            if (!c.withQuestionOpen) {
                raise(c.signal);
                return;
            }
            // The signal comes while the question waits for an answer.
            NextPopup question([&](QWidget*) {
                questionSeen = true;
                raise(c.signal);
            });
            QTest::mouseClick(Control(mainpanel, MAIN_QUIT), Qt::LeftButton);
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(questionSeen, c.withQuestionOpen);
        EXPECT_EQ(VisibleWindows(), 0);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

}  // namespace
