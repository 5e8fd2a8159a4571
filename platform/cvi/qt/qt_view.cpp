/*
 * The Qt view. Apply, Post and Quit may be called from any thread: they queue items under a mutex
 * and signal an eventfd, and a socket notifier on the GUI thread drains the queue in order.
 * Draining builds or changes panel windows, with widget signals muted, runs tasks, or ends the
 * event loop. Widgets report the operator's input through input:: calls, and typed entries go
 * through TypedEntry. Popup applies what is queued before it opens a modal dialog. Shutdown, or
 * destruction on the GUI thread, removes the notifier and every window; destruction on another
 * thread leaves the Impl behind and touches nothing of Qt.
 */
#include "qt_view.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSpinBox>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <variant>

#include "gbk.h"
#include "typed_entry.h"
#include "view_text.h"

namespace cvi {

namespace {

// Height in pixels of a caption placed just above its control's top edge.
constexpr int kCaptionHeight = 18;
// Items applied per wake-up: a flood of log lines must not starve the operator's input.
constexpr std::size_t kItemsPerWake = 500;

// A queue item of its own, so a quit takes effect only after the changes queued before it.
struct QuitRequest {};
using Item = std::variant<Change, std::function<void()>, QuitRequest>;

// A panel opens and closes by the program's calls only: the title bar's close
// button does nothing, as on a panel without a close control.
class PanelWindowWidget final : public QMainWindow {
protected:
    // spontaneous() is true for a close from the window system, such as the title bar; close()
    // called from code is accepted.
    void closeEvent(QCloseEvent* event) override {
        if (event->spontaneous()) {
            event->ignore();
        } else {
            event->accept();
        }
    }
};

struct ControlEntry {
    ControlKind kind = ControlKind::TextMessage;
    QWidget* widget = nullptr;  // owned by the panel's window
    QLabel* caption = nullptr;  // owned by the panel's window; null when none
    // A string control or a text box the operator edits; a child of the widget.
    QPointer<TypedEntry> typed;
    // Copied from the spec so that a ring's chosen index can be mapped back to its value.
    std::vector<RingItem> items;
    QColor color;  // LED lamp
};

struct PanelEntry {
    QPointer<QMainWindow> window;
    std::map<int, ControlEntry> controls;
};

int ToInt(double value) {
    if (std::isnan(value)) return 0;
    const double clamped = std::clamp(value, static_cast<double>(std::numeric_limits<int>::min()),
                                      static_cast<double>(std::numeric_limits<int>::max()));
    return static_cast<int>(std::lround(clamped));
}

// A progress control reads in percent: the bar is full at 100 (or at a lower
// maximum); a value above shows as a full bar with its own number.
void ShowProgress(QProgressBar* bar, double number) {
    // With range 0 to 100 and a number of 150, the bar sits at 100 but reads "150%".
    const int value = ToInt(number);
    bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
    bar->setFormat(QStringLiteral("%1%").arg(value));
}

QColor ReadableTextOn(const QColor& face) {
    // Lightness runs 0 to 255, so a face darker than about mid-grey gets white text and any other
    // face gets black.
    return face.lightness() < 140 ? QColor(Qt::white) : QColor(Qt::black);
}

void SetLedLook(QLabel* led, const QColor& color, bool on) {
    // An unlit lamp is the color at one third of its brightness. A radius of half the shorter side
    // makes the square label round.
    const QColor lamp = on ? color : color.darker(300);
    const int radius = std::max(1, std::min(led->width(), led->height()) / 2);
    led->setStyleSheet(QStringLiteral("QLabel { background-color: %1; border: 1px solid %2; "
                                      "border-radius: %3px; }")
                           .arg(lamp.name(), color.darker(200).name())
                           .arg(radius));
    // The lit state is also kept as a property, so it can be read without parsing the style sheet.
    led->setProperty("lit", on);
}

void SetTextColor(QWidget* widget, QPalette::ColorRole role, const std::string& color) {
    // An empty color keeps the widget's palette.
    if (color.empty()) return;
    QPalette palette = widget->palette();
    palette.setColor(role, QColor(QString::fromStdString(color)));
    widget->setPalette(palette);
}

void SetFontSize(QWidget* widget, int points) {
    // Zero or a negative size keeps the default font size.
    if (points <= 0) return;
    QFont font = widget->font();
    font.setPointSize(points);
    widget->setFont(font);
}

// Name filters for the file dialog: the default spec first, then the type list
// (';'-separated). "*.*" means every file, which Qt writes "*".
QStringList NameFilters(const PopupRequest& request) {
    QStringList filters;
    auto add = [&filters](const QString& pattern) {
        QString trimmed = pattern.trimmed();
        if (trimmed.isEmpty()) return;
        if (trimmed == QLatin1String("*.*")) trimmed = QStringLiteral("*");
        if (!filters.contains(trimmed)) filters.append(trimmed);
    };
    const QString spec = FromGbk(request.defaultFileSpec);
    // The default spec counts only if it has a wildcard, so a plain file name is not made a
    // filter.
    if (spec.contains(QLatin1Char('*')) || spec.contains(QLatin1Char('?'))) add(spec);
    if (!request.restrictExtension) {
        // For example, a spec "*.txt" and a list "*.txt;*.*" give the filters "*.txt" and "*".
        // Empty parts and repeats are dropped.
        for (const QString& part : FromGbk(request.fileTypeList).split(QLatin1Char(';'))) add(part);
    }
    // With no usable pattern at all, every file is shown.
    if (filters.isEmpty()) filters.append(QStringLiteral("*"));
    return filters;
}

}  // namespace

struct QtView::Impl {
    std::mutex mutex;
    std::deque<Item> queue;  // guarded by mutex
    // Set false by Shutdown or by an off-thread destructor; Push then drops new items.
    bool alive = true;       // guarded by mutex
    // An eventfd counter, readable while it is nonzero; one write stands for all items queued
    // since the last read.
    int wakeFd = -1;         // eventfd: written under mutex, read on the GUI thread

    // GUI thread only from here on.
    QSocketNotifier* notifier = nullptr;
    std::map<int, PanelEntry> panels;
    ViewMute mute;  // on while a model change is applied: widget signals are then no input
    bool inLoop = false;
    bool quitPending = false;  // a quit that came before the loop ran
    bool quitWhenLoopStarts = false;

    // mutex held: the queue was empty, so the GUI thread may be asleep.
    void WakeLocked() const {
        // Writes 1 to the counter. The notifier then fires on the GUI thread.
        const std::uint64_t one = 1;
        // A full counter (never in practice) still leaves the descriptor readable.
        [[maybe_unused]] ssize_t written = ::write(wakeFd, &one, sizeof one);
    }

    void Push(Item item) {
        std::lock_guard lock(mutex);
        if (!alive) return;
        queue.push_back(std::move(item));
        // Only the push that makes the queue non-empty signals, since one wake drains every item
        // queued up to then.
        if (queue.size() == 1) WakeLocked();
    }

    // Takes items one at a time, so that a popup opened by one of them (whose
    // loop drains further) keeps the order of the rest.
    void Drain(std::size_t limit) {
        // The lock is held only while an item is taken, never while it runs. Items may then push
        // more, other threads may keep queuing, and a nested Drain from a popup continues from the
        // same queue.
        for (std::size_t done = 0; done < limit; ++done) {
            Item item;
            {
                std::lock_guard lock(mutex);
                if (queue.empty()) return;
                item = std::move(queue.front());
                queue.pop_front();
            }
            Run(item);
        }
        std::lock_guard lock(mutex);
        // After the limit, signal again instead of looping, so Qt handles pending input events
        // before the next batch.
        if (!queue.empty()) WakeLocked();  // the rest after the input waiting meanwhile
    }

    void OnWake() {
        std::uint64_t count = 0;
        // The read resets the counter so that the notifier stops firing. The descriptor is
        // non-blocking, so a read with nothing pending returns at once.
        [[maybe_unused]] ssize_t got = ::read(wakeFd, &count, sizeof count);
        Drain(kItemsPerWake);
    }

    void Run(Item& item) {
        if (auto* change = std::get_if<Change>(&item)) {
            // Muted while applying, so signals that the widgets emit for the model's own changes
            // are not sent back as input.
            const ViewMute::Scope quiet(mute);
            ApplyChange(*change);
        } else if (auto* task = std::get_if<std::function<void()>>(&item)) {
            if (*task) (*task)();
        } else if (inLoop) {
            // exit(), not quit(): Qt 6's quit() first tries to close every window.
            QCoreApplication::exit(0);
        } else {
            // The quit is remembered; RunLoop then returns without starting the loop.
            quitPending = true;
        }
    }

    ControlEntry* FindControl(int panel, int control) {
        auto found = panels.find(panel);
        // The QPointer turns null once its window is deleted, so controls of a deleted window are
        // not found.
        if (found == panels.end() || found->second.window.isNull()) return nullptr;
        auto entry = found->second.controls.find(control);
        return entry == found->second.controls.end() ? nullptr : &entry->second;
    }

    QMainWindow* FindWindow(int panel) const {
        auto found = panels.find(panel);
        return found == panels.end() ? nullptr : found->second.window.data();
    }

    // ---- building -------------------------------------------------------------

    void BuildPanel(int handle, const PanelSpec& spec) {
        // Loading over an existing handle deletes the old window later; its entry is replaced at
        // the end of this method.
        if (auto old = panels.find(handle); old != panels.end() && old->second.window) {
            old->second.window->deleteLater();
        }
        auto* window = new PanelWindowWidget;
        window->setObjectName(QStringLiteral("panel_%1").arg(handle));
        window->setWindowTitle(FromGbk(spec.title));
        auto* canvas = new QWidget(window);
        canvas->setFixedSize(std::max(1, spec.width), std::max(1, spec.height));
        window->setCentralWidget(canvas);
        for (const MenuSpec& menuSpec : spec.menus) {
            QMenu* menu = window->menuBar()->addMenu(FromGbk(menuSpec.label));
            for (const MenuItemSpec& item : menuSpec.items) {
                QAction* action = menu->addAction(FromGbk(item.label));
                action->setObjectName(QStringLiteral("menu_%1_%2").arg(handle).arg(item.id));
                const int itemId = item.id;
                // The action is the connection's context, so the connection ends when the action
                // is deleted.
                QObject::connect(action, &QAction::triggered, action,
                                 [handle, itemId] { input::Menu(handle, itemId); });
            }
        }
        PanelEntry entry;
        entry.window = window;
        for (const ControlSpec& control : spec.controls) {
            entry.controls[control.id] = BuildControl(handle, canvas, control);
        }
        // The window is fixed at its size hint, so the operator cannot resize the panel.
        window->adjustSize();
        window->setFixedSize(window->sizeHint());
        panels[handle] = std::move(entry);
    }

    QLabel* MakeCaption(QWidget* canvas, const ControlSpec& spec) {
        if (spec.label.empty()) return nullptr;
        auto* caption = new QLabel(FromGbk(spec.label), canvas);
        if (spec.kind == ControlKind::Led) {
            // An LED's caption sits to the right of the lamp, 6 pixels away and as high as the
            // lamp. Other captions sit above the control, kCaptionHeight high and at least 60
            // wide.
            const int diameter = std::min(spec.width, spec.height);
            caption->setGeometry(spec.left + diameter + 6, spec.top, std::max(spec.width, 120),
                                 diameter);
            caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        } else {
            caption->setGeometry(spec.left, spec.top - kCaptionHeight, std::max(spec.width, 60),
                                 kCaptionHeight);
            caption->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        }
        return caption;
    }

    ControlEntry BuildControl(int handle, QWidget* canvas, const ControlSpec& spec) {
        ControlEntry entry;
        entry.kind = spec.kind;
        const KindTraits& traits = Traits(spec.kind);
        const bool typed = TakesTyping(spec.kind, spec.indicator);
        // The limit is 0 for kinds without a length limit; a negative maxLength also becomes 0.
        const std::size_t limit =
            traits.lengthLimit ? static_cast<std::size_t>(std::max(0, spec.maxLength)) : 0;
        entry.items = spec.items;
        const int id = spec.id;
        switch (spec.kind) {
            case ControlKind::Command: {
                auto* button = new QPushButton(FromGbk(spec.label), canvas);
                if (!spec.color.empty()) {
                    const QColor face(QString::fromStdString(spec.color));
                    // The text is white or black to suit the face. The pressed state uses the
                    // darker border color.
                    button->setStyleSheet(
                        QStringLiteral(
                            "QPushButton { background-color: %1; color: %2; border: 1px solid %3;"
                            " border-radius: 6px; }"
                            " QPushButton:pressed { background-color: %3; }"
                            " QPushButton:disabled { background-color: #c8c8c8; color: #808080;"
                            " border-color: #a0a0a0; }")
                            .arg(face.name(), ReadableTextOn(face).name(),
                                 face.darker(140).name()));
                }
                QObject::connect(button, &QPushButton::clicked, button,
                                 [handle, id] { input::Click(handle, id); });
                entry.widget = button;
                break;
            }
            case ControlKind::TextMessage: {
                auto* label = new QLabel(FromGbk(spec.text), canvas);
                label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
                SetTextColor(label, QPalette::WindowText, spec.color);
                entry.widget = label;
                break;
            }
            case ControlKind::String: {
                auto* edit = new QLineEdit(FromGbk(spec.text), canvas);
                // Read-only unless this kind and indicator setting take typing.
                edit->setReadOnly(!typed);
                SetTextColor(edit, QPalette::Text, spec.color);
                // The entry gets the mute so that it can tell model changes from typing.
                entry.typed = new TypedEntry(edit, handle, id, limit, mute);
                entry.widget = edit;
                break;
            }
            case ControlKind::Numeric: {
                auto* spin = new QSpinBox(canvas);
                spin->setRange(ToInt(spec.minValue), ToInt(spec.maxValue));
                spin->setValue(ToInt(spec.number));
                // One value per finished entry, not one per digit typed.
                spin->setKeyboardTracking(false);
                QObject::connect(spin, &QSpinBox::valueChanged, spin,
                                 [this, handle, id](int value) {
                                     // Muted changes are the model's own, so nothing is sent back
                                     // for them.
                                     if (!mute.On()) input::SetNumber(handle, id, value);
                                 });
                entry.widget = spin;
                break;
            }
            case ControlKind::Ring: {
                auto* combo = new QComboBox(canvas);
                for (const RingItem& item : spec.items)
                    combo->addItem(FromGbk(item.label), item.value);
                // findData gives -1 when no item has the value, which leaves the combo with no
                // selection.
                combo->setCurrentIndex(combo->findData(ToInt(spec.number)));
                // activated is emitted only when the user chooses, not on setCurrentIndex, so
                // model changes never come back as input.
                QObject::connect(
                    combo, &QComboBox::activated, combo,
                    [this, handle, id](int index) { OnRingChosen(handle, id, index); });
                entry.widget = combo;
                break;
            }
            case ControlKind::TextBox: {
                auto* box = new QPlainTextEdit(canvas);
                box->setPlainText(FromGbk(spec.text));
                if (!typed) {
                    // A log: read, scrolled and copied from, never typed into.
                    box->setReadOnly(true);
                    box->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
                } else {
                    entry.typed = new TypedEntry(box, handle, id, limit, mute);
                }
                SetTextColor(box, QPalette::Text, spec.color);
                entry.widget = box;
                break;
            }
            case ControlKind::Led: {
                auto* led = new QLabel(canvas);
                // The lamp is a square of the shorter side, at least 4 pixels.
                const int diameter = std::max(4, std::min(spec.width, spec.height));
                led->setGeometry(spec.left, spec.top, diameter, diameter);
                entry.color =
                    QColor(QString::fromStdString(spec.color.empty() ? "#00c000" : spec.color));
                SetLedLook(led, entry.color, spec.number != 0);
                entry.widget = led;
                break;
            }
            case ControlKind::Progress: {
                auto* bar = new QProgressBar(canvas);
                const int least = ToInt(spec.minValue);
                // The maximum is capped at 100 and never below the minimum: min 0 and max 500 give
                // 0 to 100, so 250 shows a full bar reading "250%".
                bar->setRange(least, std::max(least, std::min(ToInt(spec.maxValue), 100)));
                ShowProgress(bar, spec.number);
                bar->setTextVisible(true);
                if (!spec.color.empty()) {
                    bar->setStyleSheet(
                        QStringLiteral(
                            "QProgressBar { border: 1px solid #909090; border-radius: 4px;"
                            " text-align: center; background: #f0f0f0; }"
                            " QProgressBar::chunk { background-color: %1; }")
                            .arg(QString::fromStdString(spec.color)));
                }
                entry.widget = bar;
                break;
            }
        }
        // Stable object names let tests find widgets by panel and control id.
        entry.widget->setObjectName(QStringLiteral("ctrl_%1_%2").arg(handle).arg(id));
        if (spec.kind != ControlKind::Led) {
            // An LED already has its own square geometry, so the spec's width and height are not
            // applied to it.
            entry.widget->setGeometry(spec.left, spec.top, spec.width, spec.height);
        }
        if (traits.label == LabelPlace::Caption) {
            entry.caption = MakeCaption(canvas, spec);
        }
        SetFontSize(entry.widget, spec.fontSize);
        SetDimmed(entry, spec.dimmed);
        SetVisible(entry, spec.visible);
        return entry;
    }

    static void SetDimmed(ControlEntry& entry, bool dimmed) {
        entry.widget->setEnabled(!dimmed);
        if (entry.caption != nullptr) entry.caption->setEnabled(!dimmed);
    }

    static void SetVisible(ControlEntry& entry, bool visible) {
        entry.widget->setVisible(visible);
        if (entry.caption != nullptr) entry.caption->setVisible(visible);
    }

    // ---- the operator's input ---------------------------------------------------------

    void OnRingChosen(int handle, int id, int index) {
        ControlEntry* entry = FindControl(handle, id);
        // Combo indexes follow the order of items, since both were filled from the same spec list.
        if (entry == nullptr || index < 0 || index >= static_cast<int>(entry->items.size())) return;
        input::SetNumber(handle, id, entry->items[static_cast<std::size_t>(index)].value);
    }

    // ---- model changes ----------------------------------------------------------------

    void ApplyChange(const Change& change) {
        switch (change.kind) {
            case Change::Kind::PanelLoaded:
                // A load without a spec changes nothing.
                if (change.spec) BuildPanel(change.panel, *change.spec);
                return;
            case Change::Kind::PanelDiscarded: {
                auto found = panels.find(change.panel);
                if (found == panels.end()) return;
                if (QMainWindow* window = found->second.window.data()) {
                    window->hide();
                    // Later: a handler of one of its widgets may be on the stack.
                    window->deleteLater();
                }
                // Erased at once, so later changes for this panel find nothing even while the
                // window awaits deletion.
                panels.erase(found);
                return;
            }
            case Change::Kind::PanelVisible:
                if (QMainWindow* window = FindWindow(change.panel)) {
                    window->setVisible(change.intValue != 0);
                    // Showing also raises the window above the others.
                    if (change.intValue != 0) window->raise();
                }
                return;
            case Change::Kind::PanelActivated:
                // Only a visible window is raised and activated; a hidden one stays hidden.
                if (QMainWindow* window = FindWindow(change.panel); window && window->isVisible()) {
                    window->raise();
                    window->activateWindow();
                }
                return;
            case Change::Kind::PanelTitle:
                if (QMainWindow* window = FindWindow(change.panel)) {
                    window->setWindowTitle(FromGbk(change.text));
                }
                return;
            default:
                break;
        }
        // Control changes for an unknown panel or control are dropped.
        ControlEntry* entry = FindControl(change.panel, change.control);
        if (entry == nullptr) return;
        switch (change.kind) {
            case Change::Kind::ControlText:
                if (entry->typed) {
                    // lastInput is passed along so that the typed entry can decide whether this
                    // change may replace what the operator typed.
                    entry->typed->ShowText(change.text, change.lastInput);
                } else {
                    SetText(*entry, change.text);
                }
                break;
            case Change::Kind::ControlAppend:
                if (entry->typed) {
                    entry->typed->AppendText(change.text, change.lastInput);
                } else if (auto* box = qobject_cast<QPlainTextEdit*>(entry->widget)) {
                    AppendToBox(box, FromGbk(change.text));
                }
                break;
            case Change::Kind::ControlNumber:
                SetNumber(*entry, change.number);
                break;
            case Change::Kind::ControlAttribute:
                SetAttribute(*entry, change.attribute, change.intValue);
                break;
            case Change::Kind::ControlLabel:
                SetLabel(*entry, change.text);
                break;
            case Change::Kind::ControlPassword:
                if (entry->typed) {
                    entry->typed->MakePassword(
                        static_cast<std::size_t>(std::max(0, change.intValue)));
                }
                break;
            case Change::Kind::ActiveControl:
                entry->widget->setFocus(Qt::OtherFocusReason);
                break;
            default:
                break;
        }
    }

    // A text message's text, or a whole log's.
    static void SetText(ControlEntry& entry, const std::string& text) {
        const QString value = FromGbk(text);
        if (entry.kind == ControlKind::TextMessage) {
            static_cast<QLabel*>(entry.widget)->setText(value);
        } else if (entry.kind == ControlKind::TextBox) {
            auto* box = static_cast<QPlainTextEdit*>(entry.widget);
            box->setPlainText(value);
            box->moveCursor(QTextCursor::End);
        }
    }

    static void SetNumber(ControlEntry& entry, double number) {
        switch (entry.kind) {
            case ControlKind::Numeric: {
                static_cast<QSpinBox*>(entry.widget)->setValue(ToInt(number));
                break;
            }
            case ControlKind::Ring: {
                auto* combo = static_cast<QComboBox*>(entry.widget);
                // A value that no item has clears the selection, as at build time.
                combo->setCurrentIndex(combo->findData(ToInt(number)));
                break;
            }
            case ControlKind::Led:
                SetLedLook(static_cast<QLabel*>(entry.widget), entry.color, number != 0);
                break;
            case ControlKind::Progress:
                ShowProgress(static_cast<QProgressBar*>(entry.widget), number);
                break;
            default:
                break;
        }
    }

    // Attributes not listed here are ignored.
    static void SetAttribute(ControlEntry& entry, int attribute, int value) {
        switch (attribute) {
            case ATTR_DIMMED:
                SetDimmed(entry, value != 0);
                break;
            case ATTR_VISIBLE:
                SetVisible(entry, value != 0);
                break;
            case ATTR_MAX_ENTRY_LENGTH:
                if (entry.typed)
                    entry.typed->SetLimit(static_cast<std::size_t>(std::max(0, value)));
                break;
            default:
                break;
        }
    }

    // A face label is the button text. Otherwise the caption changes, and a control built without
    // a caption, because its label was empty, ignores label changes.
    static void SetLabel(ControlEntry& entry, const std::string& text) {
        if (Traits(entry.kind).label == LabelPlace::Face) {
            static_cast<QPushButton*>(entry.widget)->setText(FromGbk(text));
        } else if (entry.caption != nullptr) {
            entry.caption->setText(FromGbk(text));
        }
    }

    // The active window is the parent if it is one of the panels. Otherwise the first visible
    // panel by handle order is used. With neither, the dialog has no parent.
    QWidget* PopupParent() const {
        QWidget* active = QApplication::activeWindow();
        for (const auto& [handle, panel] : panels) {
            if (panel.window && panel.window == active) return active;
        }
        for (const auto& [handle, panel] : panels) {
            if (panel.window && panel.window->isVisible()) return panel.window.data();
        }
        return nullptr;
    }

    void DeleteWindows() {
        // Deleted directly, since this runs on the GUI thread.
        for (auto& [handle, panel] : panels) delete panel.window.data();
        panels.clear();
        // Windows of discarded panels waiting for their deferred delete.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// Must be built on the thread of an existing QApplication; anything else throws.
QtView::QtView() : impl_(std::make_unique<Impl>()) {
    if (QCoreApplication::instance() == nullptr ||
        QThread::currentThread() != QCoreApplication::instance()->thread()) {
        throw std::runtime_error("QtView needs a QApplication on this thread");
    }
    // Non-blocking, so OnWake's read never waits, and closed on exec.
    impl_->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl_->wakeFd < 0) throw std::runtime_error("QtView cannot make its wake-up descriptor");
    impl_->notifier = new QSocketNotifier(impl_->wakeFd, QSocketNotifier::Read);
    Impl* impl = impl_.get();
    // The handler holds a raw pointer to the Impl, which must therefore outlive the notifier.
    QObject::connect(impl_->notifier, &QSocketNotifier::activated, impl_->notifier,
                     [impl] { impl->OnWake(); });
    // The loop ends by QuitUserInterface only, not when a panel is hidden.
    QApplication::setQuitOnLastWindowClosed(false);
}

QtView::~QtView() {
    const bool onGuiThread = QCoreApplication::instance() != nullptr &&
                             QThread::currentThread() == QCoreApplication::instance()->thread();
    // Off the GUI thread, queued items are discarded and no widget or descriptor is touched.
    if (!onGuiThread) {
        // Nothing of Qt may be touched from here: stop taking changes and leave
        // the state to the notifier, which may still wake on the GUI thread.
        {
            std::lock_guard lock(impl_->mutex);
            impl_->alive = false;
            impl_->queue.clear();
        }
        if (impl_->notifier != nullptr) impl_->notifier->deleteLater();
        static_cast<void>(
            impl_.release());  // deliberately kept: the notifier's handler points into it
        return;
    }
    // The notifier goes first, so it never fires on the descriptor closed next.
    Shutdown();
    if (impl_->wakeFd >= 0) ::close(impl_->wakeFd);
}

void QtView::Apply(Change change) { impl_->Push(std::move(change)); }

void QtView::Post(std::function<void()> task) { impl_->Push(std::move(task)); }

void QtView::Quit() { impl_->Push(QuitRequest{}); }

// Drains with no limit; RunLoop and Popup use this.
void QtView::ApplyPending() { impl_->Drain(std::numeric_limits<std::size_t>::max()); }

// Only the next RunLoop reads this flag, and it clears it.
void QtView::QuitWhenLoopStarts() { impl_->quitWhenLoopStarts = true; }

void QtView::RunLoop() {
    // Items queued before the loop are applied first. A QuitRequest among them sets quitPending.
    ApplyPending();
    if (impl_->quitPending) {
        impl_->quitPending = false;
        return;
    }
    if (impl_->quitWhenLoopStarts) {
        impl_->quitWhenLoopStarts = false;
        // A zero timer fires only once exec has started, so the loop starts, handles what is
        // pending and ends.
        QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    }
    // While this is set, a drained QuitRequest exits the loop instead of being kept for later.
    impl_->inLoop = true;
    QApplication::exec();
    impl_->inLoop = false;
}

PopupAnswer QtView::Popup(const PopupRequest& request) {
    // The operator sees the window as the program left it before the question.
    ApplyPending();
    QWidget* parent = impl_->PopupParent();
    PopupAnswer answer;
    switch (request.kind) {
        case PopupRequest::Kind::Message: {
            QMessageBox box(QMessageBox::Information, FromGbk(request.title), FromGbk(request.text),
                            QMessageBox::Ok, parent);
            box.setObjectName(QStringLiteral("popup_message"));
            // exec runs a nested event loop. The notifier can fire in it, so queued changes keep
            // being applied while the dialog is open.
            box.exec();
            break;
        }
        case PopupRequest::Kind::Confirm: {
            QMessageBox box(QMessageBox::Question, FromGbk(request.title), FromGbk(request.text),
                            QMessageBox::Yes | QMessageBox::No, parent);
            box.setObjectName(QStringLiteral("popup_confirm"));
            // No is the default, so Enter answers no.
            box.setDefaultButton(QMessageBox::No);
            answer.result = box.exec() == QMessageBox::Yes ? 1 : 0;
            break;
        }
        case PopupRequest::Kind::FileSelect: {
            QFileDialog dialog(parent, FromGbk(request.title), FromGbk(request.defaultDirectory));
            dialog.setObjectName(QStringLiteral("popup_file"));
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::ExistingFile);
            // Making directories is allowed only when the request allows it.
            dialog.setOption(QFileDialog::ReadOnly, !request.allowMakeDirectory);
            dialog.setNameFilters(NameFilters(request));
            // This result stays on cancel and for a path that GBK cannot hold.
            answer.result = VAL_NO_FILE_SELECTED;
            if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
                const QString path = dialog.selectedFiles().constFirst();
                // A path GBK cannot hold names no file the program could open: no choice.
                if (std::optional<std::string> gbkPath = gbk::FromUtf8(path.toStdString())) {
                    answer.path = *std::move(gbkPath);
                    // A path that exists is an existing file; otherwise the result is a new file.
                    answer.result = QFileInfo::exists(path) ? VAL_EXISTING_FILE_SELECTED
                                                            : VAL_NEW_FILE_SELECTED;
                }
            }
            break;
        }
    }
    return answer;
}

void QtView::Shutdown() {
    {
        std::lock_guard lock(impl_->mutex);
        // A second call returns here, so Shutdown may run more than once.
        if (!impl_->alive && impl_->notifier == nullptr) return;
        impl_->alive = false;
        impl_->queue.clear();
    }
    // Deleted outside the lock, which guards only the queue and alive.
    delete impl_->notifier;
    impl_->notifier = nullptr;
    impl_->DeleteWindows();
}

QWidget* QtView::PanelWindow(int panel) const { return impl_->FindWindow(panel); }

// Null when the panel or control is unknown, or the panel's window is gone.
QWidget* QtView::ControlWidget(int panel, int control) const {
    ControlEntry* entry = impl_->FindControl(panel, control);
    return entry == nullptr ? nullptr : entry->widget;
}

}  // namespace cvi
