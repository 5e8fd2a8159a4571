// Shared pieces of the real-widget tests: the Qt view attached to the engine in a
// program folder of the test's own, widgets found by object name, and a popup
// answerer that acts on the next modal dialog.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "engine.h"
#include "gbk.h"
#include "harness.h"
#include "qt_view.h"

namespace qttest {

inline std::string Gbk(const char* utf8) { return cvi::gbk::FromUtf8(utf8).value(); }
inline QString Shown(const std::string& gbk) {
    return QString::fromStdString(cvi::gbk::ToUtf8(gbk));
}

// Drops `text` at the end of an entry's text, as from another program (a copy or
// a move, as the entry likes); true when the entry took it, so that a move's
// source would then take the text away.
inline bool DropAtEnd(QWidget* entry, const QString& text) {
    QWidget* target = entry;
    if (auto* box = qobject_cast<QPlainTextEdit*>(entry)) target = box->viewport();
    QMimeData data;
    data.setText(text);
    const QPointF at(target->width() - 2, target->height() / 2.0);
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// The engine attached to a fresh Qt view, in the harness's program folder with
// the real panel files (and the starting configuration).
class QtEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        harness_.CopyPanels();
        harness_.CopyStartingConfig();
        view_ = std::make_shared<cvi::QtView>();
        cvi::Attach(view_);
    }

    void TearDown() override {
        cvi::Detach();
        view_->Shutdown();
        view_.reset();
    }

    // Loads a panel and builds its window.
    int Load(const char* file, int number) {
        const int handle = LoadPanel(0, file, number);
        view_->ApplyPending();
        return handle;
    }

    void Show(int panel) {
        DisplayPanel(panel);
        view_->ApplyPending();
    }

    QWidget* Window(int panel) const { return view_->PanelWindow(panel); }

    // A control's widget, found as a user of the view finds it: by object name.
    template <typename Widget>
    Widget* Find(int panel, int control) const {
        QWidget* window = view_->PanelWindow(panel);
        if (window == nullptr) return nullptr;
        return window->findChild<Widget*>(QStringLiteral("ctrl_%1_%2").arg(panel).arg(control));
    }

    fwtest::Harness harness_;
    std::shared_ptr<cvi::QtView> view_;
};

// Acts on the next modal dialog once it is shown (polling from the event loop
// the dialog runs), and remembers its title and text. Gives up after `limitMs`.
class NextPopup {
public:
    explicit NextPopup(std::function<void(QWidget*)> action, int limitMs = 10000)
        : action_(std::move(action)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this, limitMs] {
            waitedMs_ += 5;
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || !modal->isVisible()) {
                if (waitedMs_ > limitMs) timer_.stop();
                return;
            }
            timer_.stop();
            seen_ = true;
            title_ = modal->windowTitle();
            action_(modal);
        });
        timer_.start();
    }

    bool seen() const { return seen_; }
    const QString& title() const { return title_; }

private:
    std::function<void(QWidget*)> action_;
    QTimer timer_;
    int waitedMs_ = 0;
    bool seen_ = false;
    QString title_;
};

// Runs a program's main (`run`) with `script` run inside its event loop. A script
// that fails ends the loop, and so does a watchdog, so no failure hangs.
inline int RunWithScript(const std::function<void()>& script, const std::function<int()>& run) {
    QTimer::singleShot(0, [&] {
        script();
        if (::testing::Test::HasFailure()) QuitUserInterface(0);
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        ADD_FAILURE() << "the program's loop did not end";
        QCoreApplication::exit(0);
    });
    watchdog.start(60000);
    return run();
}

}  // namespace qttest
