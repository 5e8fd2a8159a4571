// Dragging text between the real panels with the real pointer, on an X server
// of the test's own: a drag runs its own loop on pointer events, which only a
// real display gives. A drop the target refuses moves nothing: the text stays
// where it was dragged from.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <string>
#include <vector>

#include "Panels.h"
#include "process_tools.h"
#include "qt_fixture.h"

namespace {

std::string gDisplay;  // ":N" of the test's X server
std::string gScratch;  // a folder for the helpers' output

// Drives the real pointer through the X server's test extension.
void Pointer(const std::vector<std::string>& steps) {
    std::vector<std::string> command = {"/usr/bin/xdotool"};
    command.insert(command.end(), steps.begin(), steps.end());
    ASSERT_TRUE(fwtest::Output(command, {{"DISPLAY", gDisplay}}, gScratch, 20)) << "xdotool failed";
}

std::string Number(int value) { return std::to_string(value); }

class DragTest : public qttest::QtEngineTest {
protected:
    void SetUp() override {
        QtEngineTest::SetUp();
        main_ = Load("Main_EN2.uir", 1);
        config_ = Load("Config.uir", 1);
        Show(main_);
        Show(config_);
        // Side by side, as a window manager might leave them; none here moves them.
        Window(main_)->move(0, 0);
        Window(config_)->move(1300, 0);
        for (int panel : {main_, config_}) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(Window(panel)));
        }
        box_ = Find<QPlainTextEdit>(main_, MAIN_FREE_TEXT);
        target_ = Find<QLineEdit>(config_, CONFIG_FREQCAL_FILE);
        dropWatch_.target = target_;
        qApp->installEventFilter(&dropWatch_);
    }

    // The operator types `text` into the free-text box and selects it.
    void TypeAndSelect(const QString& text) {
        Window(main_)->activateWindow();
        box_->setFocus();
        QTest::keyClicks(box_, text);
        view_->ApplyPending();
        QTextCursor all = box_->textCursor();
        all.select(QTextCursor::Document);
        box_->setTextCursor(all);
    }

    // Presses on the selection, drags it onto the target field and lets go. The
    // drag's own loop runs meanwhile; the steps after the press run from it.
    void DragSelectionToTarget() {
        QTextCursor first(box_->document());
        first.setPosition(1);
        const QPoint from = box_->viewport()->mapToGlobal(box_->cursorRect(first).center());
        const QPoint to = target_->mapToGlobal(target_->rect().center());
        dropWatch_.ended = false;
        bool released = false;
        QTimer::singleShot(400, [&] {
            Pointer({"mousemove", Number(to.x() - 20), Number(to.y()), "sleep", "0.1", "mousemove",
                     Number(to.x()), Number(to.y()), "sleep", "0.1", "mouseup", "1"});
            released = true;
        });
        Pointer({"mousemove", Number(from.x()), Number(from.y()), "mousedown", "1", "sleep", "0.1",
                 "mousemove", Number(from.x() + 30), Number(from.y() + 10), "sleep", "0.1",
                 "mousemove", Number(from.x() + 60), Number(from.y() + 20)});
        ASSERT_TRUE(QTest::qWaitFor([&] { return released && dropWatch_.ended; }, 10000))
            << "the drag never reached the target";
        // The drag's loop ends after the drop; the source acts on its answer then.
        QTest::qWait(300);
        view_->ApplyPending();
    }

    // Sees the drag end on the target field before the field does: a drop, or
    // the drag leaving it when the field has refused what a drop would bring.
    struct DropWatch : QObject {
        QObject* target = nullptr;
        bool ended = false;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (watched == target &&
                (event->type() == QEvent::Drop || event->type() == QEvent::DragLeave)) {
                ended = true;
            }
            return false;
        }
    } dropWatch_;

    int main_ = 0;
    int config_ = 0;
    QPlainTextEdit* box_ = nullptr;
    QLineEdit* target_ = nullptr;
};

TEST_F(DragTest, ADropTheFieldTakesMovesTheTextOneItRefusesMovesNothing) {
    // Taken: the text leaves the box for the field.
    SetCtrlVal(config_, CONFIG_FREQCAL_FILE, "freq");
    view_->ApplyPending();
    TypeAndSelect(QStringLiteral("XYZ"));
    DragSelectionToTarget();
    EXPECT_EQ(fwtest::Text(config_, CONFIG_FREQCAL_FILE).find("XYZ") != std::string::npos, true)
        << fwtest::Text(config_, CONFIG_FREQCAL_FILE);
    EXPECT_EQ(fwtest::Text(main_, MAIN_FREE_TEXT), "");
    EXPECT_EQ(box_->toPlainText(), QString());

    struct Refused {
        const char* name;
        std::string field;  // FreqCal File as the program filled it
    };
    const Refused cases[] = {
        {"full field", std::string(63, 'f')},
        // The text lands at the field's end, after a lead byte that 'X' completes.
        {"kept byte the text would join", "ab\x81"},
    };
    for (const Refused& refused : cases) {
        SCOPED_TRACE(refused.name);
        ResetTextBox(main_, MAIN_FREE_TEXT, "");
        SetCtrlVal(config_, CONFIG_FREQCAL_FILE, refused.field.c_str());
        view_->ApplyPending();
        TypeAndSelect(QStringLiteral("XYZ"));
        DragSelectionToTarget();
        EXPECT_EQ(fwtest::Text(config_, CONFIG_FREQCAL_FILE), refused.field);
        EXPECT_EQ(target_->text(), qttest::Shown(refused.field));
        EXPECT_EQ(fwtest::Text(main_, MAIN_FREE_TEXT), "XYZ");
        EXPECT_EQ(box_->toPlainText(), QStringLiteral("XYZ"));
    }
}

}  // namespace

// A QApplication on the test's own X server.
int main(int argc, char* argv[]) {
    gScratch = fwtest::MakeTempFolder("fwdrag");
    const fwtest::Started server = fwtest::Start(
        "/usr/bin/Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1920x1080x24"},
        gScratch, {}, gScratch);
    std::string number;
    if (server.pid < 0 || !fwtest::PollFor(20, [&] {
            number = fwtest::ReadAll(server.stdoutPath);
            return number.find('\n') != std::string::npos;
        })) {
        fprintf(stderr, "no X server: %s\n", fwtest::ReadAll(server.stderrPath).c_str());
        return 1;
    }
    gDisplay = ":" + number.substr(0, number.find('\n'));
    setenv("DISPLAY", gDisplay.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("WAYLAND_DISPLAY");
    int result = 1;
    {
        QApplication application(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    kill(server.pid, SIGTERM);
    fwtest::WaitFor(server.pid, 10);
    fwtest::RemoveTree(gScratch);
    return result;
}
