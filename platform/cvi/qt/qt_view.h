// The Qt 6 Widgets view of the engine: one real window per loaded panel.
//
// Threads: construct, run and shut it down on the GUI (main) thread, after the
// QApplication exists. Apply, Quit and Post may come from any thread: they only
// queue (under the view's own lock, never calling back into the engine) and wake
// the GUI thread, which applies the queue in order. No widget is touched off the
// GUI thread. User input goes to cvi::input::* on the GUI thread.
//
// Widgets carry object names the tests find them by: "panel_<handle>" for a
// panel's window, "ctrl_<handle>_<control>" for a control, "menu_<handle>_<item>"
// for a menu item's action.
//
// How a panel file's settings look here: `color` is the text color of text
// messages, string and text boxes, the face of a command button, the lamp of an
// LED and the bar of a progress control; `fontSize` is in points. A text box
// without a length limit is a log: the operator reads it but cannot type in it.
#pragma once

#include <memory>

#include "engine.h"

class QWidget;

namespace cvi {

class QtView : public View {
public:
    QtView();  // throws std::runtime_error without a QApplication on this thread
    ~QtView() override;
    QtView(const QtView&) = delete;
    QtView& operator=(const QtView&) = delete;

    void Apply(Change change) override;
    PopupAnswer Popup(const PopupRequest& request) override;
    void RunLoop() override;
    void Quit() override;
    void Post(std::function<void()> task) override;

    // Applies every change queued so far, now (GUI thread).
    void ApplyPending();
    // The next RunLoop ends as soon as its loop has started (start-up timing).
    void QuitWhenLoopStarts();
    // Deletes every window; changes that arrive later are dropped. GUI thread,
    // while the QApplication still exists. The destructor does it too.
    void Shutdown();

    // GUI thread; null when there is no such panel or control.
    QWidget* PanelWindow(int panel) const;
    QWidget* ControlWidget(int panel, int control) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace cvi
