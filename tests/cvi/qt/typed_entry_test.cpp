// Typed entries on real widgets, a line edit and a text box: once the view has
// applied what is queued, the entry shows exactly the model's text, whatever the
// order of the program's changes and the operator's edits; and a refused edit
// changes nothing: text, cursor, selection and the undo and redo history.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "Panels.h"
#include "entry_steps.h"
#include "pwctrl.h"
#include "qt_fixture.h"

namespace {

using qttest::Shown;

struct Entry {
    const char* name;
    const char* file;
    int control;
};

std::ostream& operator<<(std::ostream& out, const Entry& entry) { return out << entry.name; }

const Entry kLine{"line_edit", "Main_EN2.uir", MAIN_BT_NAME};
const Entry kBox{"text_box", "Main_EN2.uir", MAIN_FREE_TEXT};

using qttest::Act;
using qttest::Step;

// What an entry shows: text, cursor and the selection's other end.
struct Look {
    QString text;
    int cursor = 0;
    int anchor = 0;
    bool operator==(const Look&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Look& look) {
    return out << '"' << look.text.toStdString() << "\" cursor " << look.cursor << " anchor "
               << look.anchor;
}

class TypedEntryTest : public qttest::QtEngineTest {
protected:
    QWidget* Open(const Entry& entry) {
        panel_ = Load(entry.file, 1);
        Show(panel_);
        Window(panel_)->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(Window(panel_)));
        control_ = entry.control;
        widget_ = Find<QWidget>(panel_, entry.control);
        widget_->setFocus();
        return widget_;
    }

    bool IsBox() const { return qobject_cast<QPlainTextEdit*>(widget_) != nullptr; }

    // The program's text, shown: the history starts from it.
    void Fill(const std::string& gbk) {
        ProgramSets(gbk);
        view_->ApplyPending();
    }

    // The program's text anew, even where the entry shows that text already: the
    // history starts from it.
    void Restart(const std::string& gbk) {
        Fill(gbk + "#");
        Fill(gbk);
        Place(static_cast<int>(Seen().text.size()));
    }

    // The program replaces the text (queued: the view has not applied it yet).
    void ProgramSets(const std::string& gbk) {
        if (IsBox()) {
            ResetTextBox(panel_, control_, gbk.c_str());
        } else {
            SetCtrlVal(panel_, control_, gbk.c_str());
        }
    }

    Look Seen() const {
        if (auto* edit = qobject_cast<QLineEdit*>(widget_)) {
            Look look{edit->text(), edit->cursorPosition(), edit->cursorPosition()};
            if (edit->hasSelectedText()) {
                look.anchor = look.cursor == edit->selectionStart() ? edit->selectionEnd()
                                                                    : edit->selectionStart();
            }
            return look;
        }
        auto* box = qobject_cast<QPlainTextEdit*>(widget_);
        return {box->toPlainText(), box->textCursor().position(), box->textCursor().anchor()};
    }

    std::string Model() const { return fwtest::Text(panel_, control_); }

    void Place(int cursor) { qttest::Place(widget_, cursor); }

    // One step of the operator or the program.
    void Do(const Step& step) {
        switch (step.act) {
            case Act::Set:
                ProgramSets(qttest::Gbk(step.utf8));
                break;
            case Act::Append:
                SetCtrlVal(panel_, control_, qttest::Gbk(step.utf8).c_str());
                break;
            case Act::Drain:
                view_->ApplyPending();
                break;
            case Act::Drop:
                dropTaken_ = qttest::DoOnEntry(widget_, step);
                break;
            default:
                qttest::DoOnEntry(widget_, step);
                break;
        }
    }

    bool dropTaken_ = false;  // whether the last drop was taken
    int panel_ = 0;
    int control_ = 0;
    QWidget* widget_ = nullptr;
};

// ---- the field shows what the program holds ---------------------------------------------

struct Order {
    const char* name;
    Entry entry;
    std::vector<Step> steps;
    const char* result;  // UTF-8 of what the model holds, and the entry shows, at the end
};

std::ostream& operator<<(std::ostream& out, const Order& order) { return out << order.name; }

// Each entry starts from "ab" with the cursor at its end, shown.
const Order kOrders[] = {
    {"line_set_then_typed", kLine, {{Act::Set, "X"}, {Act::Type, "c"}}, "abc"},
    {"box_set_then_typed", kBox, {{Act::Set, "X"}, {Act::Type, "c"}}, "abc"},
    {"line_typed_then_set", kLine, {{Act::Type, "c"}, {Act::Set, "X"}}, "X"},
    {"box_typed_then_set", kBox, {{Act::Type, "c"}, {Act::Set, "X"}}, "X"},
    {"box_append_then_typed", kBox, {{Act::Append, "FT"}, {Act::Type, "c"}}, "abc"},
    {"box_typed_then_append", kBox, {{Act::Type, "c"}, {Act::Append, "FT"}}, "abcFT"},
    {"box_append_typed_append",
     kBox,
     {{Act::Append, "1"}, {Act::Drain}, {Act::Type, "x"}, {Act::Append, "2"}},
     "ab1x2"},
    {"line_set_then_deleted", kLine, {{Act::Set, "X"}, {Act::Backspace}}, "a"},
    {"box_set_then_deleted", kBox, {{Act::Set, "X"}, {Act::Backspace}}, "a"},
    {"line_set_then_pasted", kLine, {{Act::Set, "X"}, {Act::Paste, "PQ"}}, "abPQ"},
    {"box_append_then_pasted", kBox, {{Act::Append, "FT"}, {Act::Paste, "PQ"}}, "abPQ"},
    {"line_set_then_dropped", kLine, {{Act::Set, "X"}, {Act::Drop, "D"}}, "abD"},
    {"box_append_then_dropped", kBox, {{Act::Append, "FT"}, {Act::Drop, "D"}}, "abD"},
    // A refused edit sends nothing: the program's change shows.
    {"line_set_then_refused", kLine, {{Act::Set, "X"}, {Act::Key, "\u0175"}}, "X"},
    {"box_append_then_refused", kBox, {{Act::Append, "FT"}, {Act::Key, "\u2603"}}, "abFT"},
    {"line_set_typed_set_typed",
     kLine,
     {{Act::Set, "X"}, {Act::Type, "c"}, {Act::Set, "Y"}, {Act::Drain}, {Act::Type, "d"}},
     "Yd"},
    {"line_typed_back_to_the_programs_text",
     kLine,
     {{Act::Set, "ab"}, {Act::Type, "c"}, {Act::Backspace}},
     "ab"},
    {"line_set_to_what_was_typed",
     kLine,
     {{Act::Type, "c"}, {Act::Set, "abc"}, {Act::Type, "d"}, {Act::Set, "abc"}},
     "abc"},
};

class TypedEntryOrderTest : public TypedEntryTest, public ::testing::WithParamInterface<Order> {};

TEST_P(TypedEntryOrderTest, OnceAppliedTheEntryShowsTheModelsText) {
    const Order& order = GetParam();
    Open(order.entry);
    Fill("ab");
    Place(2);
    for (const Step& step : order.steps) Do(step);
    view_->ApplyPending();
    EXPECT_EQ(Model(), qttest::Gbk(order.result));
    EXPECT_EQ(Seen().text, QString::fromUtf8(order.result));
}

INSTANTIATE_TEST_SUITE_P(Orders, TypedEntryOrderTest, ::testing::ValuesIn(kOrders),
                         [](const auto& info) { return std::string(info.param.name); });

class TypedEntryEveryTest : public TypedEntryTest, public ::testing::WithParamInterface<Entry> {};

// Keystrokes of a barcode scanner, all before the view applies one change: each
// lands, in order, with no bound on how many.
TEST_P(TypedEntryEveryTest, KeystrokesBeforeTheViewDrainsAllLand) {
    Open(GetParam());
    Fill("");
    const int count = IsBox() ? 300 : 63;
    QString typed;
    for (int key = 0; key < count; ++key) typed += QChar('a' + key % 26);
    QTest::keyClicks(widget_, typed);
    view_->ApplyPending();
    EXPECT_EQ(Seen().text, typed);
    EXPECT_EQ(Model(), typed.toStdString());
}

// A seeded random mix of the program's changes (set, append, reset) and the
// operator's edits (typed, deleted, moved, pasted, dropped, refused, undone,
// redone), with the view applying the queue now and then. Whenever it has, the
// entry shows the model's text; where the program changed nothing meanwhile,
// applying the queue leaves the entry as the operator left it.
TEST_P(TypedEntryEveryTest, ASeededRandomMixKeepsTheFieldAndTheModelTogether) {
    Open(GetParam());
    std::mt19937 random(1215);
    const auto pick = [&random](int below) {
        return std::uniform_int_distribution<int>(0, below - 1)(random);
    };
    const char* const programTexts[] = {"", "ab\x81",
                                        "A\x81"
                                        "1B",
                                        "Bt\xff", "xyz"};
    const char* const characters[] = {"a", "X", "1", " ", "@", "\u6D4B", "\u0175"};
    const char* const pastes[] = {"PQ", " X", "\u2603", "\u6D4B\u8BD5"};
    int checks = 0;
    for (int run = 0; run < 20; ++run) {
        Fill(programTexts[pick(5)]);
        bool programChanged = false;
        for (int step = 0; step < 80; ++step) {
            const std::string where =
                "run " + std::to_string(run) + " step " + std::to_string(step);
            switch (pick(16)) {
                case 0:
                    ProgramSets(programTexts[pick(5)]);
                    programChanged = true;
                    break;
                case 1:
                    if (IsBox()) {
                        SetCtrlVal(panel_, control_, pick(2) == 0 ? "\x81" : "z");
                        programChanged = true;
                    }
                    break;
                case 2:
                case 3:
                    Do({Act::Key, characters[pick(static_cast<int>(std::size(characters)))]});
                    break;
                case 4:
                    QTest::keyClick(widget_, Qt::Key_Backspace);
                    break;
                case 5:
                    QTest::keyClick(widget_, Qt::Key_Delete);
                    break;
                case 6:
                    QTest::keyClick(widget_, pick(2) == 0 ? Qt::Key_Left : Qt::Key_Right,
                                    pick(3) == 0 ? Qt::ShiftModifier : Qt::NoModifier);
                    break;
                case 7:
                    QTest::keyClick(widget_, pick(2) == 0 ? Qt::Key_Home : Qt::Key_End);
                    break;
                case 8:
                    Do({Act::Paste, pastes[pick(4)]});
                    break;
                case 9:
                    Do({Act::Drop, pastes[pick(4)]});
                    break;
                case 10:
                    QTest::keySequence(widget_, QKeySequence::Undo);
                    break;
                case 11:
                    QTest::keySequence(widget_, QKeySequence::Redo);
                    break;
                default: {
                    const Look before = Seen();
                    view_->ApplyPending();
                    ASSERT_EQ(Seen().text, Shown(Model())) << where;
                    if (!programChanged) {
                        ASSERT_EQ(Seen(), before) << where;
                    }
                    programChanged = false;
                    ++checks;
                    break;
                }
            }
        }
    }
    EXPECT_GT(checks, 300);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, TypedEntryEveryTest, ::testing::Values(kLine, kBox),
                         [](const auto& info) { return std::string(info.param.name); });

// The password entry of the login panel keeps the rule too.
TEST_F(TypedEntryTest, PasswordEntryShowsWhatTheModelHolds) {
    panel_ = Load("Login.uir", 1);
    Show(panel_);
    ASSERT_EQ(cvi::password::Convert(panel_, LOGIN_PASSWORD, 255), 0);
    view_->ApplyPending();
    auto* entry = Find<QLineEdit>(panel_, LOGIN_PASSWORD);
    entry->setFocus();
    QTest::keyClicks(entry, QStringLiteral("Secret"));
    cvi::password::SetValue(panel_, LOGIN_PASSWORD, "");  // the program empties it...
    QTest::keyClicks(entry, QStringLiteral("1"));         // ...before the view shows that
    view_->ApplyPending();
    char entered[256] = {};
    cvi::password::GetValue(panel_, LOGIN_PASSWORD, entered, sizeof entered);
    EXPECT_STREQ(entered, "Secret1");
    EXPECT_EQ(entry->text(), QStringLiteral("Secret1"));
    EXPECT_EQ(entry->displayText(), QStringLiteral("*******"));
}

// ---- a refused edit changes nothing ----------------------------------------------------------

struct Refusal {
    const char* name;
    std::string gbk;  // the program's text; the cursor starts at its end
    std::vector<Step> before;
    Step refused;
};

std::ostream& operator<<(std::ostream& out, const Refusal& row) { return out << row.name; }

const Refusal kRefusals[] = {
    {"typed_join", "ab\x81", {{Act::Type, " Q"}, {Act::Left}, {Act::Left}}, {Act::Type, "X"}},
    {"typed_join_over_a_selection",
     "ab\x81",
     {{Act::Type, " Q"}, {Act::Left}, {Act::ShiftLeft}},
     {Act::Type, "X"}},
    {"deleted_join", "ab\x81", {{Act::Type, " Q"}, {Act::Left}, {Act::Left}}, {Act::Delete}},
    // Two deletes the box's own history would have merged into one step.
    {"second_delete_joins",
     "A\x81"
     "11B",
     {{Act::Left}, {Act::Left}, {Act::Left}, {Act::Delete}},
     {Act::Delete}},
    {"backspace_join",
     "A\x81"
     "1B",
     {{Act::Left}, {Act::Type, "X"}, {Act::Left}},
     {Act::Backspace}},
    {"cut_join", "ab\x81", {{Act::Type, " Q"}, {Act::Left}, {Act::ShiftLeft}}, {Act::Cut}},
    {"pasted_join", "ab\x81", {{Act::Type, " Q"}, {Act::Left}, {Act::Left}}, {Act::Paste, "X"}},
    {"dropped_join",
     "ab\x81",
     {{Act::Type, " Q"}, {Act::Backspace}, {Act::Backspace}},
     {Act::Drop, "X"}},
    {"unholdable_typed", "ab", {{Act::Type, "cd"}}, {Act::Key, "\u0175"}},
    {"snowman_typed", "ab", {{Act::Type, "cd"}}, {Act::Key, "\u2603"}},
    {"unholdable_over_a_selection",
     "ab",
     {{Act::Type, "cd"}, {Act::SelectAll}},
     {Act::Key, "\u0175"}},
    {"unholdable_pasted", "ab", {{Act::Type, "cd"}, {Act::Left}}, {Act::Paste, "\u2603"}},
    {"unholdable_dropped", "ab", {{Act::Type, "cd"}}, {Act::Drop, "\u2603"}},
    {"code_point_of_a_byte_never_held", "ab", {{Act::Type, "cd"}}, {Act::Paste, "\uF7FE"}},
    // Nothing to redo: the cursor stays where the operator put it.
    {"redo_after_a_refused_delete",
     "ab\x81",
     {{Act::Type, " X"}, {Act::Left}, {Act::Left}, {Act::Delete}, {Act::End}},
     {Act::Redo}},
};

class RefusedEditTest : public TypedEntryTest,
                        public ::testing::WithParamInterface<std::tuple<Entry, Refusal>> {
protected:
    void Edit(const Step& step) {
        Do(step);
        view_->ApplyPending();
    }

    // What undo and redo give from here: the history as the operator meets it.
    std::vector<std::pair<Look, std::string>> History() {
        std::vector<std::pair<Look, std::string>> seen;
        for (Act act : {Act::Undo, Act::Undo, Act::Undo, Act::Redo, Act::Redo, Act::Redo}) {
            Edit({act});
            seen.emplace_back(Seen(), Model());
        }
        return seen;
    }
};

TEST_P(RefusedEditTest, LeavesTextCursorSelectionAndHistoryAsTheyWere) {
    const auto& [entry, row] = GetParam();
    Open(entry);

    // Without the refused edit...
    Restart(row.gbk);
    for (const Step& step : row.before) Edit(step);
    const Look look = Seen();
    const std::string model = Model();
    const auto history = History();

    // ...and with it.
    Restart(row.gbk);
    for (const Step& step : row.before) Edit(step);
    ASSERT_EQ(Seen(), look);
    dropTaken_ = false;
    Edit(row.refused);
    EXPECT_EQ(Seen(), look);
    EXPECT_EQ(Model(), model);
    EXPECT_FALSE(dropTaken_) << "a refused drop must not take the text from its source";
    EXPECT_EQ(History(), history);
}

INSTANTIATE_TEST_SUITE_P(EveryRefusal, RefusedEditTest,
                         ::testing::Combine(::testing::Values(kLine, kBox),
                                            ::testing::ValuesIn(kRefusals)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// A drop the entry can hold is taken whole: its source may then take it away.
TEST_P(TypedEntryEveryTest, ADropItCanHoldIsTakenWhole) {
    Open(GetParam());
    Fill("ab");
    Do({Act::Drop, "CD"});
    EXPECT_TRUE(dropTaken_);
    view_->ApplyPending();
    EXPECT_EQ(Model(), "abCD");
    EXPECT_EQ(Seen().text, QStringLiteral("abCD"));
    // One that goes beyond the limit is refused whole, not cut.
    const std::string tooLong(IsBox() ? 600 : 80, 'z');
    Do({Act::Drop, tooLong.c_str()});
    EXPECT_FALSE(dropTaken_);
    view_->ApplyPending();
    EXPECT_EQ(Model(), "abCD");
}

// The context menu's undo and redo are the entry's: a refused edit is not in them.
TEST_P(TypedEntryEveryTest, ContextMenuUndoIsTheEntrysOwn) {
    Open(GetParam());
    Fill("ab");
    Place(2);
    QTest::keyClicks(widget_, QStringLiteral("cd"));
    Do({Act::Key, "\u0175"});  // refused
    view_->ApplyPending();
    const auto choose = [this](const QString& label) {
        bool chosen = false;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            for (QAction* action : menu->actions()) {
                if (action->text() != label) continue;
                EXPECT_TRUE(action->isEnabled()) << label.toStdString();
                action->trigger();
                chosen = true;
            }
            menu->close();
        });
        QWidget* surface = IsBox() ? qobject_cast<QPlainTextEdit*>(widget_)->viewport() : widget_;
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                surface->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(surface, &event);
        view_->ApplyPending();
        return chosen;
    };
    ASSERT_TRUE(choose(QStringLiteral("&Undo")));
    EXPECT_EQ(Model(), "ab");
    EXPECT_EQ(Seen().text, QStringLiteral("ab"));
    ASSERT_TRUE(choose(QStringLiteral("&Redo")));
    EXPECT_EQ(Model(), "abcd");
}

}  // namespace
