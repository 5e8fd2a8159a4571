#include "typed_entry.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <algorithm>
#include <functional>

#include "engine.h"
#include "gbk.h"
#include "view_text.h"

namespace cvi {

// ---- the two widgets -----------------------------------------------------------------

// What the entry needs of its widget, the same for both kinds. Writes are made
// with the view's mute on.
class EntryWidget {
public:
    virtual ~EntryWidget() = default;
    // Takes the keys and the focus.
    virtual QWidget* Widget() const = 0;
    // Takes the mouse, the context menu and drops.
    virtual QWidget* Surface() const = 0;
    virtual EntryState State() const = 0;
    virtual void Put(const EntryState& state) = 0;
    // Adds at the end, leaving the cursor and the text before as they are.
    virtual void Append(const QString& text) = 0;
    // Where the cursor stands after the program replaced the text with one of
    // `size` units; it stood at `cursor`.
    virtual int CursorOnNewText(int size, int cursor) const = 0;
    // Where a drop at `point` (on the surface) puts the dropped text.
    virtual int PositionAt(const QPoint& point) const = 0;
    virtual bool ReadOnly() const = 0;
    virtual void SetLimit(std::size_t limit) = 0;
    virtual void Cut() = 0;
    virtual void Copy() = 0;
    virtual void Paste() = 0;
    virtual void DeleteSelection() = 0;
    virtual void SelectAll() = 0;
};

namespace {

class LineWidget final : public EntryWidget {
public:
    explicit LineWidget(QLineEdit* edit) : edit_(edit) {}
    QWidget* Widget() const override { return edit_; }
    QWidget* Surface() const override { return edit_; }
    EntryState State() const override {
        EntryState state{edit_->text(), edit_->cursorPosition(), edit_->cursorPosition()};
        if (edit_->hasSelectedText()) {
            const int start = edit_->selectionStart();
            state.anchor = state.cursor == start ? edit_->selectionEnd() : start;
        }
        return state;
    }
    void Put(const EntryState& state) override {
        if (edit_->text() != state.text) edit_->setText(state.text);
        if (state.anchor == state.cursor) {
            edit_->setCursorPosition(state.cursor);
        } else {
            edit_->setSelection(state.anchor, state.cursor - state.anchor);
        }
    }
    // A string control's text is replaced, never added to.
    void Append(const QString&) override {}
    int CursorOnNewText(int size, int cursor) const override { return std::min(cursor, size); }
    int PositionAt(const QPoint& point) const override { return edit_->cursorPositionAt(point); }
    bool ReadOnly() const override { return edit_->isReadOnly(); }
    void SetLimit(std::size_t limit) override {
        // Qt counts characters; a character is at least one GBK byte, so this
        // bound never cuts below the byte limit, which admission keeps.
        const std::size_t most = 32767;
        edit_->setMaxLength(static_cast<int>(limit == 0 ? most : std::min(limit, most)));
    }
    void Cut() override { edit_->cut(); }
    void Copy() override { edit_->copy(); }
    void Paste() override { edit_->paste(); }
    void DeleteSelection() override { edit_->del(); }
    void SelectAll() override { edit_->selectAll(); }

private:
    QLineEdit* edit_;
};

class BoxWidget final : public EntryWidget {
public:
    explicit BoxWidget(QPlainTextEdit* box) : box_(box) {
        // The entry keeps the history: the box's own would hold refused edits.
        box_->setUndoRedoEnabled(false);
    }
    QWidget* Widget() const override { return box_; }
    QWidget* Surface() const override { return box_->viewport(); }
    EntryState State() const override {
        const QTextCursor cursor = box_->textCursor();
        return {box_->toPlainText(), cursor.position(), cursor.anchor()};
    }
    void Put(const EntryState& state) override {
        if (box_->toPlainText() != state.text) box_->setPlainText(state.text);
        QTextCursor cursor = box_->textCursor();
        cursor.setPosition(state.anchor);
        cursor.setPosition(state.cursor, QTextCursor::KeepAnchor);
        box_->setTextCursor(cursor);
    }
    void Append(const QString& text) override { AppendToBox(box_, text); }
    int CursorOnNewText(int size, int) const override { return size; }
    int PositionAt(const QPoint& point) const override {
        return box_->cursorForPosition(point).position();
    }
    bool ReadOnly() const override { return box_->isReadOnly(); }
    void SetLimit(std::size_t) override {}
    void Cut() override { box_->cut(); }
    void Copy() override { box_->copy(); }
    void Paste() override { box_->paste(); }
    void DeleteSelection() override { box_->textCursor().removeSelectedText(); }
    void SelectAll() override { box_->selectAll(); }

private:
    QPlainTextEdit* box_;
};

bool IsKeptByte(QChar character) { return gbk::IsKeptByte(character.unicode()); }

std::size_t GbkBytes(const QString& admitted) {
    return gbk::FromUtf8KeepingBytes(admitted.toStdString()).value_or(std::string()).size();
}

// The part of `after` an edit of `before` changed: the units before it and after
// it are the same in both. An edit ends where it leaves the cursor, so the part
// reaches at least there; a character of two units is never cut in half.
void ChangedPart(const QString& before, const QString& after, int cursor, qsizetype& head,
                 qsizetype& tail) {
    const qsizetype shorter = std::min(before.size(), after.size());
    const qsizetype mostTail =
        std::min(shorter, after.size() - std::clamp<qsizetype>(cursor, 0, after.size()));
    tail = 0;
    while (tail < mostTail && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
        ++tail;
    }
    if (tail > 0 && after[after.size() - tail].isLowSurrogate()) --tail;
    head = 0;
    while (head < shorter - tail && before[head] == after[head]) ++head;
    if (head > 0 && after[head - 1].isHighSurrogate()) --head;
}

// The step an edit is: typing or deleting one character where the cursor
// stands. A run of them is one step of the history, as an editor merges typing.
bool OneCharacterAt(const EntryState& longer, const EntryState& shorter, int at) {
    return longer.text.size() == shorter.text.size() + 1 && at >= 0 && at < longer.text.size() &&
           longer.text.left(at) == shorter.text.left(at) &&
           longer.text.mid(at + 1) == shorter.text.mid(at);
}

}  // namespace

// ---- admission ----------------------------------------------------------------------

std::optional<Admission> AdmitEdit(const EntryState& before, const EntryState& after,
                                   const QString& heldBytes, std::size_t limit) {
    qsizetype head = 0;
    qsizetype tail = 0;
    ChangedPart(before.text, after.text, after.cursor, head, tail);
    const QString entered = after.text.mid(head, after.text.size() - head - tail);
    std::size_t bytes = GbkBytes(after.text.left(head)) + GbkBytes(after.text.right(tail));
    QString taken;
    bool whole = true;
    for (qsizetype at = 0; at < entered.size();) {
        const bool pair = entered[at].isHighSurrogate() && at + 1 < entered.size() &&
                          entered[at + 1].isLowSurrogate();
        const qsizetype width = pair ? 2 : 1;
        const QString character = entered.mid(at, width);
        at += width;
        // A kept byte's code point stands for a byte of the entry's texts, not
        // for a character: only one they brought is taken.
        const bool holdable = (pair || !character[0].isSurrogate()) &&
                              (!IsKeptByte(character[0]) || heldBytes.contains(character[0]));
        const std::optional<std::string> converted =
            holdable ? gbk::FromUtf8KeepingBytes(character.toStdString()) : std::nullopt;
        if (!converted) {
            whole = false;
            continue;
        }
        if (limit != 0 && bytes + converted->size() > limit) {
            whole = false;
            break;  // the rest goes too: the entry is cut, not thinned
        }
        taken += character;
        bytes += converted->size();
    }
    if (!entered.isEmpty() && taken.isEmpty()) return std::nullopt;
    const QString text = after.text.left(head) + taken + after.text.right(tail);
    if (text == before.text) return std::nullopt;
    std::optional<std::string> gbkText = gbk::FromUtf8AsShown(text.toStdString());
    if (!gbkText) return std::nullopt;
    Admission admission{after, *std::move(gbkText), whole};
    if (!whole) {
        const int cursor = static_cast<int>(head + taken.size());
        admission.state = {text, cursor, cursor};
    }
    return admission;
}

// ---- the entry ----------------------------------------------------------------------

TypedEntry::TypedEntry(QLineEdit* edit, int panel, int control, std::size_t limit, ViewMute& mute)
    : TypedEntry(std::make_unique<LineWidget>(edit), panel, control, limit, mute) {
    connect(edit, &QLineEdit::textChanged, this, [this] { OnEdited(); });
    connect(edit, &QLineEdit::cursorPositionChanged, this, [this] { OnCursorMoved(); });
    connect(edit, &QLineEdit::selectionChanged, this, [this] { OnCursorMoved(); });
    connect(edit, &QLineEdit::returnPressed, this,
            [panel, control] { input::Enter(panel, control); });
    connect(edit, &QLineEdit::editingFinished, this,
            [panel, control] { input::Leave(panel, control); });
}

TypedEntry::TypedEntry(QPlainTextEdit* box, int panel, int control, std::size_t limit,
                       ViewMute& mute)
    : TypedEntry(std::make_unique<BoxWidget>(box), panel, control, limit, mute) {
    connect(box, &QPlainTextEdit::textChanged, this, [this] { OnEdited(); });
    connect(box, &QPlainTextEdit::cursorPositionChanged, this, [this] { OnCursorMoved(); });
    connect(box, &QPlainTextEdit::selectionChanged, this, [this] { OnCursorMoved(); });
}

TypedEntry::TypedEntry(std::unique_ptr<EntryWidget> widget, int panel, int control,
                       std::size_t limit, ViewMute& mute)
    : QObject(widget->Widget()),
      widget_(std::move(widget)),
      panel_(panel),
      control_(control),
      limit_(limit),
      mute_(mute) {
    widget_->SetLimit(limit_);
    current_ = widget_->State();
    HoldBytes(current_.text);
    widget_->Widget()->installEventFilter(this);
    if (widget_->Surface() != widget_->Widget()) widget_->Surface()->installEventFilter(this);
}

TypedEntry::~TypedEntry() = default;

void TypedEntry::ShowText(const std::string& gbk, std::uint64_t lastInput) {
    if (!echo_.Shows(lastInput)) return;
    const QString value = FromGbk(gbk);
    HoldBytes(value);
    if (value == current_.text) return;  // shown already: the operator's own edit
    const int cursor = widget_->CursorOnNewText(static_cast<int>(value.size()), current_.cursor);
    Show({value, cursor, cursor});
    ForgetHistory();
}

// The model holds the text shown with `gbk` after it: bytes that may complete a
// character with the last byte shown, which then shows as the model reads it.
void TypedEntry::AppendText(const std::string& gbk, std::uint64_t lastInput) {
    if (!echo_.Shows(lastInput)) return;
    const QString appended = FromGbk(gbk);
    const std::optional<std::string> shown = gbk::FromUtf8KeepingBytes(current_.text.toStdString());
    const QString whole = shown ? FromGbk(*shown + gbk) : current_.text + appended;
    HoldBytes(whole);
    if (whole == current_.text + appended) {
        const ViewMute::Scope quiet(mute_);
        widget_->Append(appended);
        current_ = widget_->State();
    } else {
        const int end = static_cast<int>(whole.size());
        Show({whole, end, end});
    }
    ForgetHistory();
}

void TypedEntry::SetLimit(std::size_t limit) {
    limit_ = limit;
    widget_->SetLimit(limit);
}

void TypedEntry::MakePassword(std::size_t limit) {
    if (auto* edit = qobject_cast<QLineEdit*>(widget_->Widget())) {
        edit->setEchoMode(QLineEdit::Password);
        edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    }
    password_ = true;
    ForgetHistory();
    SetLimit(limit);
}

void TypedEntry::Undo() { Travel(undo_, redo_); }

void TypedEntry::Redo() { Travel(redo_, undo_); }

// Goes back to the newest state of `from` (the undo or the redo history) and
// keeps the state it leaves in `to`.
void TypedEntry::Travel(std::vector<EntryState>& from, std::vector<EntryState>& to) {
    if (from.empty() || widget_->ReadOnly()) return;
    const EntryState target = from.back();
    const std::optional<Admission> admission = AdmitEdit(current_, target, heldBytes_, limit_);
    if (!admission || !admission->whole) return;
    from.pop_back();
    to.push_back(current_);
    Show(target);
    lastStep_ = Step::None;
    Send(admission->gbk);
}

void TypedEntry::OnEdited() {
    if (mute_.On()) return;
    const EntryState after = widget_->State();
    if (after.text == current_.text) return;
    const std::optional<Admission> admission = AdmitEdit(current_, after, heldBytes_, limit_);
    if (!admission) {
        Show(current_);  // refused: as it was
        return;
    }
    Step step = Step::None;
    if (current_.cursor == current_.anchor && admission->whole) {
        if (OneCharacterAt(after, current_, current_.cursor) &&
            after.cursor == current_.cursor + 1) {
            step = Step::Typing;
        } else if (OneCharacterAt(current_, after, after.cursor) && after.cursor == after.anchor) {
            step = Step::Deleting;
        }
    }
    if (admission->state != after) Show(admission->state);
    Take(*admission, step);
}

void TypedEntry::Take(const Admission& admission, Step step) {
    if (!password_) {
        if (step == Step::None || step != lastStep_) undo_.push_back(current_);
        redo_.clear();
    }
    lastStep_ = step;
    current_ = widget_->State();
    Send(admission.gbk);
}

void TypedEntry::OnCursorMoved() {
    if (mute_.On()) return;
    const EntryState now = widget_->State();
    if (now.text != current_.text) return;  // within an edit, before its text is taken
    if (now != current_) lastStep_ = Step::None;
    current_ = now;
}

void TypedEntry::Show(const EntryState& state) {
    {
        const ViewMute::Scope quiet(mute_);
        widget_->Put(state);
    }
    current_ = widget_->State();
}

void TypedEntry::Send(const std::string& gbk) { echo_.Sent(input::Type(panel_, control_, gbk)); }

void TypedEntry::HoldBytes(const QString& text) {
    for (QChar character : text) {
        if (IsKeptByte(character) && !heldBytes_.contains(character)) heldBytes_ += character;
    }
}

void TypedEntry::ForgetHistory() {
    // Undo takes back the operator's own edits, never the program's text.
    undo_.clear();
    redo_.clear();
    lastStep_ = Step::None;
}

// A drop from elsewhere lands at the drop point, as the widget puts it, and is
// taken whole or not at all: what a move takes from its source must arrive.
bool TypedEntry::AdmitsDrop(const QString& dropped, const QPoint& at) const {
    if (widget_->ReadOnly() || dropped.isEmpty()) return false;
    const int position =
        std::clamp(widget_->PositionAt(at), 0, static_cast<int>(current_.text.size()));
    QString text = current_.text;
    text.insert(position, dropped);
    const int end = position + static_cast<int>(dropped.size());
    const std::optional<Admission> admission =
        AdmitEdit(current_, {text, end, end}, heldBytes_, limit_);
    return admission && admission->whole;
}

bool TypedEntry::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->matches(QKeySequence::Undo)) {
                Undo();
                return true;
            }
            if (key->matches(QKeySequence::Redo)) {
                Redo();
                return true;
            }
            break;
        }
        case QEvent::ContextMenu:
            ShowMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        case QEvent::DragMove:
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            // A move within the entry is an edit like any other.
            if (drop->source() == widget_->Widget() || drop->source() == widget_->Surface()) break;
            if (AdmitsDrop(drop->mimeData()->text(), drop->position().toPoint())) break;
            drop->ignore();
            return true;
        }
        case QEvent::FocusOut:
            if (watched == widget_->Widget() && widget_->Surface() != widget_->Widget()) {
                input::Leave(panel_, control_);  // a box has no editingFinished
            }
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

// The editor's usual menu, with the entry's own undo and redo.
void TypedEntry::ShowMenu(const QPoint& globalPosition) {
    const bool editable = !widget_->ReadOnly();
    const bool selected = current_.cursor != current_.anchor;
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    struct Item {
        const char* label;
        QKeySequence::StandardKey key;
        bool shown;
        bool enabled;
        std::function<void(TypedEntry&)> act;
    };
    const Item items[] = {
        {"&Undo", QKeySequence::Undo, editable, !undo_.empty(), &TypedEntry::Undo},
        {"&Redo", QKeySequence::Redo, editable, !redo_.empty(), &TypedEntry::Redo},
        {nullptr, {}, editable, false, nullptr},
        {"Cu&t", QKeySequence::Cut, editable, selected && !password_,
         [](TypedEntry& entry) { entry.widget_->Cut(); }},
        {"&Copy", QKeySequence::Copy, true, selected && !password_,
         [](TypedEntry& entry) { entry.widget_->Copy(); }},
        {"&Paste", QKeySequence::Paste, editable, clipboard != nullptr && clipboard->hasText(),
         [](TypedEntry& entry) { entry.widget_->Paste(); }},
        {"Delete", QKeySequence::Delete, editable, selected,
         [](TypedEntry& entry) { entry.widget_->DeleteSelection(); }},
        {nullptr, {}, true, false, nullptr},
        {"Select All", QKeySequence::SelectAll, true, !current_.text.isEmpty(),
         [](TypedEntry& entry) { entry.widget_->SelectAll(); }},
    };
    QMenu menu;
    menu.setObjectName(QStringLiteral("entry_menu"));
    for (const Item& item : items) {
        if (!item.shown) continue;
        if (item.label == nullptr) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QCoreApplication::translate("QLineEdit", item.label));
        action->setShortcut(QKeySequence(item.key));
        action->setShortcutContext(Qt::WidgetShortcut);
        action->setEnabled(item.enabled);
        // The menu runs a loop of its own: the panel may be gone by then.
        connect(action, &QAction::triggered, &menu, [self = QPointer<TypedEntry>(this), &item] {
            if (self) item.act(*self);
        });
    }
    menu.exec(globalPosition);
}

}  // namespace cvi
