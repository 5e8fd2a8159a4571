// Backend side of the run-time engine: what views, start-up code and tests use.
// The program itself includes only cvi.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control_kinds.h"
#include "cvi.h"

namespace cvi {

// ---- panel files ---------------------------------------------------------------

struct RingItem {
    std::string label;  // GBK
    int value = 0;
};

// One control as a panel file gives it. Texts are GBK in the model.
struct ControlSpec {
    int id = 0;
    ControlKind kind = ControlKind::TextMessage;
    std::string label;
    int left = 0, top = 0, width = 100, height = 24;
    int maxLength = 255;  // string and text box controls: limit in GBK bytes (0: none)
    double minValue = -2147483648.0, maxValue = 2147483647.0;  // numeric and progress
    bool visible = true;
    bool dimmed = false;
    bool indicator = false;  // shows values only: the operator cannot type into it
    std::string text;        // initial text (string, text message, text box)
    double number = 0;       // initial value (numeric, ring, LED, progress)
    std::vector<RingItem> items;
    std::string callback;  // bound by name at load; empty: none
    int fontSize = 0;      // 0: the view's default
    std::string color;     // "#rrggbb" or empty
};

struct MenuItemSpec {
    int id = 0;
    std::string label;
    std::string callback;
};

struct MenuSpec {
    std::string label;
    std::vector<MenuItemSpec> items;
};

struct PanelSpec {
    int number = 0;
    std::string title;
    int width = 600, height = 400;
    std::vector<MenuSpec> menus;
    std::vector<ControlSpec> controls;
};

// LoadPanel reads a panel file only when it is a regular file (or a link to one)
// of at most this size; anything else is a panel that cannot be loaded.
inline constexpr std::size_t kPanelFileMaxBytes = std::size_t{1} << 20;

// Parses a whole panel file (JSON, UTF-8). On failure returns a negative UIE code.
// Does not bind callbacks; LoadPanel does.
struct PanelFile {
    std::vector<PanelSpec> panels;
};
int ParsePanelFile(const std::string& utf8Json, PanelFile& out);

// ---- callbacks by name --------------------------------------------------------

struct CallbackEntry {
    const char* name;
    CtrlCallbackPtr control;  // one of the two is set
    MenuCallbackPtr menu;
};
// The program's table; LoadPanel refuses a file naming a callback not in it.
void SetCallbackTable(const CallbackEntry* entries, std::size_t count);

// ---- the view ------------------------------------------------------------------

// One model change, as the view receives it.
struct Change {
    enum class Kind {
        PanelLoaded,  // spec set
        PanelDiscarded,
        PanelVisible,  // intValue 0/1
        PanelActivated,
        PanelTitle,        // text
        ControlText,       // text replaced
        ControlAppend,     // text appended (text boxes)
        ControlNumber,     // number
        ControlAttribute,  // attribute, intValue
        ControlLabel,      // text
        ControlPassword,   // the control shows '*' per character; intValue = limit
        ActiveControl,
    };
    Kind kind{};
    int panel = 0;
    int control = 0;
    int attribute = 0;
    int intValue = 0;
    double number = 0;
    std::string text;  // GBK
    std::shared_ptr<const PanelSpec> spec;
    // ControlText and ControlAppend: the number of the last text typed into the
    // control (input::Type) when the model made this change; 0 before the first.
    std::uint64_t lastInput = 0;
};

struct PopupRequest {
    enum class Kind { Message, Confirm, FileSelect };
    Kind kind{};
    std::string title;  // GBK
    std::string text;   // GBK (message and question)
    // File selection only.
    std::string defaultDirectory, defaultFileSpec, fileTypeList;
    int buttonLabel = 0;
    bool restrictDirectory = false, restrictExtension = false, allowCancel = true,
         allowMakeDirectory = false;
};

struct PopupAnswer {
    int result = 0;    // Confirm: 1 yes / 0 no; FileSelect: VAL_* code
    std::string path;  // FileSelect: chosen path (GBK)
};

class View {
public:
    virtual ~View() = default;
    // Called with the engine's lock held, from any thread, in model order: queue
    // the change for the GUI thread, never block and never call back into the engine.
    virtual void Apply(Change change) = 0;
    // Modal popup; called on the main thread only.
    virtual PopupAnswer Popup(const PopupRequest& request) = 0;
    // Runs the event loop on the calling (main) thread until Quit.
    virtual void RunLoop() = 0;
    // From any thread.
    virtual void Quit() = 0;
    // Runs a task on the main thread inside the event loop; from any thread.
    virtual void Post(std::function<void()> task) = 0;
};

// Attaches the engine with this view (replacing any earlier one) and readies the
// thread pool. Start-up code calls it before the program's main.
void Attach(std::shared_ptr<View> view);
// Discards every panel, waits for the pool to finish its work and detaches.
void Detach();
bool IsAttached();
// Blocks until every function scheduled on the default pool has returned.
void WaitForPoolIdle();

// ---- faults chosen by tests (the default pool) ----------------------------------
namespace pool {
enum class Operation { Schedule };
// The next `count` calls of `operation` fail as on a stopped pool:
// CmtScheduleThreadPoolFunction gives CMT_ERR_POOL_STOPPED and schedules nothing.
void FailNext(Operation operation, int count = 1);
// Drops every failure still pending.
void ClearFailures();
}  // namespace pool

// ---- faults chosen by tests (one program per folder) ------------------------------
namespace instance {
enum class Operation { Lock };
// The next `count` panel-file locks of CheckForDuplicateAppInstance fail as on a
// file system without locks: the check cannot be made.
void FailNext(Operation operation, int count = 1);
// Drops every failure still pending.
void ClearFailures();
}  // namespace instance

// ---- user input (the view calls these on the GUI thread; tests call them too) -----
namespace input {
// A button click: first commits a changed string control that had the focus,
// then sends a commit to the control. Dimmed or hidden controls take no input.
void Click(int panel, int control);
// Typing in a string control or a text box: the new text, then a value-changed
// event. Gives the text's number, one more than the control's last (the first is
// 1), which every later text change of the control carries (Change::lastInput);
// 0 when there is no such control or it holds no typed text. A control that takes
// no typing now (dimmed, hidden, an indicator) numbers the text all the same but
// keeps its own, and tells the view that: the entry shows what the model holds.
std::uint64_t Type(int panel, int control, const std::string& gbkText);
// Enter in a string control: a commit.
void Enter(int panel, int control);
// The control loses the focus: a commit when its value changed since the last one.
void Leave(int panel, int control);
// A numeric or ring control set by the user: value-changed then commit.
void SetNumber(int panel, int control, double value);
// A menu item chosen.
void Menu(int panel, int menuItem);
}  // namespace input

// ---- model queries (views and tests) ------------------------------------------------
struct ControlState {
    ControlSpec spec;  // kind, place, label, limits as loaded
    std::string text;  // current text (GBK); password controls: '*' per character
    double number = 0;
    bool visible = true;
    bool dimmed = false;
    bool password = false;
    std::size_t appendCount = 0;  // text boxes: lines appended since the last reset
};
std::optional<ControlState> QueryControl(int panel, int control);
bool PanelExists(int panel);
bool PanelVisible(int panel);
std::string PanelTitle(int panel);
int ActivePanel();
int ActiveControl(int panel);
std::vector<int> PanelHandles();

// ---- password controls (the pwctrl instrument builds on these) ------------------------
// A password control keeps the entered text apart from what it shows: one '*' per
// character. GetCtrlVal gives the asterisks; only these calls give the text.
namespace password {
int Convert(int panel, int control, int maxLength);
int GetValue(int panel, int control, char* buffer, std::size_t size);
int SetValue(int panel, int control, const char* text);
}  // namespace password

// ---- where the program lives -----------------------------------------------------
// GetProjectDir gives the folder of the running executable unless this is set.
// When the system cannot give that folder (its path is over the system's limit),
// GetProjectDir fails and LoadPanel finds no panel file by name.
void SetProjectDirOverride(std::optional<std::string> dir);
// The paths of the panel files loaded since the engine was attached, in order of
// their names: one program per folder holds a lock on each.
std::vector<std::string> LoadedPanelFiles();

}  // namespace cvi
