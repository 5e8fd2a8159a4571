// Several worker threads append to a log and change attributes while the GUI
// thread applies the changes and reads the model and the widgets.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Panels.h"
#include "qt_fixture.h"

namespace {

class ThreadsTest : public qttest::QtEngineTest {};

TEST_F(ThreadsTest, WorkersAppendAndChangeAttributesWhileTheGuiReads) {
    const int panel = Load("Main_EN2.uir", 1);
    Show(panel);
    constexpr int kLines = 400;
    // Each worker writes only its own button and indicator, so each of those controls has one
    // writer. For example, worker 1's last visibility write is (399+1)%2 = 0.
    const std::vector<int> buttons = {MAIN_UPGRADE, MAIN_READ_ALL, MAIN_WRITE_BT_ADD,
                                      MAIN_WRITE_BT_NAME};  // one per worker: dimmed
    const std::vector<int> indicators = {MAIN_PASS_TEXT, MAIN_FAIL_TEXT, MAIN_RUNNING_TEXT,
                                         MAIN_READY_TEXT};  // one per worker: visible
    // Counts the workers still writing; the GUI loop below runs until it reaches zero.
    std::atomic<int> running{static_cast<int>(buttons.size())};
    std::vector<std::thread> workers;
    for (std::size_t worker = 0; worker < buttons.size(); ++worker) {
        workers.emplace_back([&, worker] {
            for (int line = 0; line < kLines; ++line) {
                const std::string text =
                    "worker " + std::to_string(worker) + " line " + std::to_string(line) + "\n";
                // Each call adds a line, not replaces the text: the checks below expect all 400
                // lines from every worker.
                SetCtrlVal(panel, MAIN_INFO_LOG, text.c_str());
                SetCtrlAttribute(panel, buttons[worker], ATTR_DIMMED, line % 2);
                SetCtrlAttribute(panel, indicators[worker], ATTR_VISIBLE, (line + worker) % 2);
                // Every worker writes the shared progress value, kept within 0..100 by `% 101`.
                // Its final value depends on the interleaving, so only the widget and the model
                // are compared.
                SetCtrlVal(panel, MAIN_PROGRESS_VALUE, line % 101);
            }
            --running;
        });
    }
    auto* log = Find<QPlainTextEdit>(panel, MAIN_INFO_LOG);
    std::size_t modelLength = 0;
    // Queued changes may be applied at any `processEvents` while the workers keep writing.
    // `modelLength` keeps the longest model text seen.
    while (running > 0) {
        QCoreApplication::processEvents();
        modelLength = std::max(modelLength, fwtest::Text(panel, MAIN_INFO_LOG).size());
        for (int button : buttons) (void)Find<QPushButton>(panel, button)->isEnabled();
        (void)log->document()->blockCount();
    }
    // Lines queued after the last `processEvents` show only once ApplyPending runs after the join.
    for (auto& worker : workers) worker.join();
    view_->ApplyPending();

    const std::string model = fwtest::Text(panel, MAIN_INFO_LOG);
    // The log only grows, so the final model is at least as long as any length seen mid-run.
    EXPECT_GE(model.size(), modelLength);
    EXPECT_EQ(log->toPlainText(), qttest::Shown(model)) << "the widget shows what the model holds";
    // Lines of different workers may interleave, but each worker's numbers must run 0, 1, 2 and so
    // on.
    std::map<int, int> next;  // worker -> the line it must show next
    for (const QString& line : log->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(QLatin1Char(' '));
        ASSERT_EQ(parts.size(), 4) << line.toStdString();
        const int worker = parts[1].toInt();
        EXPECT_EQ(parts[3].toInt(), next[worker]++) << "each worker's lines in its own order";
    }
    for (std::size_t worker = 0; worker < buttons.size(); ++worker) {
        // Every one of each worker's 400 lines arrived.
        EXPECT_EQ(next[static_cast<int>(worker)], kLines);
        EXPECT_EQ(Find<QPushButton>(panel, buttons[worker])->isEnabled(),
                  !fwtest::Dimmed(panel, buttons[worker]));
        EXPECT_EQ(Find<QLabel>(panel, indicators[worker])->isVisible(),
                  fwtest::Visible(panel, indicators[worker]));
    }
    EXPECT_EQ(Find<QProgressBar>(panel, MAIN_PROGRESS_VALUE)->value(),
              fwtest::Number(panel, MAIN_PROGRESS_VALUE));
}

}  // namespace
