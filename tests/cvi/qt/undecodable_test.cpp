// Bytes of a model text that form no GBK character, in the real widgets: the
// operator's edits around them leave them as they were, down to Cfg.ini.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "Config.h"
#include "Main.h"
#include "Panels.h"
#include "entry_steps.h"
#include "pwctrl.h"
#include "qt_fixture.h"

namespace {

using qttest::Shown;

struct UndecodableText {
    const char* name;
    std::string gbk;
};

std::ostream& operator<<(std::ostream& out, const UndecodableText& text) {
    return out << text.name;
}

const UndecodableText kUndecodable[] = {
    {"lone_bytes", "Bt\x80X\xff"},  // 0x80 is the euro sign; 0xFF is no character
    {"lead_byte_before_ascii",
     "A\x81"
     "1B"},
    {"lead_byte_before_ff",
     "A\x81\xff"
     "B"},
    {"unassigned_pair",
     "\xaa\xa1"
     "B"},
    {"lead_byte_at_end", "AB\xb0"},
};

struct TypedEntry {
    const char* name;
    const char* file;
    int control;
};

std::ostream& operator<<(std::ostream& out, const TypedEntry& entry) { return out << entry.name; }

const TypedEntry kEntries[] = {
    {"string", "Main_EN2.uir", MAIN_BT_NAME},
    {"text_box", "Main_EN2.uir", MAIN_FREE_TEXT},
    {"config_file", "Config.uir", CONFIG_BTADD_FILE},
};

class UndecodableTest : public qttest::QtEngineTest {
protected:
    int ShowActive(const char* file) {
        const int panel = Load(file, 1);
        Show(panel);
        Window(panel)->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(Window(panel)));
        return panel;
    }

    // The model's text put in by the program, as the widget shows it.
    QWidget* Fill(int panel, int control, const std::string& gbk) {
        SetCtrlVal(panel, control, gbk.c_str());
        view_->ApplyPending();
        QWidget* widget = Find<QWidget>(panel, control);
        widget->setFocus();
        return widget;
    }

    static void MoveTo(QWidget* widget, bool end) {
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            edit->setCursorPosition(end ? static_cast<int>(edit->text().size()) : 0);
        } else {
            qobject_cast<QPlainTextEdit*>(widget)->moveCursor(end ? QTextCursor::End
                                                                  : QTextCursor::Start);
        }
    }
};

class UndecodableEditTest
    : public UndecodableTest,
      public ::testing::WithParamInterface<std::tuple<TypedEntry, UndecodableText>> {};

TEST_P(UndecodableEditTest, TypingAroundTheBytesKeepsThem) {
    const auto& [entry, text] = GetParam();
    const int panel = ShowActive(entry.file);
    QWidget* widget = Fill(panel, entry.control, text.gbk);
    EXPECT_FALSE(qttest::EntryText(widget).contains(QLatin1Char('?')));

    MoveTo(widget, true);
    QTest::keyClicks(widget, QStringLiteral("1"));
    EXPECT_EQ(fwtest::Text(panel, entry.control), text.gbk + "1");
    view_->ApplyPending();  // the model's echo

    MoveTo(widget, false);
    QTest::keyClicks(widget, QStringLiteral("0"));
    EXPECT_EQ(fwtest::Text(panel, entry.control), "0" + text.gbk + "1");
    view_->ApplyPending();
    EXPECT_EQ(qttest::EntryText(widget), Shown("0" + text.gbk + "1"));

    // Taking the typed characters out again gives the program's text back.
    QTest::keyClick(widget, Qt::Key_Backspace);
    view_->ApplyPending();
    MoveTo(widget, true);
    QTest::keyClick(widget, Qt::Key_Backspace);
    EXPECT_EQ(fwtest::Text(panel, entry.control), text.gbk);
}

INSTANTIATE_TEST_SUITE_P(EveryEntry, UndecodableEditTest,
                         ::testing::Combine(::testing::ValuesIn(kEntries),
                                            ::testing::ValuesIn(kUndecodable)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

std::string Repeated(const char* utf8, std::size_t times) {
    std::string text;
    for (std::size_t count = 0; count < times; ++count) text += qttest::Gbk(utf8);
    return text;
}

// Such a byte is one byte of the entry's limit: in an entry it fills to the last
// byte a character typed is refused, and the byte stays.
TEST_F(UndecodableTest, FullEntryKeepsItsLastByte) {
    const int panel = ShowActive("Main_EN2.uir");
    for (int control : {MAIN_BT_NAME, MAIN_FREE_TEXT}) {
        SCOPED_TRACE(control);
        int limit = 0;
        ASSERT_EQ(GetCtrlAttribute(panel, control, ATTR_MAX_ENTRY_LENGTH, &limit), 0);
        ASSERT_GT(limit, 1);
        const auto room = static_cast<std::size_t>(limit - 1);
        const std::string full = Repeated("\u6D4B", room / 2) + std::string(room % 2, 'a') + "\x81";
        QWidget* widget = Fill(panel, control, full);
        MoveTo(widget, true);
        QTest::keyClicks(widget, QStringLiteral("1"));
        EXPECT_EQ(fwtest::Text(panel, control), full);
        EXPECT_EQ(qttest::EntryText(widget), Shown(full));
    }
}

// The code point that shows such a byte stands for that byte of the entry's text,
// not for a character. Put back as the operator took it out (undo) or copied
// within the entry, it is the same byte again; one the entry's texts never held
// (pasted from elsewhere) is refused.
TEST_F(UndecodableTest, ItsCodePointIsTakenOnlyForABytesTheEntryHeld) {
    const int panel = ShowActive("Main_EN2.uir");
    for (int control : {MAIN_BT_NAME, MAIN_FREE_TEXT}) {
        SCOPED_TRACE(control);
        QWidget* widget = Fill(panel, control, "Bt\xff");

        MoveTo(widget, true);
        QTest::keyClick(widget, Qt::Key_Backspace);
        EXPECT_EQ(fwtest::Text(panel, control), "Bt");
        QTest::keySequence(widget, QKeySequence::Undo);
        EXPECT_EQ(fwtest::Text(panel, control), "Bt\xff") << "undo lost the byte";

        QGuiApplication::clipboard()->setText(qttest::EntryText(widget));
        MoveTo(widget, false);
        QTest::keySequence(widget, QKeySequence::Paste);
        EXPECT_EQ(fwtest::Text(panel, control),
                  "Bt\xff"
                  "Bt\xff");

        // 0xFE's code point: no text of this entry held that byte.
        QGuiApplication::clipboard()->setText(Shown("A\xfe"));
        MoveTo(widget, true);
        QTest::keySequence(widget, QKeySequence::Paste);
        EXPECT_EQ(fwtest::Text(panel, control),
                  "Bt\xff"
                  "Bt\xff"
                  "A");
        EXPECT_EQ(qttest::EntryText(widget), Shown("Bt\xff"
                                                   "Bt\xff"
                                                   "A"));
    }
}

// An edit that would put a kept lead byte before a byte that completes a GBK
// character with it would save bytes that read back as another character: it is
// refused whole, and the field keeps its text, its cursor and its undo history.
using qttest::Act;
using qttest::Step;

struct JoinCase {
    const char* name;
    std::string gbk;  // the program's text
    int cursor;       // where the operator puts the cursor, in characters shown
    std::vector<Step> steps;
    std::string result;  // the model's text after the steps
    int resultCursor;    // -1: wherever the widget leaves it
};

std::ostream& operator<<(std::ostream& out, const JoinCase& row) { return out << row.name; }

const JoinCase kJoins[] = {
    {"x_after_lead_byte_at_end", "ab\x81", 3, {{Act::Type, "X"}}, "ab\x81", 3},
    {"at_sign_after_lead_byte_at_end", "ab\x81", 3, {{Act::Type, "@"}}, "ab\x81", 3},
    {"chinese_after_lead_byte_at_end", "ab\x81", 3, {{Act::Type, "\u6D4B"}}, "ab\x81", 3},
    {"space_after_lead_byte_at_end", "ab\x81", 3, {{Act::Type, " "}}, "ab\x81 ", 4},
    {"tilde_after_lead_byte_at_end", "ab\x81", 3, {{Act::Type, "~"}}, "ab\x81", 3},
    {"x_between_lead_byte_and_neighbour",
     "A\x81"
     "1B",
     2,
     {{Act::Type, "X"}},
     "A\x81"
     "1B",
     2},
    {"space_between_lead_byte_and_neighbour",
     "A\x81"
     "1B",
     2,
     {{Act::Type, " "}},
     "A\x81"
     " 1B",
     3},
    {"backspace_brings_trail_byte_to_lead_byte",
     "A\x81"
     "1B",
     3,
     {{Act::Backspace}},
     "A\x81"
     "1B",
     3},
    {"delete_brings_trail_byte_to_lead_byte",
     "A\x81"
     "1B",
     2,
     {{Act::Delete}},
     "A\x81"
     "1B",
     2},
    {"backspace_brings_digit_to_lead_byte",
     "A\x81"
     "12",
     3,
     {{Act::Backspace}},
     "A\x81"
     "2",
     2},
    {"two_kept_bytes_meet",
     "\x81"
     "1\xa1",
     2,
     {{Act::Backspace}},
     "\x81"
     "1\xa1",
     2},
    {"paste_after_lead_byte", "ab\x81", 3, {{Act::Paste, "X1"}}, "ab\x81", 3},
    {"paste_space_first_after_lead_byte", "ab\x81", 3, {{Act::Paste, " X"}}, "ab\x81 X", 5},
    // What GBK cannot hold goes first; what is left would still join.
    {"paste_emoji_then_x_after_lead_byte", "ab\x81", 3, {{Act::Paste, "\U0001F600X"}}, "ab\x81", 3},
    {"paste_code_point_never_held_then_x", "ab\x81", 3, {{Act::Paste, "\uF7FEX"}}, "ab\x81", 3},
    {"drop_after_lead_byte", "ab\x81", 3, {{Act::Drop, "X"}}, "ab\x81", 3},
    {"undo_after_refused_edit", "ab\x81", 3, {{Act::Type, "X"}, {Act::Undo}}, "ab\x81", 3},
    {"typing_goes_on_after_refused_edit",
     "ab\x81",
     3,
     {{Act::Type, "X"}, {Act::Type, "1"}},
     "ab\x81"
     "1",
     4},
    // The operator's own edits before a refused one can still be undone, and
    // the refused one never comes back.
    {"undo_after_refused_edit_takes_back_the_edit_before",
     "ab\x81",
     3,
     {{Act::Type, " X"}, {Act::Left}, {Act::Left}, {Act::Delete}, {Act::Undo}},
     "ab\x81",
     3},
    // Nothing to redo: the cursor stays where the operator put it.
    {"redo_after_refused_edit_changes_nothing",
     "ab\x81",
     3,
     {{Act::Type, " X"}, {Act::Left}, {Act::Left}, {Act::Delete}, {Act::End}, {Act::Redo}},
     "ab\x81 X",
     5},
    {"undo_brings_kept_byte_back_beside_its_neighbour",
     "A\x81"
     "1",
     2,
     {{Act::Backspace}, {Act::Undo}},
     "A\x81"
     "1",
     -1},
};

class UndecodableJoinTest : public UndecodableTest,
                            public ::testing::WithParamInterface<std::tuple<TypedEntry, JoinCase>> {
protected:
    static int Cursor(QWidget* widget) {
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->cursorPosition();
        return qobject_cast<QPlainTextEdit*>(widget)->textCursor().position();
    }
};

// The model holds what the field shows, after the model's echo too.
TEST_P(UndecodableJoinTest, AnEditThatWouldJoinAKeptByteIsRefused) {
    const auto& [entry, row] = GetParam();
    const int panel = ShowActive(entry.file);
    QWidget* widget = Fill(panel, entry.control, row.gbk);
    qttest::Place(widget, row.cursor);
    for (const Step& step : row.steps) {
        qttest::DoOnEntry(widget, step);
        view_->ApplyPending();
    }
    EXPECT_EQ(fwtest::Text(panel, entry.control), row.result);
    EXPECT_EQ(qttest::EntryText(widget), Shown(row.result));
    if (row.resultCursor >= 0) {
        EXPECT_EQ(Cursor(widget), row.resultCursor);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryEntry, UndecodableJoinTest,
                         ::testing::Combine(::testing::ValuesIn(kEntries),
                                            ::testing::ValuesIn(kJoins)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// Text the program adds to an editable box may complete a character with the
// box's last byte: the box shows what the model then holds, and takes edits.
TEST_F(UndecodableTest, AppendedTextJoinsTheBoxsLastByteAsTheModelDoes) {
    const int panel = ShowActive("Main_EN2.uir");
    ResetTextBox(panel, MAIN_FREE_TEXT, "ab\x81");
    SetCtrlVal(panel, MAIN_FREE_TEXT, "X1");
    view_->ApplyPending();
    auto* box = Find<QPlainTextEdit>(panel, MAIN_FREE_TEXT);
    EXPECT_EQ(box->toPlainText(), QStringLiteral("ab\u4E46"
                                                 "1"));

    box->setFocus();
    box->moveCursor(QTextCursor::End);
    QTest::keyClicks(box, QStringLiteral("2"));
    EXPECT_EQ(fwtest::Text(panel, MAIN_FREE_TEXT), "ab\x81X12");
}

// Answers every popup while it lives: Yes where asked, else OK.
class AnswerEveryPopup {
public:
    AnswerEveryPopup() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible() || box == last_) return;
            last_ = box;
            ++answered_;
            QAbstractButton* button = box->button(QMessageBox::Yes);
            if (button == nullptr) button = box->button(QMessageBox::Ok);
            if (button != nullptr) button->click();
        });
        timer_.start();
    }

    int answered() const { return answered_; }

private:
    QTimer timer_;
    QPointer<QMessageBox> last_;
    int answered_ = 0;
};

// The fault as the operator met it: Cfg.ini names a file with bytes that are no
// GBK character, the operator types at the name's end, and the save writes what
// the field showed.
struct SavedName {
    const char* name;
    std::string inFile;
    const char* typed;
    std::string saved;
};

std::ostream& operator<<(std::ostream& out, const SavedName& row) { return out << row.name; }

const SavedName kSavedNames[] = {
    {"kept_bytes_with_a_digit", "Bt\x80X\xff", "1",
     "Bt\x80X\xff"
     "1"},
    // X would complete a character with the lead byte: it is refused, the 1 is not.
    {"refused_join", "ab\x81", "X1",
     "ab\x81"
     "1"},
};

class UndecodableSaveTest : public UndecodableTest,
                            public ::testing::WithParamInterface<SavedName> {};

TEST_P(UndecodableSaveTest, ConfigurationPanelSavesTheBytesWithTheEdit) {
    const SavedName& row = GetParam();
    harness_.WriteFile("Config/Cfg.ini",
                       "[BASE]\r\nTrans Type = 5\r\nAdmin Password = \"Secret1\"\r\n"
                       "FreqCal File = \"freq.csv\"\r\nBtAdd File = \"" +
                           row.inFile + "\"\r\nBtName File = \"name.csv\"\r\n");
    GetProjectDir(PrjPath);
    mainpanel = Load("Main_EN2.uir", 1);
    configpanel = ShowActive("Config.uir");
    ASSERT_GE(PasswordCtrl_ConvertFromString(configpanel, CONFIG_NEW_PASSWORD), 0);
    ASSERT_EQ(ReadConfigIni(), 1);
    SetConfigToPanel();
    view_->ApplyPending();

    auto* entry = Find<QLineEdit>(configpanel, CONFIG_BTADD_FILE);
    entry->setFocus();
    entry->end(false);
    QTest::keyClicks(entry, QString::fromUtf8(row.typed));
    view_->ApplyPending();
    EXPECT_EQ(entry->text(), Shown(row.saved));
    AnswerEveryPopup answers;
    QTest::mouseClick(Find<QPushButton>(configpanel, CONFIG_SAVE), Qt::LeftButton);
    EXPECT_EQ(answers.answered(), 2);  // the question and the report

    const std::string saved = harness_.ReadFile("Config/Cfg.ini");
    EXPECT_NE(saved.find("\"" + row.saved + "\""), std::string::npos) << saved;
    ASSERT_EQ(ReadConfigIni(), 1);
    EXPECT_EQ(std::string(sConfigIni.btAddFile), row.saved);
}

INSTANTIATE_TEST_SUITE_P(EveryName, UndecodableSaveTest, ::testing::ValuesIn(kSavedNames),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
