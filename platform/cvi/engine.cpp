// The engine's model of panels and controls, callbacks by name, user input and
// popups. One lock guards the model; the view hears of every change in model
// order and applies it on its GUI thread.
#include "engine.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "gbk.h"
#include "regular_file.h"

namespace cvi {

namespace {

// A control's text in pieces of at most kPiece bytes, so an append never moves
// what the control holds already: a line costs the same on a log of 100 000 lines.
class PieceText {
public:
    // Assigning drops every piece and refills from empty, so a replace costs the new text's
    // length; `size_` restarts at zero because Append adds to it.
    PieceText& operator=(std::string_view text) {
        pieces_.clear();
        size_ = 0;
        Append(text);
        return *this;
    }
    void Append(std::string_view text) {
        size_ += text.size();
        while (!text.empty()) {
            // A new piece is opened only when the last one is full. For example, appending 10
            // bytes to a piece of 65 530 bytes fills it to 65 536 with 6 bytes, and the next pass
            // opens a new piece for the other 4.
            if (pieces_.empty() || pieces_.back().size() == kPiece) pieces_.emplace_back();
            const std::size_t room = kPiece - pieces_.back().size();
            pieces_.back().append(text.substr(0, room));
            // `room` can exceed what is left of `text`, so the cut takes the smaller of the two
            // and the loop ends once `text` is empty.
            text.remove_prefix(std::min(room, text.size()));
        }
    }
    std::size_t size() const { return size_; }
    // Joins the pieces into one string; the reserve uses the running byte count, so the copy
    // allocates once.
    std::string str() const {
        std::string whole;
        whole.reserve(size_);
        for (const std::string& piece : pieces_) whole += piece;
        return whole;
    }

private:
    // The piece size in bytes. A piece is filled to exactly this before the next one opens.
    static constexpr std::size_t kPiece = 64 * 1024;
    std::deque<std::string> pieces_;
    std::size_t size_ = 0;
};

struct Control {
    ControlSpec spec;
    PieceText text;      // shown text; password controls: '*' per character
    std::string secret;  // password controls: the entered text
    double number = 0;
    bool visible = true;
    bool dimmed = false;
    bool password = false;
    // A limit in bytes. Text is cut to it at a character boundary when it is replaced or appended.
    std::size_t limit = 0;  // 0: none
    // Set by typing and cleared by Enter, Leave, a focus move and a program-set text. While it is
    // set, the next focus move away from this control queues an EVENT_COMMIT.
    bool changedSinceCommit = false;
    std::uint64_t lastInput = 0;  // the number of the last text typed into it
    // Counts appends since the last replace. ReplaceText resets it to zero, and QueryControl
    // reports it.
    std::size_t appendCount = 0;
    CtrlCallbackPtr callback = nullptr;
};

struct Panel {
    // Shared with the view: the PanelLoaded change carries the same pointer.
    std::shared_ptr<const PanelSpec> spec;
    std::string title;
    bool visible = false;
    // The id of the control last clicked or made active on this panel; 0 until then.
    int activeControl = 0;
    std::map<int, Control> controls;
    std::map<int, MenuCallbackPtr> menuItems;
};

struct Engine {
    std::mutex mutex;
    std::shared_ptr<View> view;                                // guarded by mutex
    std::map<int, Panel> panels;                               // guarded by mutex
    // Handles start at 1 and are never reset by Attach or Detach, so 0 means "no panel" in
    // `activePanel` and `focusPanel` and is never a real handle.
    int nextHandle = 1;                                        // guarded by mutex
    int activePanel = 0;                                       // guarded by mutex
    int focusPanel = 0, focusControl = 0;                      // guarded by mutex
    std::unordered_map<std::string, CallbackEntry> callbacks;  // guarded by mutex
    std::optional<std::string> projectDir;                     // guarded by mutex
    std::set<std::string> panelFiles;  // guarded by mutex: the files loaded since Attach
};

// Never destroyed: a worker may still call in while the process ends.
Engine& TheEngine() {
    // The object is allocated and never deleted, so its mutex stays usable during static
    // destruction.
    static Engine* engine = new Engine;
    return *engine;
}

using Lock = std::unique_lock<std::mutex>;

// Always called with the mutex held, so the view receives changes in the order the model made
// them. Apply must not call back into any engine function that takes the lock, or it deadlocks.
// With no view attached, the change is dropped.
void Notify(Engine& engine, Change change) {
    if (engine.view) engine.view->Apply(std::move(change));
}

Change MakeChange(Change::Kind kind, int panel, int control = 0) {
    Change change;
    change.kind = kind;
    change.panel = panel;
    change.control = control;
    return change;
}

Panel* FindPanel(Engine& engine, int handle) {
    auto found = engine.panels.find(handle);
    return found == engine.panels.end() ? nullptr : &found->second;
}

// Sets *result to the error code when the panel or control does not exist.
Control* FindControl(Engine& engine, int panelHandle, int control, int* result) {
    // Panel 0 never matches, because handles start at 1.
    Panel* panel = FindPanel(engine, panelHandle);
    if (panel == nullptr) {
        *result = UIEInvalidPanel;
        return nullptr;
    }
    auto found = panel->controls.find(control);
    if (found == panel->controls.end()) {
        *result = UIEInvalidControl;
        return nullptr;
    }
    *result = 0;
    return &found->second;
}

// Copies as much of `text` as fits a buffer of `size` bytes, never half a
// double-byte character, and terminates it.
void CopyOut(const std::string& text, char* buffer, std::size_t size) {
    // Needs `size` of at least 1; every caller checks this first. At most `size - 1` bytes are
    // copied, leaving room for the terminator.
    const std::size_t length = gbk::CutLength(text, size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

// Runs `action(engine, control)` under the lock; a missing panel or control
// gives its code instead.
template <typename Action>
int WithControl(int panel, int control, Action action) {
    Engine& engine = TheEngine();
    Lock lock(engine.mutex);
    int result = 0;
    Control* target = FindControl(engine, panel, control, &result);
    if (target == nullptr) return result;
    // The action's return value is the caller's result, so 0 means success and an error code
    // passes straight through.
    return action(engine, *target);
}

// A limit of 0 means no limit. Otherwise the text is cut to at most `limit` bytes without
// splitting a double-byte character.
std::string Cut(std::string_view text, std::size_t limit) {
    if (limit == 0) return std::string(text);
    return std::string(text.substr(0, gbk::CutLength(text, limit)));
}

// Tells the view the control's whole text (a password control's entered text,
// which the view shows masked).
void TellText(Engine& engine, int panel, int id, const Control& control) {
    Change change = MakeChange(Change::Kind::ControlText, panel, id);
    // Sends the whole text rather than a difference, together with the control's current input
    // number.
    change.text = control.password ? control.secret : control.text.str();
    change.lastInput = control.lastInput;
    Notify(engine, std::move(change));
}

// Replaces a control's text (a password control's entered text) and tells the view.
void ReplaceText(Engine& engine, int panel, int id, Control& control, std::string_view text) {
    std::string value = Cut(text, control.limit);
    // A password control keeps the entered text in `secret` and shows one '*' per character rather
    // than per byte, so a double-byte character shows as a single '*'.
    if (control.password) {
        control.text = std::string(gbk::CharacterCount(value), '*');  // one per character
        control.secret = std::move(value);
    } else {
        control.text = value;
    }
    // A replace starts a new text, so earlier appends no longer count.
    control.appendCount = 0;
    TellText(engine, panel, id, control);
}

void AppendText(Engine& engine, int panel, int id, Control& control, std::string_view text) {
    std::string_view part = text;
    if (control.limit != 0) {
        // Room left under the limit. If the text is already at or over the limit (for example
        // after the limit was lowered), the room is 0: the append then adds nothing but is still
        // counted and still reported to the view. With limit 10, 8 bytes held and "hello"
        // appended, only "he" is added.
        const std::size_t room =
            control.text.size() >= control.limit ? 0 : control.limit - control.text.size();
        part = part.substr(0, gbk::CutLength(part, room));
    }
    control.text.Append(part);
    ++control.appendCount;
    Change change = MakeChange(Change::Kind::ControlAppend, panel, id);
    // Only the part actually added is sent, so the view's copy grows by the same bytes as the
    // model's.
    change.text = std::string(part);
    change.lastInput = control.lastInput;
    Notify(engine, std::move(change));
}

int SetNumberLocked(Engine& engine, int panel, int id, Control& control, double value) {
    // Only kinds whose traits hold a number accept one. NaN is refused because clamping it would
    // give no meaningful value.
    if (!Traits(control.spec.kind).holdsNumber) return UIEInvalidValueType;
    if (std::isnan(value)) return UIEInvalidValueType;
    // With a range of 0 to 100, setting 150 stores 100, and the view is told 100. std::clamp
    // requires the spec's minimum to be no greater than its maximum.
    control.number = std::clamp(value, control.spec.minValue, control.spec.maxValue);
    Change change = MakeChange(Change::Kind::ControlNumber, panel, id);
    change.number = control.number;
    Notify(engine, std::move(change));
    return 0;
}

// The folder of the running program, from the system's link to its file. Nothing
// when that cannot be read (a path over the system's limit): no other folder
// stands in for it, least of all the working folder.
std::optional<std::string> ProjectDirLocked(Engine& engine) {
    // An override from SetProjectDirOverride wins. Otherwise the link is read again on every call;
    // the result is not stored.
    if (engine.projectDir) return engine.projectDir;
    char path[PATH_MAX + 1];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    // readlink does not terminate the path. A length that fills the whole buffer may be truncated,
    // so it is refused as well.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return std::nullopt;
    const std::string exe(path, static_cast<std::size_t>(length));
    if (exe.front() != '/') return std::nullopt;
    const std::size_t slash = exe.rfind('/');
    // "/usr/bin/app" gives "/usr/bin". A program directly under the root, such as "/app", has its
    // slash at 0 and gives "/", not an empty string.
    return exe.substr(0, slash == 0 ? 1 : slash);
}

// A callback to run once the lock is released.
struct PendingEvent {
    CtrlCallbackPtr callback = nullptr;
    int panel = 0, control = 0, event = 0;
};

// An empty slot has a null callback and does nothing, which lets fixed-size event arrays carry
// fewer events. Callbacks get null callback data and zero event data.
void Run(const PendingEvent& event) {
    if (event.callback != nullptr) {
        event.callback(event.panel, event.control, event.event, nullptr, 0, 0);
    }
}

// Moves the focus; a changed string control that loses it owes a commit.
PendingEvent MoveFocusLocked(Engine& engine, int panel, int control) {
    PendingEvent pending;
    // Focusing the control that already has focus queues nothing, so repeated input to one control
    // never commits it early.
    if (engine.focusPanel == panel && engine.focusControl == control) return pending;
    int result = 0;
    if (Control* previous = FindControl(engine, engine.focusPanel, engine.focusControl, &result);
        previous != nullptr && previous->changedSinceCommit) {
        // The flag is cleared here, under the lock, so the commit is queued once even if another
        // focus move follows before the events run.
        previous->changedSinceCommit = false;
        pending = {previous->callback, engine.focusPanel, engine.focusControl, EVENT_COMMIT};
    }
    engine.focusPanel = panel;
    engine.focusControl = control;
    return pending;
}

// Clicks need a visible, undimmed control. Indicators still count here; TakesEntry is what
// excludes them.
bool TakesInput(const Control& control) { return control.visible && !control.dimmed; }

// Typing and value changes: not on indicators.
bool TakesEntry(const Control& control) { return TakesInput(control) && !control.spec.indicator; }

int PopupCall(const PopupRequest& request, PopupAnswer* answer) {
    std::shared_ptr<View> view;
    {
        // Only the view pointer is copied under the lock. The popup, which may wait for the user,
        // runs without the lock so callbacks and other threads can still use the engine. The copy
        // also keeps the view alive if Detach resets it meanwhile.
        Lock lock(TheEngine().mutex);
        view = TheEngine().view;
    }
    if (!view) return UIENoView;
    *answer = view->Popup(request);
    return 0;
}

}  // namespace

// ---- attach ---------------------------------------------------------------------

void Attach(std::shared_ptr<View> view) {
    Engine& engine = TheEngine();
    Lock lock(engine.mutex);
    // The previous model is cleared without telling the new view, which has not yet been told
    // about any panel. The handle counter, callback table and directory override are kept.
    engine.panels.clear();
    engine.panelFiles.clear();
    engine.activePanel = 0;
    engine.focusPanel = engine.focusControl = 0;
    engine.view = std::move(view);
}

void Detach() {
    // This wait happens before the lock is taken.
    WaitForPoolIdle();
    Engine& engine = TheEngine();
    Lock lock(engine.mutex);
    for (const auto& [handle, panel] : engine.panels) {
        // The outgoing view is told of each discard before it is released, so it can drop its own
        // copy of every panel.
        Notify(engine, MakeChange(Change::Kind::PanelDiscarded, handle));
    }
    engine.panels.clear();
    engine.panelFiles.clear();
    engine.activePanel = 0;
    engine.focusPanel = engine.focusControl = 0;
    engine.view.reset();
}

bool IsAttached() {
    Lock lock(TheEngine().mutex);
    return TheEngine().view != nullptr;
}

void SetCallbackTable(const CallbackEntry* entries, std::size_t count) {
    Engine& engine = TheEngine();
    Lock lock(engine.mutex);
    engine.callbacks.clear();
    // A name that appears twice keeps its last entry. Names are resolved only in LoadPanel, so
    // panels loaded earlier keep the callbacks they were given.
    for (std::size_t i = 0; i < count; ++i) engine.callbacks[entries[i].name] = entries[i];
}

std::vector<std::string> LoadedPanelFiles() {
    Lock lock(TheEngine().mutex);
    // Sorted and without duplicates, because the model stores them in a std::set; they are the
    // paths as LoadPanel resolved them.
    return {TheEngine().panelFiles.begin(), TheEngine().panelFiles.end()};
}

void SetProjectDirOverride(std::optional<std::string> dir) {
    Lock lock(TheEngine().mutex);
    TheEngine().projectDir = std::move(dir);
}

// ---- queries --------------------------------------------------------------------

std::optional<ControlState> QueryControl(int panel, int control) {
    Engine& engine = TheEngine();
    Lock lock(engine.mutex);
    int result = 0;
    const Control* found = FindControl(engine, panel, control, &result);
    if (found == nullptr) return std::nullopt;
    ControlState state;
    state.spec = found->spec;
    // The shown text, so a password control reports its stars, not the entered text.
    state.text = found->text.str();
    state.number = found->number;
    state.visible = found->visible;
    state.dimmed = found->dimmed;
    state.password = found->password;
    state.appendCount = found->appendCount;
    return state;
}

bool PanelExists(int panel) {
    Lock lock(TheEngine().mutex);
    return FindPanel(TheEngine(), panel) != nullptr;
}

bool PanelVisible(int panel) {
    Lock lock(TheEngine().mutex);
    const Panel* found = FindPanel(TheEngine(), panel);
    return found != nullptr && found->visible;
}

std::string PanelTitle(int panel) {
    Lock lock(TheEngine().mutex);
    const Panel* found = FindPanel(TheEngine(), panel);
    return found == nullptr ? std::string() : found->title;
}

int ActivePanel() {
    Lock lock(TheEngine().mutex);
    return TheEngine().activePanel;
}

int ActiveControl(int panel) {
    Lock lock(TheEngine().mutex);
    const Panel* found = FindPanel(TheEngine(), panel);
    return found == nullptr ? 0 : found->activeControl;
}

std::vector<int> PanelHandles() {
    Lock lock(TheEngine().mutex);
    std::vector<int> handles;
    for (const auto& [handle, panel] : TheEngine().panels) handles.push_back(handle);
    return handles;
}

// ---- user input -------------------------------------------------------------------

namespace input {

namespace {

// Up to three events, run in order once the lock is released.
using Events = std::array<PendingEvent, 3>;

// Hands the control to `decide` under the lock when `accepts` it, then runs
// the events that `decide` queued.
template <typename Decide>
void Deliver(int panel, int control, bool (*accepts)(const Control&), Decide decide) {
    Engine& engine = TheEngine();
    // Every slot starts with a null callback, so slots that `decide` leaves unset run nothing.
    Events events;
    {
        Lock lock(engine.mutex);
        int result = 0;
        Control* target = FindControl(engine, panel, control, &result);
        // A missing or refusing control gets no model change and no events.
        if (target == nullptr || !accepts(*target)) return;
        decide(engine, *target, events);
    }
    // Events run after the lock is released and in slot order, so a callback may call back into
    // the engine. A commit owed by the control that lost focus runs before this control's events.
    for (const PendingEvent& event : events) Run(event);
}

bool HoldsTypedText(const Control& control) { return Traits(control.spec.kind).typedText; }

bool TakesText(const Control& control) { return TakesEntry(control) && HoldsTypedText(control); }

bool TakesNumber(const Control& control) {
    return TakesEntry(control) && Traits(control.spec.kind).typedNumber;
}

bool OwesCommit(const Control& control) { return control.changedSinceCommit; }

}  // namespace

void Click(int panel, int control) {
    Deliver(panel, control, TakesInput, [&](Engine& engine, Control& target, Events& events) {
        events[0] = MoveFocusLocked(engine, panel, control);
        // Safe to dereference: FindControl has just found a control on this panel.
        FindPanel(engine, panel)->activeControl = control;
        // A click always commits the clicked control, whether or not its text changed.
        events[1] = {target.callback, panel, control, EVENT_COMMIT};
    });
}

std::uint64_t Type(int panel, int control, const std::string& gbkText) {
    std::uint64_t number = 0;
    // The filter is only on kind. A hidden, dimmed or indicator control still comes in, so that
    // its input number advances and the view gets its model text back.
    Deliver(panel, control, HoldsTypedText, [&](Engine& engine, Control& target, Events& events) {
        // The first text typed into a control returns 1. The caller gets 0 when the control is
        // missing or its kind takes no typed text.
        number = ++target.lastInput;
        if (!TakesText(target)) {
            // The typed text is refused: the view is sent the unchanged model text along with the
            // new input number.
            TellText(engine, panel, control, target);
            return;
        }
        events[0] = MoveFocusLocked(engine, panel, control);
        ReplaceText(engine, panel, control, target, gbkText);
        // The commit is owed until Enter, Leave or a focus move settles it.
        target.changedSinceCommit = true;
        events[1] = {target.callback, panel, control, EVENT_VAL_CHANGED};
    });
    return number;
}

void Enter(int panel, int control) {
    Deliver(panel, control, TakesEntry, [&](Engine& engine, Control& target, Events& events) {
        events[0] = MoveFocusLocked(engine, panel, control);
        // Enter commits now, so a later focus move must not commit this control again.
        target.changedSinceCommit = false;
        events[1] = {target.callback, panel, control, EVENT_COMMIT};
    });
}

void Leave(int panel, int control) {
    // Leave touches only a control that owes a commit, and it does not move focus.
    Deliver(panel, control, OwesCommit, [&](Engine&, Control& target, Events& events) {
        target.changedSinceCommit = false;
        events[0] = {target.callback, panel, control, EVENT_COMMIT};
    });
}

void SetNumber(int panel, int control, double value) {
    Deliver(panel, control, TakesNumber, [&](Engine& engine, Control& target, Events& events) {
        // The focus move is computed first but kept aside; it is queued only if the value is
        // accepted.
        const PendingEvent before = MoveFocusLocked(engine, panel, control);
        if (SetNumberLocked(engine, panel, control, target, value) != 0) return;
        // A successful change gives, in order: the commit owed by the previous focus, then
        // EVENT_VAL_CHANGED, then EVENT_COMMIT for this control.
        events = {before, PendingEvent{target.callback, panel, control, EVENT_VAL_CHANGED},
                  PendingEvent{target.callback, panel, control, EVENT_COMMIT}};
    });
}

void Menu(int panel, int menuItem) {
    Engine& engine = TheEngine();
    MenuCallbackPtr callback = nullptr;
    {
        Lock lock(engine.mutex);
        Panel* owner = FindPanel(engine, panel);
        if (owner == nullptr) return;
        auto found = owner->menuItems.find(menuItem);
        if (found == owner->menuItems.end()) return;
        callback = found->second;
    }
    // An item whose callback name was empty maps to null, so choosing it does nothing. The
    // callback runs outside the lock.
    if (callback != nullptr) callback(panel, menuItem, nullptr, panel);
}

}  // namespace input

// ---- password controls --------------------------------------------------------------

namespace password {

int Convert(int panel, int control, int maxLength) {
    return cvi::WithControl(panel, control, [&](Engine& engine, Control& target) -> int {
        // Only maskable kinds can be converted.
        if (!Traits(target.spec.kind).maskable) return UIEInvalidControl;
        target.password = true;
        // A maxLength of zero or less means no limit.
        target.limit = maxLength > 0 ? static_cast<std::size_t>(maxLength) : 0;
        // The view learns the control is a password control before it receives the text, so it
        // masks that text when it arrives.
        Change change = MakeChange(Change::Kind::ControlPassword, panel, control);
        change.intValue = maxLength;
        Notify(engine, std::move(change));
        const std::string entered = target.text.str();
        // The text already shown becomes the entered text: it is cut to the new limit, stored in
        // `secret`, and replaced on screen by stars.
        ReplaceText(engine, panel, control, target, entered);
        return 0;
    });
}

int GetValue(int panel, int control, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return UIEInvalidValueType;
    return cvi::WithControl(panel, control, [&](Engine&, Control& target) -> int {
        if (!target.password) return UIEInvalidControl;
        // Copies the entered text, not the stars, cut to fit the buffer at a character boundary.
        CopyOut(target.secret, buffer, size);
        return 0;
    });
}

int SetValue(int panel, int control, const char* text) {
    return cvi::WithControl(panel, control, [&](Engine& engine, Control& target) -> int {
        if (!target.password) return UIEInvalidControl;
        // A null text clears the entered text.
        ReplaceText(engine, panel, control, target, text == nullptr ? "" : text);
        return 0;
    });
}

}  // namespace password

}  // namespace cvi

// ---- the program-facing calls ----------------------------------------------------------

using cvi::Change;
using cvi::Control;
using cvi::Engine;
using cvi::Lock;
using cvi::Panel;
using cvi::TheEngine;

int LoadPanel(int parentPanel, const char* panelFile, int panelResourceId) {
    if (panelFile == nullptr) return UIEPanelFileNotFound;
    Engine& engine = TheEngine();
    std::string path = panelFile;
    {
        Lock lock(engine.mutex);
        // Loading needs an attached view, because the new panel is announced to it.
        if (!engine.view) return UIENotAttached;
        // The parent is only checked for existence and is not recorded on the new panel.
        if (parentPanel != 0 && cvi::FindPanel(engine, parentPanel) == nullptr) {
            return UIEInvalidPanel;
        }
        // A relative path, or an empty one, is resolved against the program's folder. If that
        // folder cannot be found, the load fails instead of using the working folder.
        if (path.empty() || path.front() != '/') {
            const std::optional<std::string> folder = cvi::ProjectDirLocked(engine);
            if (!folder) return UIEPanelFileNotFound;
            path = *folder + "/" + path;
        }
    }
    std::string content;
    // The file is read and parsed without the lock, so a slow read does not block other engine
    // calls.
    switch (cvi::ReadRegularFile(path.c_str(), cvi::kPanelFileMaxBytes, content)) {
        case cvi::RegularFileRead::Read:
            break;
        case cvi::RegularFileRead::CannotOpen:
            return UIEPanelFileNotFound;
        default:
            return UIEBadPanelFile;
    }
    cvi::PanelFile file;
    // A negative parse result is an error code and is returned unchanged.
    if (int parsed = cvi::ParsePanelFile(content, file); parsed < 0) return parsed;
    auto spec = std::find_if(file.panels.begin(), file.panels.end(),
                             [&](const cvi::PanelSpec& p) { return p.number == panelResourceId; });
    if (spec == file.panels.end()) return UIEPanelNotInFile;

    // The lock is taken again for building and registering the panel.
    Lock lock(engine.mutex);
    Panel panel;
    panel.title = spec->title;
    for (const auto& controlSpec : spec->controls) {
        Control control;
        control.spec = controlSpec;
        control.text = controlSpec.text;
        control.number = controlSpec.number;
        control.visible = controlSpec.visible;
        control.dimmed = controlSpec.dimmed;
        if (cvi::Traits(controlSpec.kind).lengthLimit) {
            control.limit = static_cast<std::size_t>(controlSpec.maxLength);
        }
        if (!controlSpec.callback.empty()) {
            auto found = engine.callbacks.find(controlSpec.callback);
            if (found == engine.callbacks.end() || found->second.control == nullptr) {
                // One unknown or wrong-kind callback name fails the whole load. Nothing is
                // registered and no handle is used, because `nextHandle` only advances below.
                return UIEUnknownCallback;
            }
            control.callback = found->second.control;
        }
        panel.controls.emplace(controlSpec.id, std::move(control));
    }
    for (const auto& menu : spec->menus) {
        for (const auto& item : menu.items) {
            MenuCallbackPtr callback = nullptr;
            if (!item.callback.empty()) {
                auto found = engine.callbacks.find(item.callback);
                if (found == engine.callbacks.end() || found->second.menu == nullptr) {
                    return UIEUnknownCallback;
                }
                callback = found->second.menu;
            }
            // An item with no callback name is still registered with a null callback, so Menu
            // finds it and runs nothing.
            panel.menuItems[item.id] = callback;
        }
    }
    // The matching spec is moved out of the parsed file, which is discarded after this call.
    panel.spec = std::make_shared<const cvi::PanelSpec>(std::move(*spec));
    const int handle = engine.nextHandle++;
    Change change = cvi::MakeChange(Change::Kind::PanelLoaded, handle);
    change.spec = panel.spec;
    engine.panels.emplace(handle, std::move(panel));
    // The path is recorded after any relative name has been resolved against the program folder.
    engine.panelFiles.insert(path);
    cvi::Notify(engine, std::move(change));
    return handle;
}

namespace {

int SetPanelVisible(int panel, bool visible) {
    Engine& engine = TheEngine();
    Lock lock(engine.mutex);
    Panel* found = cvi::FindPanel(engine, panel);
    if (found == nullptr) return UIEInvalidPanel;
    found->visible = visible;
    Change change = cvi::MakeChange(Change::Kind::PanelVisible, panel);
    change.intValue = visible ? 1 : 0;
    cvi::Notify(engine, std::move(change));
    // Showing a panel makes it active, and the view hears PanelVisible before PanelActivated.
    // Hiding the active panel leaves no active panel and sends no activation change.
    if (visible) {
        engine.activePanel = panel;
        cvi::Notify(engine, cvi::MakeChange(Change::Kind::PanelActivated, panel));
    } else if (engine.activePanel == panel) {
        engine.activePanel = 0;
    }
    return 0;
}

}  // namespace

int DisplayPanel(int panel) { return SetPanelVisible(panel, true); }
int HidePanel(int panel) { return SetPanelVisible(panel, false); }

int DiscardPanel(int panel) {
    Engine& engine = TheEngine();
    Lock lock(engine.mutex);
    // The erase both checks that the panel exists and removes it. A commit owed by a focused
    // control on this panel is dropped with it.
    if (engine.panels.erase(panel) == 0) return UIEInvalidPanel;
    if (engine.activePanel == panel) engine.activePanel = 0;
    if (engine.focusPanel == panel) engine.focusPanel = engine.focusControl = 0;
    cvi::Notify(engine, cvi::MakeChange(Change::Kind::PanelDiscarded, panel));
    return 0;
}

int SetActivePanel(int panel) {
    Engine& engine = TheEngine();
    Lock lock(engine.mutex);
    if (cvi::FindPanel(engine, panel) == nullptr) return UIEInvalidPanel;
    engine.activePanel = panel;
    cvi::Notify(engine, cvi::MakeChange(Change::Kind::PanelActivated, panel));
    return 0;
}

int SetActiveCtrl(int panel, int control) {
    Engine& engine = TheEngine();
    Lock lock(engine.mutex);
    int result = 0;
    if (cvi::FindControl(engine, panel, control, &result) == nullptr) return result;
    cvi::FindPanel(engine, panel)->activeControl = control;
    // Focus is set directly rather than through MoveFocusLocked, so no commit is queued for the
    // control that had focus.
    engine.focusPanel = panel;
    engine.focusControl = control;
    cvi::Notify(engine, cvi::MakeChange(Change::Kind::ActiveControl, panel, control));
    return 0;
}

int SetPanelAttribute(int panel, int attribute, const char* value) {
    // The attribute is checked before the panel, so an unknown attribute on a missing panel
    // reports UIEInvalidAttribute.
    if (attribute != ATTR_TITLE) return UIEInvalidAttribute;
    Engine& engine = TheEngine();
    Lock lock(engine.mutex);
    Panel* found = cvi::FindPanel(engine, panel);
    if (found == nullptr) return UIEInvalidPanel;
    found->title = value == nullptr ? "" : value;
    Change change = cvi::MakeChange(Change::Kind::PanelTitle, panel);
    change.text = found->title;
    cvi::Notify(engine, std::move(change));
    return 0;
}

int SetPanelAttribute(int panel, int attribute, int value) {
    if (attribute == ATTR_VISIBLE) return SetPanelVisible(panel, value != 0);
    // For any other attribute, a missing panel reports UIEInvalidPanel before the attribute is
    // refused.
    if (!cvi::PanelExists(panel)) return UIEInvalidPanel;
    return UIEInvalidAttribute;
}

int GetPanelAttribute(int panel, int attribute, int* value) {
    if (value == nullptr) return UIEInvalidValueType;
    Engine& engine = TheEngine();
    Lock lock(engine.mutex);
    const Panel* found = cvi::FindPanel(engine, panel);
    if (found == nullptr) return UIEInvalidPanel;
    if (attribute != ATTR_VISIBLE) return UIEInvalidAttribute;
    *value = found->visible ? 1 : 0;
    return 0;
}

int SetCtrlAttribute(int panel, int control, int attribute, int value) {
    return cvi::WithControl(panel, control, [&](Engine& engine, Control& target) -> int {
        switch (attribute) {
            case ATTR_DIMMED:
                target.dimmed = value != 0;
                break;
            case ATTR_VISIBLE:
                target.visible = value != 0;
                break;
            case ATTR_MAX_ENTRY_LENGTH:
                if (value < 0) return UIEInvalidValueType;
                // A new limit applies only to later text; the text already held is not cut.
                target.limit = static_cast<std::size_t>(value);
                break;
            default:
                return UIEInvalidAttribute;
        }
        Change change = cvi::MakeChange(Change::Kind::ControlAttribute, panel, control);
        change.attribute = attribute;
        // Flags are sent as 0 or 1, while a length is sent as given. For example, dimming with 5
        // sends 1, and a maximum length of 20 sends 20.
        change.intValue = value != 0 && attribute != ATTR_MAX_ENTRY_LENGTH ? 1 : value;
        cvi::Notify(engine, std::move(change));
        return 0;
    });
}

int SetCtrlAttribute(int panel, int control, int attribute, const char* value) {
    return cvi::WithControl(panel, control, [&](Engine& engine, Control& target) -> int {
        if (attribute != ATTR_LABEL_TEXT) return UIEInvalidAttribute;
        // The label is changed in the control's own copy of the spec; the panel's shared spec
        // keeps the loaded label.
        target.spec.label = value == nullptr ? "" : value;
        Change change = cvi::MakeChange(Change::Kind::ControlLabel, panel, control);
        change.text = target.spec.label;
        cvi::Notify(engine, std::move(change));
        return 0;
    });
}

int GetCtrlAttribute(int panel, int control, int attribute, int* value) {
    if (value == nullptr) return UIEInvalidValueType;
    return cvi::WithControl(panel, control, [&](Engine&, Control& target) -> int {
        switch (attribute) {
            case ATTR_DIMMED:
                *value = target.dimmed ? 1 : 0;
                return 0;
            case ATTR_VISIBLE:
                *value = target.visible ? 1 : 0;
                return 0;
            case ATTR_MAX_ENTRY_LENGTH:
                *value = static_cast<int>(target.limit);
                return 0;
            default:
                return UIEInvalidAttribute;
        }
    });
}

int SetCtrlVal(int panel, int control, const char* value) {
    return cvi::WithControl(panel, control, [&](Engine& engine, Control& target) -> int {
        const std::string_view text = value == nullptr ? "" : value;
        const cvi::KindTraits& traits = cvi::Traits(target.spec.kind);
        if (!traits.takesText) return UIEInvalidValueType;
        // Kinds that append add the text to what they hold. All other kinds replace it, which also
        // resets the append count.
        if (traits.appends) {
            cvi::AppendText(engine, panel, control, target, text);
        } else {
            cvi::ReplaceText(engine, panel, control, target, text);
        }
        // Text set by the program is never owed a commit, and no callback runs.
        target.changedSinceCommit = false;
        return 0;
    });
}

int SetCtrlVal(int panel, int control, int value) {
    // Goes through the double overload, so the same kind check, NaN check and range clamp apply.
    return SetCtrlVal(panel, control, static_cast<double>(value));
}

int SetCtrlVal(int panel, int control, double value) {
    return cvi::WithControl(panel, control, [&](Engine& engine, Control& target) -> int {
        return cvi::SetNumberLocked(engine, panel, control, target, value);
    });
}

int GetCtrlVal(int panel, int control, int* value) {
    if (value == nullptr) return UIEInvalidValueType;
    return cvi::WithControl(panel, control, [&](Engine&, Control& target) -> int {
        if (!cvi::Traits(target.spec.kind).holdsNumber) return UIEInvalidValueType;
        // Clamped to the int range before rounding, so the cast cannot overflow: 3e10 gives
        // 2147483647. lround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
        const double number = std::clamp(target.number, -2147483648.0, 2147483647.0);
        *value = static_cast<int>(std::lround(number));
        return 0;
    });
}

int GetCtrlVal(int panel, int control, double* value) {
    if (value == nullptr) return UIEInvalidValueType;
    return cvi::WithControl(panel, control, [&](Engine&, Control& target) -> int {
        if (!cvi::Traits(target.spec.kind).holdsNumber) return UIEInvalidValueType;
        *value = target.number;
        return 0;
    });
}

int GetCtrlValText(int panel, int control, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return UIEInvalidValueType;
    return cvi::WithControl(panel, control, [&](Engine&, Control& target) -> int {
        const cvi::KindTraits& traits = cvi::Traits(target.spec.kind);
        if (!traits.holdsText) return UIEInvalidValueType;
        // Kinds whose label is their text return the label. Others return the shown text, which is
        // stars for a password control.
        cvi::CopyOut(traits.labelIsText ? target.spec.label : target.text.str(), buffer, size);
        return 0;
    });
}

int ResetTextBox(int panel, int control, const char* text) {
    return cvi::WithControl(panel, control, [&](Engine& engine, Control& target) -> int {
        // Only resettable kinds accept this. The text is always replaced, never appended, even on
        // kinds that otherwise append.
        if (!cvi::Traits(target.spec.kind).resettable) return UIEInvalidValueType;
        cvi::ReplaceText(engine, panel, control, target, text == nullptr ? "" : text);
        return 0;
    });
}

int MessagePopup(const char* title, const char* message) {
    cvi::PopupRequest request;
    request.kind = cvi::PopupRequest::Kind::Message;
    request.title = title == nullptr ? "" : title;
    request.text = message == nullptr ? "" : message;
    cvi::PopupAnswer answer;
    // Returns 0 once the popup has been shown, or UIENoView when no view is attached.
    return cvi::PopupCall(request, &answer);
}

int ConfirmPopup(const char* title, const char* message) {
    cvi::PopupRequest request;
    request.kind = cvi::PopupRequest::Kind::Confirm;
    request.title = title == nullptr ? "" : title;
    request.text = message == nullptr ? "" : message;
    cvi::PopupAnswer answer;
    if (int result = cvi::PopupCall(request, &answer); result < 0) return result;
    // Any answer other than 1 counts as "no".
    return answer.result == 1 ? 1 : 0;
}

int FileSelectPopupSized(const char* defaultDirectory, const char* defaultFileSpec,
                         const char* fileTypeList, const char* title, int buttonLabel,
                         int restrictDirectory, int restrictExtension, int allowCancel,
                         int allowMakeDirectory, char* pathName, std::size_t pathSize) {
    if (pathName == nullptr || pathSize == 0) return UIEInvalidValueType;
    cvi::PopupRequest request;
    request.kind = cvi::PopupRequest::Kind::FileSelect;
    request.title = title == nullptr ? "" : title;
    request.defaultDirectory = defaultDirectory == nullptr ? "" : defaultDirectory;
    request.defaultFileSpec = defaultFileSpec == nullptr ? "" : defaultFileSpec;
    request.fileTypeList = fileTypeList == nullptr ? "" : fileTypeList;
    request.buttonLabel = buttonLabel;
    request.restrictDirectory = restrictDirectory != 0;
    request.restrictExtension = restrictExtension != 0;
    request.allowCancel = allowCancel != 0;
    request.allowMakeDirectory = allowMakeDirectory != 0;
    cvi::PopupAnswer answer;
    if (int result = cvi::PopupCall(request, &answer); result < 0) return result;
    if (answer.result == VAL_NO_FILE_SELECTED) return VAL_NO_FILE_SELECTED;
    // A path that does not fit the caller's buffer is no usable choice.
    if (answer.path.size() + 1 > pathSize) return VAL_NO_FILE_SELECTED;
    // The copy includes the terminating null, which the size check above made room for.
    std::memcpy(pathName, answer.path.c_str(), answer.path.size() + 1);
    return answer.result;
}

int RunUserInterface() {
    std::shared_ptr<cvi::View> view;
    {
        Lock lock(TheEngine().mutex);
        view = TheEngine().view;
    }
    if (!view) return UIENoView;
    // Runs without the lock, on the copied pointer, so callbacks can use the engine and the view
    // stays alive even if Detach resets it.
    view->RunLoop();
    return 0;
}

// The return code is ignored; the view is only asked to quit.
int QuitUserInterface(int /*returnCode*/) {
    std::shared_ptr<cvi::View> view;
    {
        Lock lock(TheEngine().mutex);
        view = TheEngine().view;
    }
    if (!view) return UIENoView;
    view->Quit();
    return 0;
}

int GetProjectDirSized(char* directory, std::size_t size) {
    if (directory == nullptr || size == 0) return UIEInvalidValueType;
    std::optional<std::string> found;
    {
        Lock lock(TheEngine().mutex);
        found = cvi::ProjectDirLocked(TheEngine());
    }
    // When there is no folder or it does not fit, the buffer gets an empty string and the call
    // fails.
    if (!found || found->size() + 1 > size) {
        directory[0] = '\0';
        return UIEInvalidValueType;
    }
    std::memcpy(directory, found->c_str(), found->size() + 1);
    return 0;
}
