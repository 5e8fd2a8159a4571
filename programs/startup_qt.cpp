// The programs' real entry: the start-up library of the run-time engine. It
// attaches the engine with the Qt view, hands the engine the program's callbacks
// and calls the program's own main, whose result is the exit code.
#include <QApplication>
#include <cstdlib>
#include <exception>
#include <memory>

#include "Callbacks.h"
#include "engine.h"
#include "qt_view.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    std::shared_ptr<cvi::QtView> view;
    try {
        view = std::make_shared<cvi::QtView>();
        // Start-up timing: the loop ends as soon as it has started.
        if (std::getenv("FW_QUIT_WHEN_LOOP_STARTS") != nullptr) view->QuitWhenLoopStarts();
        cvi::Attach(view);
    } catch (const std::exception&) {
        return -1;
    }
    if (!cvi::IsAttached()) return -1;
    RegisterProgramCallbacks();
    const int result = CviProgramMain(argc, argv);
    // Waits for a worker still running, then lets the windows go while Qt is up.
    cvi::Detach();
    view->Shutdown();
    return result;
}
