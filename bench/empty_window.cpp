// The reference for the start-up measurement: an empty Qt Widgets program that
// shows one window and runs its loop; with FW_QUIT_WHEN_LOOP_STARTS it ends as
// soon as the loop has started, as the programs' start-up code does.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(1180, 780);
    window.show();
    if (qEnvironmentVariableIsSet("FW_QUIT_WHEN_LOOP_STARTS")) {
        QTimer::singleShot(0, &application, [] { QCoreApplication::exit(0); });
    }
    return QApplication::exec();
}
