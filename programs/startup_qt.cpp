// The programs' real entry: the start-up library of the run-time engine. It
// attaches the engine with the Qt view, hands the engine the program's callbacks
// and calls the program's own main, whose result is the exit code.
#include <QApplication>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>

#include "program_start.h"
#include "qt_view.h"

int main(int argc, char* argv[]) {
    std::optional<fwstart::NoDisplayGuard> noDisplay(std::in_place, argc > 0 ? argv[0] : "");
    QApplication application(argc, argv);
    noDisplay.reset();

    fwstart::QuitOnSignals quitOnSignals;
    std::shared_ptr<cvi::QtView> view;
    try {
        view = std::make_shared<cvi::QtView>();
        // Start-up timing: the loop ends as soon as it has started.
        if (std::getenv("FW_QUIT_WHEN_LOOP_STARTS") != nullptr) view->QuitWhenLoopStarts();
    } catch (const std::exception&) {
        return -1;
    }
    const int result = fwstart::RunProgram(view, argc, argv, [&] { quitOnSignals.Stop(); });
    return result;
}
