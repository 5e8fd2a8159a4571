// Typed entries of the Qt view: a string control's line edit and a text box the
// operator may edit. Each takes the operator's edits to the model and shows the
// model's text, by two rules:
//
// - Admission: an edit is decided before it counts. The characters it enters
//   that GBK cannot hold (and kept bytes' code points the entry's texts never
//   held) are left out, and so is what goes beyond the entry's limit in GBK bytes,
//   never splitting a character. An edit of which nothing can be entered, or whose
//   bytes would read back as another text (a kept byte joined to its neighbour),
//   is refused whole: the text, the cursor, the selection and the undo and redo
//   history stay exactly as they were. The entry keeps its own history of the
//   states it took, so a refused edit is never in it; a drop is decided before it
//   lands, and one refused moves nothing: the text stays where it was dragged from.
// - Echo (entry_echo.h): the entry shows a change of the model only when it
//   answers the last text the entry sent.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "entry_echo.h"

class QLineEdit;
class QPlainTextEdit;
class QPoint;

namespace cvi {

// While a scope lives, the widget signals that the view's own changes cause are
// no input. One per view, shared by every widget it builds.
class ViewMute {
public:
    class Scope {
    public:
        explicit Scope(ViewMute& mute) : mute_(mute) { ++mute_.depth_; }
        ~Scope() { --mute_.depth_; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ViewMute& mute_;
    };
    bool On() const { return depth_ > 0; }

private:
    int depth_ = 0;
};

// What an entry shows: its text, the cursor and the selection's other end, in
// UTF-16 units of the text.
struct EntryState {
    QString text;
    int cursor = 0;
    int anchor = 0;
    friend bool operator==(const EntryState&, const EntryState&) = default;
};

// An edit as the entry takes it: the state it shows then and the text's GBK
// bytes. `whole`: nothing was left out, the state is the widget's own.
struct Admission {
    EntryState state;
    std::string gbk;
    bool whole = true;
};

// The admission rule for an edit from `before` to `after`; nothing when it is
// refused whole. `heldBytes`: the kept bytes' code points the entry's texts
// brought; `limit`: most GBK bytes, 0 for none.
std::optional<Admission> AdmitEdit(const EntryState& before, const EntryState& after,
                                   const QString& heldBytes, std::size_t limit);

class EntryWidget;

class TypedEntry final : public QObject {
public:
    // The entry becomes a child of its widget. `limit`: most GBK bytes, 0 none.
    TypedEntry(QLineEdit* edit, int panel, int control, std::size_t limit, ViewMute& mute);
    TypedEntry(QPlainTextEdit* box, int panel, int control, std::size_t limit, ViewMute& mute);
    ~TypedEntry() override;
    TypedEntry(const TypedEntry&) = delete;
    TypedEntry& operator=(const TypedEntry&) = delete;

    // The model's changes, in its order.
    void ShowText(const std::string& gbk, std::uint64_t lastInput);
    void AppendText(const std::string& gbk, std::uint64_t lastInput);
    void SetLimit(std::size_t limit);
    // A line edit shows an asterisk per character and keeps no history.
    void MakePassword(std::size_t limit);

    void Undo();
    void Redo();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Step { None, Typing, Deleting };

    TypedEntry(std::unique_ptr<EntryWidget> widget, int panel, int control, std::size_t limit,
               ViewMute& mute);
    void Travel(std::vector<EntryState>& from, std::vector<EntryState>& to);
    void OnEdited();
    void OnCursorMoved();
    // Shows `state` in the widget; what the widget then shows is the entry's state.
    void Show(const EntryState& state);
    void Take(const Admission& admission, Step step);
    void Send(const std::string& gbk);
    void HoldBytes(const QString& text);
    void ForgetHistory();
    bool AdmitsDrop(const QString& dropped, const QPoint& at) const;
    void ShowMenu(const QPoint& globalPosition);

    std::unique_ptr<EntryWidget> widget_;
    int panel_;
    int control_;
    std::size_t limit_;
    ViewMute& mute_;
    EntryEcho echo_;
    bool password_ = false;
    QString heldBytes_;
    EntryState current_;  // what the entry shows, as the model holds it once applied
    std::vector<EntryState> undo_, redo_;
    Step lastStep_ = Step::None;  // the step the last taken edit was part of
};

}  // namespace cvi
