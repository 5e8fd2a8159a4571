// Bytes of a model text that form no GBK character, in the real widgets: the
// operator's edits around them leave them as they were, down to Cfg.ini.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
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

#include "Config.h"
#include "Main.h"
#include "Panels.h"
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

    static QString WidgetText(QWidget* widget) {
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
        return qobject_cast<QPlainTextEdit*>(widget)->toPlainText();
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
    EXPECT_FALSE(WidgetText(widget).contains(QLatin1Char('?')));

    MoveTo(widget, true);
    QTest::keyClicks(widget, QStringLiteral("1"));
    EXPECT_EQ(fwtest::Text(panel, entry.control), text.gbk + "1");
    view_->ApplyPending();  // the model's echo

    MoveTo(widget, false);
    QTest::keyClicks(widget, QStringLiteral("0"));
    EXPECT_EQ(fwtest::Text(panel, entry.control), "0" + text.gbk + "1");
    view_->ApplyPending();
    EXPECT_EQ(WidgetText(widget), Shown("0" + text.gbk + "1"));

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
        EXPECT_EQ(WidgetText(widget), Shown(full));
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

        QGuiApplication::clipboard()->setText(WidgetText(widget));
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
        EXPECT_EQ(WidgetText(widget), Shown("Bt\xff"
                                            "Bt\xff"
                                            "A"));
    }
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
// GBK character, a character is typed at the name's end, and the save keeps them.
TEST_F(UndecodableTest, ConfigurationPanelSavesTheBytesWithTheEdit) {
    const std::string name = "Bt\x80X\xff";
    harness_.WriteFile("Config/Cfg.ini",
                       "[BASE]\r\nTrans Type = 5\r\nAdmin Password = \"Secret1\"\r\n"
                       "FreqCal File = \"freq.csv\"\r\nBtAdd File = \"" +
                           name + "\"\r\nBtName File = \"name.csv\"\r\n");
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
    QTest::keyClicks(entry, QStringLiteral("1"));
    AnswerEveryPopup answers;
    QTest::mouseClick(Find<QPushButton>(configpanel, CONFIG_SAVE), Qt::LeftButton);
    EXPECT_EQ(answers.answered(), 2);  // the question and the report

    const std::string saved = harness_.ReadFile("Config/Cfg.ini");
    EXPECT_NE(saved.find("\"" + name + "1\""), std::string::npos) << saved;
    ASSERT_EQ(ReadConfigIni(), 1);
    EXPECT_EQ(std::string(sConfigIni.btAddFile), name + "1");
}

}  // namespace
