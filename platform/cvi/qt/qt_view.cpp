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
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QSpinBox>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <QValidator>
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

namespace cvi {

namespace {

QString FromGbk(std::string_view gbkText) { return QString::fromStdString(gbk::ToUtf8(gbkText)); }

bool IsKeptByte(QChar character) { return gbk::IsKeptByte(character.unicode()); }

// Takes out of `text` every character GBK cannot hold (a lone surrogate too, and
// a kept byte's code point that is not in `allowedKept`: it stands for a byte of a
// text, not for a character; null allows every one) and what goes beyond `limit`
// GBK bytes (0: no limit), never splitting a character; moves `cursor` back past
// what was taken before it. Such a character is refused, never entered as '?'.
// Gives the text in GBK; nothing when what is left puts a kept byte beside a byte
// it would join into a character: the bytes would read back as another text, so
// the edit is refused whole.
std::optional<std::string> KeepHoldable(QString& text, int* cursor, const QString* allowedKept,
                                        std::size_t limit) {
    const auto refusedKept = [allowedKept](QChar c) {
        return IsKeptByte(c) && allowedKept != nullptr && !allowedKept->contains(c);
    };
    if (!std::any_of(text.cbegin(), text.cend(),
                     [&](QChar c) { return c.isSurrogate() || refusedKept(c); })) {
        std::optional<std::string> whole = gbk::FromUtf8AsShown(text.toStdString());
        if (whole && (limit == 0 || whole->size() <= limit)) return *std::move(whole);
    }
    QString kept;
    std::size_t bytes = 0;
    bool full = false;
    const int oldCursor = *cursor;
    for (qsizetype at = 0; at < text.size();) {
        const bool pair =
            text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate();
        const qsizetype width = pair ? 2 : 1;
        const QString character = text.mid(at, width);
        const bool refused = (!pair && text[at].isSurrogate()) || refusedKept(text[at]);
        std::optional<std::string> converted;
        if (!full && !refused) converted = gbk::FromUtf8KeepingBytes(character.toStdString());
        if (converted && limit != 0 && bytes + converted->size() > limit) {
            full = true;  // the rest goes too: the text is cut, not thinned
            converted.reset();
        }
        if (converted) {
            kept += character;
            bytes += converted->size();
        } else if (at < oldCursor) {
            *cursor -= static_cast<int>(std::min<qsizetype>(width, oldCursor - at));
        }
        at += width;
    }
    text = kept;
    // What was taken out may have brought a kept byte to a neighbour it joins.
    return gbk::FromUtf8AsShown(text.toStdString());
}

// A text entry's guard: what the entry cannot hold is not entered (typed, pasted,
// dropped or committed by an input method alike), and an edit that would join a
// kept byte to its neighbour is refused whole: the entry puts back its text and
// cursor. `admit` is KeepHoldable with the entry's kept bytes and limit.
class HoldableTextValidator final : public QValidator {
public:
    HoldableTextValidator(QObject* parent, std::function<bool(QString&, int&)> admit)
        : QValidator(parent), admit_(std::move(admit)) {}
    State validate(QString& input, int& position) const override {
        return admit_(input, position) ? Acceptable : Invalid;
    }

private:
    std::function<bool(QString&, int&)> admit_;
};

constexpr int kCaptionHeight = 18;
// Items applied per wake-up: a flood of log lines must not starve the operator's input.
constexpr std::size_t kItemsPerWake = 500;

struct QuitRequest {};
using Item = std::variant<Change, std::function<void()>, QuitRequest>;

// A panel opens and closes by the program's calls only: the title bar's close
// button does nothing, as on a panel without a close control.
class PanelWindowWidget final : public QMainWindow {
protected:
    void closeEvent(QCloseEvent* event) override {
        if (event->spontaneous()) {
            event->ignore();
        } else {
            event->accept();
        }
    }
};

// Tells when the watched widget loses the focus (text boxes have no signal for it).
class FocusOutWatch final : public QObject {
public:
    FocusOutWatch(QObject* parent, std::function<void()> onFocusOut)
        : QObject(parent), onFocusOut_(std::move(onFocusOut)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusOut) onFocusOut_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onFocusOut_;
};

struct ControlEntry {
    ControlKind kind = ControlKind::TextMessage;
    QWidget* widget = nullptr;  // owned by the panel's window
    QLabel* caption = nullptr;  // owned by the panel's window; null when none
    std::size_t limit = 0;      // entries: most GBK bytes, 0 none
    // Typed entries: the kept bytes' code points that the program's texts brought.
    // The operator may put those back (undo, drag, paste); any other is refused.
    QString keptBytes;
    // Typed entries: the text the model holds, as shown, and where the cursor
    // stood in it; a refused edit puts them back.
    QString accepted;
    int acceptedCursor = 0;
    // What the operator entered here that the model has not echoed yet, oldest
    // first. An echo the operator has typed past (fast typing, a barcode scanner)
    // must not put the widget back to it: the typing after it would land at the
    // wrong place.
    std::deque<std::string> textsInFlight;
    std::vector<RingItem> items;
    QColor color;  // LED lamp
};

// Entries kept in flight at most: those the model refused never come back.
constexpr std::size_t kMaxInFlight = 256;

void SentToModel(std::deque<std::string>& inFlight, std::string value) {
    inFlight.push_back(std::move(value));
    if (inFlight.size() > kMaxInFlight) inFlight.pop_front();
}

// True when `value` comes back from the model as the echo of an entry sent from
// here; that entry and those sent before it are then settled.
bool IsOwnEcho(std::deque<std::string>& inFlight, const std::string& value) {
    const auto found = std::find(inFlight.begin(), inFlight.end(), value);
    if (found == inFlight.end()) return false;
    inFlight.erase(inFlight.begin(), std::next(found));
    return true;
}

void AllowKeptBytes(ControlEntry& entry, const QString& text) {
    for (QChar character : text) {
        if (IsKeptByte(character) && !entry.keptBytes.contains(character)) {
            entry.keptBytes += character;
        }
    }
}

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
    const int value = ToInt(number);
    bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
    bar->setFormat(QStringLiteral("%1%").arg(value));
}

QColor ReadableTextOn(const QColor& face) {
    return face.lightness() < 140 ? QColor(Qt::white) : QColor(Qt::black);
}

void SetLedLook(QLabel* led, const QColor& color, bool on) {
    const QColor lamp = on ? color : color.darker(300);
    const int radius = std::max(1, std::min(led->width(), led->height()) / 2);
    led->setStyleSheet(QStringLiteral("QLabel { background-color: %1; border: 1px solid %2; "
                                      "border-radius: %3px; }")
                           .arg(lamp.name(), color.darker(200).name())
                           .arg(radius));
    led->setProperty("lit", on);
}

void SetTextColor(QWidget* widget, QPalette::ColorRole role, const std::string& color) {
    if (color.empty()) return;
    QPalette palette = widget->palette();
    palette.setColor(role, QColor(QString::fromStdString(color)));
    widget->setPalette(palette);
}

void SetFontSize(QWidget* widget, int points) {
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
    if (spec.contains(QLatin1Char('*')) || spec.contains(QLatin1Char('?'))) add(spec);
    if (!request.restrictExtension) {
        for (const QString& part : FromGbk(request.fileTypeList).split(QLatin1Char(';'))) add(part);
    }
    if (filters.isEmpty()) filters.append(QStringLiteral("*"));
    return filters;
}

}  // namespace

struct QtView::Impl {
    std::mutex mutex;
    std::deque<Item> queue;  // guarded by mutex
    bool alive = true;       // guarded by mutex
    int wakeFd = -1;         // eventfd: written under mutex, read on the GUI thread

    // GUI thread only from here on.
    QSocketNotifier* notifier = nullptr;
    std::map<int, PanelEntry> panels;
    int applying = 0;  // > 0 while a model change is applied: widget signals are then no input
    bool inLoop = false;
    bool quitPending = false;  // a quit that came before the loop ran
    bool quitWhenLoopStarts = false;

    // mutex held: the queue was empty, so the GUI thread may be asleep.
    void WakeLocked() const {
        const std::uint64_t one = 1;
        // A full counter (never in practice) still leaves the descriptor readable.
        [[maybe_unused]] ssize_t written = ::write(wakeFd, &one, sizeof one);
    }

    void Push(Item item) {
        std::lock_guard lock(mutex);
        if (!alive) return;
        queue.push_back(std::move(item));
        if (queue.size() == 1) WakeLocked();
    }

    // Takes items one at a time, so that a popup opened by one of them (whose
    // loop drains further) keeps the order of the rest.
    void Drain(std::size_t limit) {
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
        if (!queue.empty()) WakeLocked();  // the rest after the input waiting meanwhile
    }

    void OnWake() {
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t got = ::read(wakeFd, &count, sizeof count);
        Drain(kItemsPerWake);
    }

    void Run(Item& item) {
        if (auto* change = std::get_if<Change>(&item)) {
            ++applying;
            ApplyChange(*change);
            --applying;
        } else if (auto* task = std::get_if<std::function<void()>>(&item)) {
            if (*task) (*task)();
        } else if (inLoop) {
            // exit(), not quit(): Qt 6's quit() first tries to close every window.
            QCoreApplication::exit(0);
        } else {
            quitPending = true;
        }
    }

    ControlEntry* FindControl(int panel, int control) {
        auto found = panels.find(panel);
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
                QObject::connect(action, &QAction::triggered, action,
                                 [handle, itemId] { input::Menu(handle, itemId); });
            }
        }
        PanelEntry entry;
        entry.window = window;
        for (const ControlSpec& control : spec.controls) {
            entry.controls[control.id] = BuildControl(handle, canvas, control);
        }
        window->adjustSize();
        window->setFixedSize(window->sizeHint());
        panels[handle] = std::move(entry);
    }

    QLabel* MakeCaption(QWidget* canvas, const ControlSpec& spec) {
        if (spec.label.empty()) return nullptr;
        auto* caption = new QLabel(FromGbk(spec.label), canvas);
        if (spec.kind == ControlKind::Led) {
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
        entry.limit =
            traits.lengthLimit ? static_cast<std::size_t>(std::max(0, spec.maxLength)) : 0;
        entry.items = spec.items;
        const int id = spec.id;
        switch (spec.kind) {
            case ControlKind::Command: {
                auto* button = new QPushButton(FromGbk(spec.label), canvas);
                if (!spec.color.empty()) {
                    const QColor face(QString::fromStdString(spec.color));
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
                AllowKeptBytes(entry, edit->text());
                entry.accepted = edit->text();
                ApplyLimit(edit, entry.limit);
                edit->setReadOnly(!typed);
                // The program's own texts pass as they are: they are what the model holds.
                edit->setValidator(
                    new HoldableTextValidator(edit, [this, handle, id](QString& text, int& cursor) {
                        return applying != 0 || Admit(handle, id, text, &cursor).has_value();
                    }));
                SetTextColor(edit, QPalette::Text, spec.color);
                QObject::connect(edit, &QLineEdit::textEdited, edit,
                                 [this, handle, id, edit](const QString& text) {
                                     OnLineEdited(handle, id, edit, text);
                                 });
                QObject::connect(edit, &QLineEdit::cursorPositionChanged, edit,
                                 [this, handle, id, edit](int, int position) {
                                     OnCursorMoved(handle, id, edit->text(), position);
                                 });
                QObject::connect(edit, &QLineEdit::returnPressed, edit,
                                 [handle, id] { input::Enter(handle, id); });
                QObject::connect(edit, &QLineEdit::editingFinished, edit,
                                 [handle, id] { input::Leave(handle, id); });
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
                                     if (applying == 0) input::SetNumber(handle, id, value);
                                 });
                entry.widget = spin;
                break;
            }
            case ControlKind::Ring: {
                auto* combo = new QComboBox(canvas);
                for (const RingItem& item : spec.items)
                    combo->addItem(FromGbk(item.label), item.value);
                combo->setCurrentIndex(combo->findData(ToInt(spec.number)));
                QObject::connect(
                    combo, &QComboBox::activated, combo,
                    [this, handle, id](int index) { OnRingChosen(handle, id, index); });
                entry.widget = combo;
                break;
            }
            case ControlKind::TextBox: {
                auto* box = new QPlainTextEdit(canvas);
                box->setPlainText(FromGbk(spec.text));
                AllowKeptBytes(entry, box->toPlainText());
                entry.accepted = box->toPlainText();
                if (!typed) {
                    // A log: read, scrolled and copied from, never typed into.
                    box->setReadOnly(true);
                    box->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
                } else {
                    QObject::connect(box, &QPlainTextEdit::textChanged, box,
                                     [this, handle, id, box] { OnBoxEdited(handle, id, box); });
                    QObject::connect(box, &QPlainTextEdit::cursorPositionChanged, box,
                                     [this, handle, id, box] {
                                         OnCursorMoved(handle, id, box->toPlainText(),
                                                       box->textCursor().position());
                                     });
                    box->installEventFilter(
                        new FocusOutWatch(box, [handle, id] { input::Leave(handle, id); }));
                }
                SetTextColor(box, QPalette::Text, spec.color);
                entry.widget = box;
                break;
            }
            case ControlKind::Led: {
                auto* led = new QLabel(canvas);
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
        entry.widget->setObjectName(QStringLiteral("ctrl_%1_%2").arg(handle).arg(id));
        if (spec.kind != ControlKind::Led) {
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

    static void ApplyLimit(QLineEdit* edit, std::size_t limit) {
        // Qt counts characters; a character is at least one GBK byte, so this
        // bound never cuts below the byte limit, which OnLineEdited enforces.
        const std::size_t most = 32767;
        edit->setMaxLength(static_cast<int>(limit == 0 ? most : std::min(limit, most)));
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

    // Keeps an edit of an entry to what GBK holds, to the kept bytes the entry's
    // texts brought and within its limit in GBK bytes, never splitting a character;
    // nothing when the edit is refused whole.
    std::optional<std::string> Admit(int handle, int id, QString& text, int* cursor) {
        const ControlEntry* entry = FindControl(handle, id);
        if (entry == nullptr) return KeepHoldable(text, cursor, nullptr, 0);
        return KeepHoldable(text, cursor, &entry->keptBytes, entry->limit);
    }

    // Takes an edit of a typed entry to the model. What the entry cannot hold is
    // taken back; an edit refused whole puts back the text and cursor the entry
    // had. `show` sets the widget's text and cursor (`whole`: the edit is refused
    // whole), `cursorNow` reads the cursor.
    void TakeEdit(int handle, int id, const QString& typed, int cursor,
                  const std::function<void(const QString&, int, bool whole)>& show,
                  const std::function<int()>& cursorNow) {
        ControlEntry* entry = FindControl(handle, id);
        if (entry == nullptr) return;
        QString kept = typed;
        std::optional<std::string> value = Admit(handle, id, kept, &cursor);
        if (!value) {
            kept = entry->accepted;
            cursor = entry->acceptedCursor;
        }
        if (kept != typed) {
            ++applying;
            show(kept, std::clamp(cursor, 0, static_cast<int>(kept.size())), !value);
            --applying;
        }
        if (!value) return;
        entry->accepted = kept;
        entry->acceptedCursor = cursorNow();
        SentToModel(entry->textsInFlight, *value);
        input::Type(handle, id, *value);
    }

    // The validator has taken the edit to what the entry holds; an undo, which the
    // line edit does not take back when its validator refuses it, is checked here.
    void OnLineEdited(int handle, int id, QLineEdit* edit, const QString& text) {
        TakeEdit(
            handle, id, text, edit->cursorPosition(),
            [edit](const QString& kept, int cursor, bool /*whole*/) {
                edit->setText(kept);
                edit->setCursorPosition(cursor);
            },
            [edit] { return edit->cursorPosition(); });
    }

    void OnBoxEdited(int handle, int id, QPlainTextEdit* box) {
        if (applying != 0) return;
        TakeEdit(
            handle, id, box->toPlainText(), box->textCursor().position(),
            [box](const QString& kept, int cursor, bool whole) {
                // Taking back just the refused edit keeps the box's undo history;
                // where its undo step held more (typing merged into one), the
                // whole text is set again.
                if (whole) box->undo();
                if (box->toPlainText() != kept) box->setPlainText(kept);
                QTextCursor at = box->textCursor();
                at.setPosition(cursor);
                box->setTextCursor(at);
            },
            [box] { return box->textCursor().position(); });
    }

    // Where the cursor stands in the text the model holds: a refused edit puts it
    // back there. A move told during an edit, before its text is taken, does not count.
    void OnCursorMoved(int handle, int id, const QString& text, int position) {
        ControlEntry* entry = FindControl(handle, id);
        if (entry == nullptr || text != entry->accepted) return;
        entry->acceptedCursor = position;
    }

    void OnRingChosen(int handle, int id, int index) {
        ControlEntry* entry = FindControl(handle, id);
        if (entry == nullptr || index < 0 || index >= static_cast<int>(entry->items.size())) return;
        input::SetNumber(handle, id, entry->items[static_cast<std::size_t>(index)].value);
    }

    // ---- model changes ----------------------------------------------------------------

    void ApplyChange(const Change& change) {
        switch (change.kind) {
            case Change::Kind::PanelLoaded:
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
                panels.erase(found);
                return;
            }
            case Change::Kind::PanelVisible:
                if (QMainWindow* window = FindWindow(change.panel)) {
                    window->setVisible(change.intValue != 0);
                    if (change.intValue != 0) window->raise();
                }
                return;
            case Change::Kind::PanelActivated:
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
        ControlEntry* entry = FindControl(change.panel, change.control);
        if (entry == nullptr) return;
        switch (change.kind) {
            case Change::Kind::ControlText:
                if (change.fromInput && IsOwnEcho(entry->textsInFlight, change.text)) break;
                SetText(*entry, change.text);
                break;
            case Change::Kind::ControlAppend:
                if (auto* box = qobject_cast<QPlainTextEdit*>(entry->widget)) {
                    AppendText(*entry, box, change.text);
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
                if (auto* edit = qobject_cast<QLineEdit*>(entry->widget)) {
                    edit->setEchoMode(QLineEdit::Password);
                    edit->setStyleSheet(
                        QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
                    entry->limit = static_cast<std::size_t>(std::max(0, change.intValue));
                    ApplyLimit(edit, entry->limit);
                }
                break;
            case Change::Kind::ActiveControl:
                entry->widget->setFocus(Qt::OtherFocusReason);
                break;
            default:
                break;
        }
    }

    static void SetText(ControlEntry& entry, const std::string& text) {
        const QString value = FromGbk(text);
        switch (entry.kind) {
            case ControlKind::TextMessage:
                static_cast<QLabel*>(entry.widget)->setText(value);
                break;
            case ControlKind::String: {
                // A password control gets its entered text: the echo mode masks it.
                auto* edit = static_cast<QLineEdit*>(entry.widget);
                AllowKeptBytes(entry, value);
                entry.accepted = value;
                if (edit->text() == value) break;  // shown already
                const int cursor = edit->cursorPosition();
                edit->setText(value);
                edit->setCursorPosition(std::min(cursor, static_cast<int>(value.size())));
                break;
            }
            case ControlKind::TextBox: {
                auto* box = static_cast<QPlainTextEdit*>(entry.widget);
                if (!box->isReadOnly()) {
                    AllowKeptBytes(entry, value);
                    entry.accepted = value;
                    if (box->toPlainText() == value) break;
                }
                box->setPlainText(value);
                box->moveCursor(QTextCursor::End);
                entry.acceptedCursor = static_cast<int>(value.size());
                break;
            }
            default:
                break;
        }
    }

    // The model holds the box's bytes with `added` after them. In a box the
    // operator edits, they may complete a character with the box's last byte; the
    // box then shows its whole text again, as the model reads it. Converting the
    // whole text costs its length: only the operator's short boxes come here, no log.
    static void AppendText(ControlEntry& entry, QPlainTextEdit* box, const std::string& added) {
        const QString appended = FromGbk(added);
        if (box->isReadOnly()) {
            Append(box, appended);
            return;
        }
        const std::optional<std::string> before =
            gbk::FromUtf8KeepingBytes(entry.accepted.toStdString());
        const QString whole = before ? FromGbk(*before + added) : entry.accepted + appended;
        if (whole == entry.accepted + appended) {
            Append(box, appended);
        } else {
            box->setPlainText(whole);
            box->moveCursor(QTextCursor::End);
        }
        // Undo takes back the operator's own edits, never the program's text (as
        // a line edit's does).
        box->document()->clearUndoRedoStacks();
        AllowKeptBytes(entry, whole);
        entry.accepted = whole;
        entry.acceptedCursor = box->textCursor().position();
    }

    // Adds at the end without touching the text already there, so a line costs
    // the same on a log of 100 000 lines as on an empty one.
    static void Append(QPlainTextEdit* box, const QString& text) {
        QScrollBar* bar = box->verticalScrollBar();
        const bool following = bar->value() == bar->maximum();
        QTextCursor cursor(box->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text);
        if (following) bar->setValue(bar->maximum());
    }

    static void SetNumber(ControlEntry& entry, double number) {
        switch (entry.kind) {
            case ControlKind::Numeric: {
                auto* spin = static_cast<QSpinBox*>(entry.widget);
                const QSignalBlocker quiet(spin);
                spin->setValue(ToInt(number));
                break;
            }
            case ControlKind::Ring: {
                auto* combo = static_cast<QComboBox*>(entry.widget);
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

    static void SetAttribute(ControlEntry& entry, int attribute, int value) {
        switch (attribute) {
            case ATTR_DIMMED:
                SetDimmed(entry, value != 0);
                break;
            case ATTR_VISIBLE:
                SetVisible(entry, value != 0);
                break;
            case ATTR_MAX_ENTRY_LENGTH:
                entry.limit = static_cast<std::size_t>(std::max(0, value));
                if (auto* edit = qobject_cast<QLineEdit*>(entry.widget))
                    ApplyLimit(edit, entry.limit);
                break;
            default:
                break;
        }
    }

    static void SetLabel(ControlEntry& entry, const std::string& text) {
        if (Traits(entry.kind).label == LabelPlace::Face) {
            static_cast<QPushButton*>(entry.widget)->setText(FromGbk(text));
        } else if (entry.caption != nullptr) {
            entry.caption->setText(FromGbk(text));
        }
    }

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
        for (auto& [handle, panel] : panels) delete panel.window.data();
        panels.clear();
        // Windows of discarded panels waiting for their deferred delete.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

QtView::QtView() : impl_(std::make_unique<Impl>()) {
    if (QCoreApplication::instance() == nullptr ||
        QThread::currentThread() != QCoreApplication::instance()->thread()) {
        throw std::runtime_error("QtView needs a QApplication on this thread");
    }
    impl_->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl_->wakeFd < 0) throw std::runtime_error("QtView cannot make its wake-up descriptor");
    impl_->notifier = new QSocketNotifier(impl_->wakeFd, QSocketNotifier::Read);
    Impl* impl = impl_.get();
    QObject::connect(impl_->notifier, &QSocketNotifier::activated, impl_->notifier,
                     [impl] { impl->OnWake(); });
    // The loop ends by QuitUserInterface only, not when a panel is hidden.
    QApplication::setQuitOnLastWindowClosed(false);
}

QtView::~QtView() {
    const bool onGuiThread = QCoreApplication::instance() != nullptr &&
                             QThread::currentThread() == QCoreApplication::instance()->thread();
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
    Shutdown();
    if (impl_->wakeFd >= 0) ::close(impl_->wakeFd);
}

void QtView::Apply(Change change) { impl_->Push(std::move(change)); }

void QtView::Post(std::function<void()> task) { impl_->Push(std::move(task)); }

void QtView::Quit() { impl_->Push(QuitRequest{}); }

void QtView::ApplyPending() { impl_->Drain(std::numeric_limits<std::size_t>::max()); }

void QtView::QuitWhenLoopStarts() { impl_->quitWhenLoopStarts = true; }

void QtView::RunLoop() {
    ApplyPending();
    if (impl_->quitPending) {
        impl_->quitPending = false;
        return;
    }
    if (impl_->quitWhenLoopStarts) {
        impl_->quitWhenLoopStarts = false;
        QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    }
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
            box.exec();
            break;
        }
        case PopupRequest::Kind::Confirm: {
            QMessageBox box(QMessageBox::Question, FromGbk(request.title), FromGbk(request.text),
                            QMessageBox::Yes | QMessageBox::No, parent);
            box.setObjectName(QStringLiteral("popup_confirm"));
            box.setDefaultButton(QMessageBox::No);
            answer.result = box.exec() == QMessageBox::Yes ? 1 : 0;
            break;
        }
        case PopupRequest::Kind::FileSelect: {
            QFileDialog dialog(parent, FromGbk(request.title), FromGbk(request.defaultDirectory));
            dialog.setObjectName(QStringLiteral("popup_file"));
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::ExistingFile);
            dialog.setOption(QFileDialog::ReadOnly, !request.allowMakeDirectory);
            dialog.setNameFilters(NameFilters(request));
            answer.result = VAL_NO_FILE_SELECTED;
            if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
                const QString path = dialog.selectedFiles().constFirst();
                // A path GBK cannot hold names no file the program could open: no choice.
                if (std::optional<std::string> gbkPath = gbk::FromUtf8(path.toStdString())) {
                    answer.path = *std::move(gbkPath);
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
        if (!impl_->alive && impl_->notifier == nullptr) return;
        impl_->alive = false;
        impl_->queue.clear();
    }
    delete impl_->notifier;
    impl_->notifier = nullptr;
    impl_->DeleteWindows();
}

QWidget* QtView::PanelWindow(int panel) const { return impl_->FindWindow(panel); }

QWidget* QtView::ControlWidget(int panel, int control) const {
    ControlEntry* entry = impl_->FindControl(panel, control);
    return entry == nullptr ? nullptr : entry->widget;
}

}  // namespace cvi
