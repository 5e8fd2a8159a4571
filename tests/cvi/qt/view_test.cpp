// The Qt view against the engine: the real panel files become real widgets, the
// operator's clicks and key strokes reach the engine as its input, and model
// changes reach the widgets.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTextBlock>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "Panels.h"
#include "qt_fixture.h"

namespace {

using cvi::ControlKind;
using qttest::Gbk;
using qttest::Shown;

// ---- callbacks that record what the engine sends ----------------------------------------

struct Event {
    // A menu item is recorded with its item id in the control slot and -1 as the event, so control
    // callbacks and menu callbacks land in one list and are compared together.
    int panel, control, event;  // menu items: event -1
    // The defaulted comparison lets EXPECT_EQ compare whole vectors of events, field by field and
    // in order.
    bool operator==(const Event&) const = default;
};

// One function-local list is shared by both recorders and lives across tests, so ViewTest clears
// it in SetUp and again in ShowMain; otherwise events from an earlier test or from loading would
// show up in the next expectation.
std::vector<Event>& Events() {
    static std::vector<Event> events;
    return events;
}

// Stores the panel, control and event in call order and ignores the callback data and both
// event-data integers; it returns 0 for every event.
int CVICALLBACK Record(int panel, int control, int event, void*, int, int) {
    Events().push_back({panel, control, event});
    return 0;
}

// The menu signature puts the panel last and the item id second; the record reorders them to match
// Event, and the first parameter is ignored.
void CVICALLBACK RecordMenu(int, int menuItem, void*, int panel) {
    Events().push_back({panel, menuItem, -1});
}

// Every name the panel files use, each bound to a recorder.
const cvi::CallbackEntry kRecorders[] = {
    {"QuitCallback", Record, nullptr},
    {"Reset", Record, nullptr},
    {"ReadAll", Record, nullptr},
    {"WriteBtAdd", Record, nullptr},
    {"WriteBtName", Record, nullptr},
    {"WriteXtalLoadCap", Record, nullptr},
    {"WriteXtalTrim", Record, nullptr},
    {"WriteAll", Record, nullptr},
    {"ChooseOtaFileCallBack", Record, nullptr},
    {"BtAddVerify1", Record, nullptr},
    {"BtAddVerify2", Record, nullptr},
    {"BtAddVerify3", Record, nullptr},
    {"SaveConfig", Record, nullptr},
    {"ConfigQuit", Record, nullptr},
    {"WritePassword", Record, nullptr},
    {"Login", Record, nullptr},
    {"LoginQuit", Record, nullptr},
    {"OpenConfigPanel", nullptr, RecordMenu},
};

// Reads the panel file in binary so its bytes, GBK text included, reach the parser unchanged. If
// the file cannot be opened, streaming its empty buffer leaves the string empty.
std::string ReadPanelFile(const std::string& name) {
    std::ifstream file(std::filesystem::path(FW_PANELS_DIR) / name, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// Gives the Qt class name each control kind must inherit; Led and TextMessage both map to QLabel.
// A kind outside the switch gets an empty name, so its class check in the test fails.
const char* WidgetClassFor(ControlKind kind) {
    switch (kind) {
        case ControlKind::Command:
            return "QPushButton";
        case ControlKind::TextMessage:
            return "QLabel";
        case ControlKind::String:
            return "QLineEdit";
        case ControlKind::Numeric:
            return "QSpinBox";
        case ControlKind::Ring:
            return "QComboBox";
        case ControlKind::TextBox:
            return "QPlainTextEdit";
        case ControlKind::Led:
            return "QLabel";
        case ControlKind::Progress:
            return "QProgressBar";
    }
    return "";
}

// Chinese text arrives as an input method's commits, one character each.
void TypeThroughInputMethod(QWidget* widget, const QString& text) {
    // Each event commits one UTF-16 unit. That works for the BMP character the entry-limit test
    // uses, but it would split a surrogate pair.
    for (QChar character : text) {
        QInputMethodEvent event;
        event.setCommitString(QString(character));
        QApplication::sendEvent(widget, &event);
    }
}

// Fixture for the view tests: every callback name goes to a recorder, and the English main panel
// can be shown with focus.
class ViewTest : public qttest::QtEngineTest {
protected:
    void SetUp() override {
        QtEngineTest::SetUp();
        // Binds every callback name the panel files use to Record or RecordMenu, so a click or
        // menu choice becomes an Event instead of running program code.
        cvi::SetCallbackTable(kRecorders, std::size(kRecorders));
        // The events list is static, so events left over from an earlier test are dropped here.
        Events().clear();
    }

    // The English main panel, shown and active, so focus moves as for an operator.
    int ShowMain() {
        // The second argument is the panel's number inside the file, not the handle; the handle
        // that comes back is what the later calls use.
        const int panel = Load("Main_EN2.uir", 1);
        Show(panel);
        QWidget* window = Window(panel);
        window->activateWindow();
        // Key clicks and focus changes only act as they would for an operator once the window is
        // active. EXPECT rather than ASSERT lets the test go on and report its own checks as well.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        // Loading and showing may already have called back, so the list is cleared again; each
        // test then sees only what its own input caused.
        Events().clear();
        return panel;
    }
};

// ---- panel files become windows -----------------------------------------------------------

struct PanelCase {
    // Panel file name, read from FW_PANELS_DIR by ReadPanelFile.
    const char* file;
    // The panel's number inside that file; the main files carry two.
    int number;
};

class PanelFileTest : public ViewTest, public ::testing::WithParamInterface<PanelCase> {};

// The file is parsed separately to get the expected layout, then loaded through the engine, and
// each widget is checked against its spec.
TEST_P(PanelFileTest, EveryControlBecomesItsWidgetWherePlaced) {
    cvi::PanelFile file;
    ASSERT_EQ(cvi::ParsePanelFile(ReadPanelFile(GetParam().file), file), 0);
    const cvi::PanelSpec* spec = nullptr;
    // If two panels in a file had the same number, the last one would be the spec used.
    for (const auto& panel : file.panels) {
        if (panel.number == GetParam().number) spec = &panel;
    }
    ASSERT_NE(spec, nullptr);

    const int panel = Load(GetParam().file, GetParam().number);
    ASSERT_GT(panel, 0);
    auto* window = qobject_cast<QMainWindow*>(Window(panel));
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible()) << "a loaded panel stays hidden until displayed";
    EXPECT_EQ(window->windowTitle(), Shown(spec->title));
    // The central widget, not the window, has the panel's width and height, so the window's frame
    // and menu bar add to the window size rather than taking space from the panel.
    EXPECT_EQ(window->centralWidget()->size(), QSize(spec->width, spec->height));

    for (const cvi::ControlSpec& control : spec->controls) {
        SCOPED_TRACE(control.id);
        QWidget* widget = Find<QWidget>(panel, control.id);
        ASSERT_NE(widget, nullptr);
        EXPECT_TRUE(widget->inherits(WidgetClassFor(control.kind)));
        // Positions are relative to the central widget, the way the panel file places controls.
        EXPECT_EQ(widget->pos(), QPoint(control.left, control.top));
        // LED widgets are checked for position only; their size is not compared.
        if (control.kind != ControlKind::Led) {
            EXPECT_EQ(widget->size(), QSize(control.width, control.height));
        }
        // The window is hidden at this point, so isVisible would be false for every widget;
        // isVisibleTo(window) checks only the control's own visibility.
        EXPECT_EQ(widget->isVisibleTo(window), control.visible);
        EXPECT_EQ(widget->isEnabled(), !control.dimmed);
        if (control.kind == ControlKind::Command) {
            EXPECT_EQ(qobject_cast<QPushButton*>(widget)->text(), Shown(control.label));
        }
        if (control.kind == ControlKind::TextMessage) {
            EXPECT_EQ(qobject_cast<QLabel*>(widget)->text(), Shown(control.text));
        }
    }
    for (const cvi::MenuSpec& menu : spec->menus) {
        for (const cvi::MenuItemSpec& item : menu.items) {
            // Menu actions are found by object name "menu_<panel>_<item>"; for example, panel
            // handle 3 and item 1 give "menu_3_1", the same form MenuItemCallsItsCallback uses.
            auto* action =
                window->findChild<QAction*>(QStringLiteral("menu_%1_%2").arg(panel).arg(item.id));
            ASSERT_NE(action, nullptr);
            EXPECT_EQ(action->text(), Shown(item.label));
        }
    }
}

// Both main files are covered for panels 1 and 2; Config.uir and Login.uir each have only panel 1
// here.
INSTANTIATE_TEST_SUITE_P(RealPanelFiles, PanelFileTest,
                         ::testing::Values(PanelCase{"Main_EN2.uir", 1},
                                           PanelCase{"Main_EN2.uir", 2},
                                           PanelCase{"Main_CN2.uir", 1},
                                           PanelCase{"Main_CN2.uir", 2}, PanelCase{"Config.uir", 1},
                                           PanelCase{"Login.uir", 1}));

// The numbers, kinds, callbacks and limits the program relies on, in every file.
TEST(PanelFiles, CarryTheControlsTheProgramUses) {
    // maxLength -1 skips the check; the log boxes use 0, so their limit is checked to be exactly
    // 0.
    struct Row {
        int id;
        ControlKind kind;
        const char* callback;
        int maxLength;  // -1: not checked
    };
    // The English and Chinese main files share this table, so both must carry the same ids, kinds,
    // callbacks and limits.
    const std::vector<Row> mainRows = {
        {MAIN_QUIT, ControlKind::Command, "QuitCallback", -1},
        {MAIN_ERROR_LOG, ControlKind::TextBox, "", 0},
        {MAIN_INFO_LOG, ControlKind::TextBox, "", 0},
        {MAIN_TRANS_TYPE, ControlKind::Ring, "", -1},
        {MAIN_BT_NAME, ControlKind::String, "", 63},
        {MAIN_LAP, ControlKind::String, "BtAddVerify3", 63},
        {MAIN_UAP, ControlKind::String, "BtAddVerify2", 63},
        {MAIN_NAP, ControlKind::String, "BtAddVerify1", 63},
        {MAIN_UPGRADE, ControlKind::Command, "Reset", -1},
        {MAIN_READ_ALL, ControlKind::Command, "ReadAll", -1},
        {MAIN_WRITE_BT_ADD, ControlKind::Command, "WriteBtAdd", -1},
        {MAIN_WRITE_BT_NAME, ControlKind::Command, "WriteBtName", -1},
        {MAIN_WRITE_LOAD_CAP, ControlKind::Command, "WriteXtalLoadCap", -1},
        {MAIN_WRITE_TRIM, ControlKind::Command, "WriteXtalTrim", -1},
        {MAIN_WRITE_ALL, ControlKind::Command, "WriteAll", -1},
        {MAIN_XTAL_TRIM, ControlKind::Numeric, "", -1},
        {MAIN_XTAL_LOAD_CAP, ControlKind::Numeric, "", -1},
        {MAIN_ADDRESS_HINT, ControlKind::TextMessage, "", -1},
        {MAIN_FW_VERSION_READ, ControlKind::String, "", 63},
        {MAIN_FREE_TEXT, ControlKind::TextBox, "", 511},
        {MAIN_FREQCAL_FILE, ControlKind::TextMessage, "", -1},
        {MAIN_BTNAME_FILE, ControlKind::TextMessage, "", -1},
        {MAIN_BTADD_FILE, ControlKind::TextMessage, "", -1},
        {MAIN_CHOOSE_OTA_FILE, ControlKind::Command, "ChooseOtaFileCallBack", -1},
        {MAIN_OTA_FILE_PATH, ControlKind::String, "", 263},
        {MAIN_READY_TEXT, ControlKind::TextMessage, "", -1},
        {MAIN_PROGRESS_VALUE, ControlKind::Progress, "", -1},
        {MAIN_DEVICE_NAME, ControlKind::TextMessage, "", -1},
        {MAIN_FW_VERSION_AFTER, ControlKind::TextMessage, "", -1},
        {MAIN_FW_VERSION, ControlKind::TextMessage, "", -1},
        {MAIN_RESULT_TITLE, ControlKind::TextMessage, "", -1},
        {MAIN_RESULT_RULE, ControlKind::TextMessage, "", -1},
        {MAIN_RUNNING_TEXT, ControlKind::TextMessage, "", -1},
        {MAIN_PASS_TEXT, ControlKind::TextMessage, "", -1},
        {MAIN_FAIL_TEXT, ControlKind::TextMessage, "", -1},
        {MAIN_RUNNING_LAMP, ControlKind::Led, "", -1},
        {MAIN_PROGRESS_TEXT, ControlKind::TextMessage, "", -1},
        {MAIN_IDLE_LAMP, ControlKind::Led, "", -1},
        {MAIN_FAIL_LAMP, ControlKind::Led, "", -1},
        {MAIN_STATUS_MARK, ControlKind::TextMessage, "", -1},
    };
    const std::vector<Row> configRows = {
        {CONFIG_TRANS_TYPE, ControlKind::Numeric, "", -1},
        {CONFIG_NEW_PASSWORD, ControlKind::String, "", 255},
        {CONFIG_FREQCAL_FILE, ControlKind::String, "", 63},
        {CONFIG_BTADD_FILE, ControlKind::String, "", 63},
        {CONFIG_BTNAME_FILE, ControlKind::String, "", 63},
        {CONFIG_SAVE, ControlKind::Command, "SaveConfig", -1},
        {CONFIG_QUIT, ControlKind::Command, "ConfigQuit", -1},
    };
    const std::vector<Row> loginRows = {
        {LOGIN_PASSWORD, ControlKind::String, "WritePassword", 255},
        {LOGIN_BUTTON, ControlKind::Command, "Login", -1},
        {LOGIN_QUIT, ControlKind::Command, "LoginQuit", -1},
    };
    struct FileCase {
        const char* file;
        const std::vector<Row>* rows;
    };
    for (const FileCase& fileCase :
         {FileCase{"Main_EN2.uir", &mainRows}, FileCase{"Main_CN2.uir", &mainRows},
          FileCase{"Config.uir", &configRows}, FileCase{"Login.uir", &loginRows}}) {
        SCOPED_TRACE(fileCase.file);
        cvi::PanelFile file;
        ASSERT_EQ(cvi::ParsePanelFile(ReadPanelFile(fileCase.file), file), 0);
        // Only the file's first panel is checked here, and it must be panel 1.
        const cvi::PanelSpec& panel = file.panels.at(0);
        ASSERT_EQ(panel.number, 1);
        for (const Row& row : *fileCase.rows) {
            SCOPED_TRACE(row.id);
            // ASSERT stops at the first control that is missing, so the rows after it in that file
            // are not checked.
            auto control = std::find_if(panel.controls.begin(), panel.controls.end(),
                                        [&](const auto& c) { return c.id == row.id; });
            ASSERT_NE(control, panel.controls.end());
            EXPECT_EQ(control->kind, row.kind);
            // An empty callback string in a row means the control must have no callback.
            EXPECT_EQ(control->callback, row.callback);
            if (row.maxLength >= 0) {
                EXPECT_EQ(control->maxLength, row.maxLength);
            }
        }
    }
    for (const char* name : {"Main_EN2.uir", "Main_CN2.uir"}) {
        SCOPED_TRACE(name);
        cvi::PanelFile file;
        ASSERT_EQ(cvi::ParsePanelFile(ReadPanelFile(name), file), 0);
        // Both main files must carry exactly two panels.
        ASSERT_EQ(file.panels.size(), 2u);
        const cvi::PanelSpec& panel = file.panels.at(0);
        // The idle state: of the status indicator only the ready text and the idle lamp show.
        for (int id :
             {MAIN_PASS_TEXT, MAIN_READY_TEXT, MAIN_FAIL_TEXT, MAIN_RUNNING_TEXT, MAIN_STATUS_MARK,
              MAIN_FAIL_LAMP, MAIN_IDLE_LAMP, MAIN_RUNNING_LAMP, MAIN_PROGRESS_TEXT,
              MAIN_PROGRESS_VALUE, MAIN_RESULT_TITLE, MAIN_RESULT_RULE}) {
            auto control = std::find_if(panel.controls.begin(), panel.controls.end(),
                                        [&](const auto& c) { return c.id == id; });
            ASSERT_NE(control, panel.controls.end());
            // Of the twelve status ids, only MAIN_READY_TEXT and MAIN_IDLE_LAMP may start visible;
            // for example, MAIN_PASS_TEXT must be hidden in the file.
            EXPECT_EQ(control->visible, id == MAIN_READY_TEXT || id == MAIN_IDLE_LAMP) << id;
        }
        // Exactly one menu with one item, whose callback is the one that RecordMenu is bound to.
        ASSERT_EQ(panel.menus.size(), 1u);
        ASSERT_EQ(panel.menus[0].items.size(), 1u);
        EXPECT_EQ(panel.menus[0].items[0].callback, "OpenConfigPanel");
    }
}

// ---- the operator's input -------------------------------------------------------------------

TEST_F(ViewTest, ClickOnARealButtonSendsItsCommit) {
    const int panel = ShowMain();
    QTest::mouseClick(Find<QPushButton>(panel, MAIN_READ_ALL), Qt::LeftButton);
    // ShowMain cleared the list, so the only event is the button's commit.
    EXPECT_EQ(Events(), (std::vector<Event>{{panel, MAIN_READ_ALL, EVENT_COMMIT}}));
}

TEST_F(ViewTest, TypedEntryIsCommittedBeforeTheClickThatLeavesIt) {
    const int panel = ShowMain();
    auto* lap = Find<QLineEdit>(panel, MAIN_LAP);
    lap->setFocus();
    QTest::keyClicks(lap, QStringLiteral("1a2b3c"));
    EXPECT_EQ(fwtest::Text(panel, MAIN_LAP), "1a2b3c");
    // Each of the six keystrokes sends its own value-changed event, and the model already holds
    // the typed text before any commit.
    EXPECT_EQ(Events(), std::vector<Event>(6, Event{panel, MAIN_LAP, EVENT_VAL_CHANGED}));

    Events().clear();
    QTest::mouseClick(Find<QPushButton>(panel, MAIN_WRITE_BT_ADD), Qt::LeftButton);
    // The entry's commit comes first, so the button's callback sees the finished value.
    EXPECT_EQ(Events(), (std::vector<Event>{{panel, MAIN_LAP, EVENT_COMMIT},
                                            {panel, MAIN_WRITE_BT_ADD, EVENT_COMMIT}}));
}

TEST_F(ViewTest, EnterCommitsOnceAndLeavingAfterwardsDoesNot) {
    const int panel = ShowMain();
    auto* lap = Find<QLineEdit>(panel, MAIN_LAP);
    lap->setFocus();
    QTest::keyClicks(lap, QStringLiteral("ab"));
    QTest::keyClick(lap, Qt::Key_Return);
    // Return already committed LAP, so moving focus away and clicking adds no second LAP commit;
    // only the two value changes, one commit and the button's commit appear.
    Find<QLineEdit>(panel, MAIN_UAP)->setFocus();
    QTest::mouseClick(Find<QPushButton>(panel, MAIN_WRITE_BT_ADD), Qt::LeftButton);
    EXPECT_EQ(Events(), (std::vector<Event>{{panel, MAIN_LAP, EVENT_VAL_CHANGED},
                                            {panel, MAIN_LAP, EVENT_VAL_CHANGED},
                                            {panel, MAIN_LAP, EVENT_COMMIT},
                                            {panel, MAIN_WRITE_BT_ADD, EVENT_COMMIT}}));
}

TEST_F(ViewTest, DimmedOrHiddenButtonTakesNoClick) {
    const int panel = ShowMain();
    auto* button = Find<QPushButton>(panel, MAIN_READ_ALL);
    SetCtrlAttribute(panel, MAIN_READ_ALL, ATTR_DIMMED, 1);
    // Attribute changes are made on the model; the widget only picks them up when ApplyPending
    // runs.
    view_->ApplyPending();
    EXPECT_FALSE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(Events().empty());

    SetCtrlAttribute(panel, MAIN_READ_ALL, ATTR_DIMMED, 0);
    SetCtrlAttribute(panel, MAIN_READ_ALL, ATTR_VISIBLE, 0);
    view_->ApplyPending();
    // Un-dimming while hidden makes the button enabled but still invisible, so the second click
    // checks visibility alone.
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(Events().empty());

    SetCtrlAttribute(panel, MAIN_READ_ALL, ATTR_VISIBLE, 1);
    view_->ApplyPending();
    QTest::mouseClick(button, Qt::LeftButton);
    // With both attributes restored the same click goes through, which shows the earlier refusals
    // came from the attributes.
    EXPECT_EQ(Events(), (std::vector<Event>{{panel, MAIN_READ_ALL, EVENT_COMMIT}}));
}

TEST_F(ViewTest, OperatorsRingAndNumericChangesReachTheModel) {
    const int panel = ShowMain();
    // Down moves the ring from index 0 to 1, and Up moves the numeric from 0 to 1; both reach the
    // model without a separate commit.
    QTest::keyClick(Find<QComboBox>(panel, MAIN_TRANS_TYPE), Qt::Key_Down);
    EXPECT_EQ(fwtest::Number(panel, MAIN_TRANS_TYPE), 1);
    QTest::keyClick(Find<QSpinBox>(panel, MAIN_XTAL_LOAD_CAP), Qt::Key_Up);
    EXPECT_EQ(fwtest::Number(panel, MAIN_XTAL_LOAD_CAP), 1);
}

TEST_F(ViewTest, MenuItemCallsItsCallback) {
    const int panel = ShowMain();
    // The action for item 1 reports MAIN_MENU_LOGIN as its item, with event -1 and the panel's
    // handle.
    Window(panel)->findChild<QAction*>(QStringLiteral("menu_%1_1").arg(panel))->trigger();
    EXPECT_EQ(Events(), (std::vector<Event>{{panel, MAIN_MENU_LOGIN, -1}}));
}

TEST_F(ViewTest, EntryLimitCountsGbkBytesAndNeverSplitsACharacter) {
    const int panel = ShowMain();
    auto* name = Find<QLineEdit>(panel, MAIN_BT_NAME);         // 63 bytes
    // 40 characters of two bytes each are offered to a 63-byte limit. 31 fit in 62 bytes; a 32nd
    // would need 64, and the one byte left is not filled with half a character.
    TypeThroughInputMethod(name, QString(40, QChar(0x6D4B)));  // '测', two bytes each
    EXPECT_EQ(name->text(), QString(31, QChar(0x6D4B)));
    EXPECT_EQ(fwtest::Text(panel, MAIN_BT_NAME).size(), 62u);

    auto* freeText = Find<QPlainTextEdit>(panel, MAIN_FREE_TEXT);  // 511 bytes
    freeText->setFocus();
    // With a 511-byte limit, 255 characters fit in 510 bytes and the other 45 are dropped.
    TypeThroughInputMethod(freeText, QString(300, QChar(0x6D4B)));
    EXPECT_EQ(freeText->toPlainText(), QString(255, QChar(0x6D4B)));
    EXPECT_EQ(fwtest::Text(panel, MAIN_FREE_TEXT).size(), 510u);
}

TEST_F(ViewTest, PasswordControlShowsAsterisksAndKeepsTheEnteredText) {
    const int panel = Load("Login.uir", 1);
    Show(panel);
    // Convert must come first: the entry only shows asterisks and keeps its text aside after it
    // runs, and ApplyPending carries the change to the widget.
    ASSERT_EQ(cvi::password::Convert(panel, LOGIN_PASSWORD, 255), 0);
    view_->ApplyPending();
    auto* entry = Find<QLineEdit>(panel, LOGIN_PASSWORD);
    EXPECT_EQ(entry->echoMode(), QLineEdit::Password);

    QTest::keyClicks(entry, QStringLiteral("Secret1"));
    EXPECT_EQ(entry->displayText(), QStringLiteral("*******"));
    char entered[256] = {};
    cvi::password::GetValue(panel, LOGIN_PASSWORD, entered, sizeof entered);
    EXPECT_STREQ(entered, "Secret1");
    // The control's own value holds the asterisks shown, while GetValue gives back what was typed.
    EXPECT_EQ(fwtest::Text(panel, LOGIN_PASSWORD), "*******");

    // The program replaces the entry: the widget follows, still masked.
    cvi::password::SetValue(panel, LOGIN_PASSWORD, "ab");
    view_->ApplyPending();
    EXPECT_EQ(entry->text(), QStringLiteral("ab"));
    EXPECT_EQ(entry->displayText(), QStringLiteral("**"));
    // An empty value clears the widget as well.
    cvi::password::SetValue(panel, LOGIN_PASSWORD, "");
    view_->ApplyPending();
    EXPECT_TRUE(entry->text().isEmpty());
}

// Typing faster than the model's echoes come back (a fast typist, a barcode
// scanner): each keystroke lands where the operator typed it, never where a late
// echo of an earlier keystroke put the cursor back.
TEST_F(ViewTest, FastTypingLandsInOrderHoweverLateTheEchoesCome) {
    const int main = ShowMain();
    const int login = Load("Login.uir", 1);
    // The password entry must be converted before typing, or its model value would hold the typed
    // text itself.
    ASSERT_EQ(cvi::password::Convert(login, LOGIN_PASSWORD, 255), 0);
    view_->ApplyPending();
    struct Case {
        const char* name;
        int panel;
        int control;
    };
    const Case cases[] = {{"line edit", main, MAIN_BT_NAME},
                          {"text box", main, MAIN_FREE_TEXT},
                          {"password", login, LOGIN_PASSWORD}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* widget = Find<QWidget>(c.panel, c.control);
        // The widget's text is read through whichever of the two edit classes it is.
        const auto shown = [widget] {
            if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
            return qobject_cast<QPlainTextEdit*>(widget)->toPlainText();
        };
        // For the password, the typed text comes from GetValue, because the control's value holds
        // asterisks.
        const auto model = [&c] {
            if (c.control != LOGIN_PASSWORD) return fwtest::Text(c.panel, c.control);
            char entered[256] = {};
            cvi::password::GetValue(c.panel, c.control, entered, sizeof entered);
            return std::string(entered);
        };
        // Every keystroke of a run comes before the echo of the first.
        QTest::keyClicks(widget, QStringLiteral("0002-5B"));
        view_->ApplyPending();
        // The second run goes on from the first, so the two runs must join as 0002-5B-00EEFF with
        // nothing duplicated or reordered.
        QTest::keyClicks(widget, QStringLiteral("-00EEFF"));
        view_->ApplyPending();
        EXPECT_EQ(shown(), QStringLiteral("0002-5B-00EEFF"));
        EXPECT_EQ(model(), "0002-5B-00EEFF");

        // Typing that did not come from the widget still shows.
        cvi::input::Type(c.panel, c.control, "0002");
        view_->ApplyPending();
        EXPECT_EQ(shown(), QStringLiteral("0002"));
        EXPECT_EQ(model(), "0002");
    }
    // The program's own text, the same as one typed before, shows too.
    QTest::keyClicks(Find<QWidget>(main, MAIN_BT_NAME), QStringLiteral("AB"));
    SetCtrlVal(main, MAIN_BT_NAME, "0002A");
    view_->ApplyPending();
    EXPECT_EQ(Find<QLineEdit>(main, MAIN_BT_NAME)->text(), QStringLiteral("0002A"));
}

// ---- only what GBK holds is entered ---------------------------------------------------------

// Hangul and an emoji have no GBK code: were they entered, each would reach the
// model as '?', and a password of such characters would match "????".
const QString kMixed = QStringLiteral("a\uD55Cb\U0001F600\u4E2Dc");  // a 한 b 😀 中 c
// kMixed with the Hangul and emoji characters taken out, order kept.
const QString kHoldable = QStringLiteral("ab\u4E2Dc");

// The three routes text takes into an entry, each tested on every entry kind.
enum class Way { Keys, InputMethod, Paste };

struct EntryCase {
    const char* name;
    const char* file;
    int control;
    bool password;
    Way way;
};

std::ostream& operator<<(std::ostream& out, const EntryCase& entry) { return out << entry.name; }

class HoldableEntryTest : public ViewTest, public ::testing::WithParamInterface<EntryCase> {
protected:
    // Focus is set first so key events and paste go to this widget.
    void Enter(QWidget* widget, const QString& text, Way way) {
        widget->setFocus();
        switch (way) {
            case Way::Keys:
                // One key press per character, as a keyboard layout of that script
                // sends it (keyClicks takes Latin letters only).
                for (qsizetype at = 0; at < text.size();) {
                    // A surrogate pair goes as one key event carrying both units, so an emoji
                    // arrives as one character and not as two halves.
                    const qsizetype width = text[at].isHighSurrogate() ? 2 : 1;
                    QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, text.mid(at, width),
                                        Qt::NoModifier);
                    at += width;
                }
                break;
            case Way::InputMethod: {
                QInputMethodEvent event;
                // The whole string arrives in a single commit, unlike TypeThroughInputMethod.
                event.setCommitString(text);
                QApplication::sendEvent(widget, &event);
                break;
            }
            case Way::Paste:
                // This replaces the system clipboard's content for the rest of the test run.
                QGuiApplication::clipboard()->setText(text);
                QTest::keySequence(widget, QKeySequence::Paste);
                break;
        }
    }

    QString WidgetText(QWidget* widget) {
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
        return qobject_cast<QPlainTextEdit*>(widget)->toPlainText();
    }

    std::string ModelText(int panel, int control, bool password) {
        // A password's typed text comes from GetValue, since its control value is masked.
        if (!password) return fwtest::Text(panel, control);
        char entered[256] = {};
        cvi::password::GetValue(panel, control, entered, sizeof entered);
        return entered;
    }
};

TEST_P(HoldableEntryTest, CharactersGbkCannotHoldAreNotEntered) {
    const EntryCase& entry = GetParam();
    const int panel = Load(entry.file, 1);
    Show(panel);
    Window(panel)->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window(panel)));
    // Conversion happens before any input, so every way of entering text is tested on the masked
    // entry.
    if (entry.password) {
        ASSERT_EQ(cvi::password::Convert(panel, entry.control, 255), 0);
        view_->ApplyPending();
    }
    QWidget* widget = Find<QWidget>(panel, entry.control);
    ASSERT_NE(widget, nullptr);

    // Nothing but characters GBK lacks: nothing is entered.
    Enter(widget, QStringLiteral("\uD55C\uAE00\U0001F600"), entry.way);
    // The entry starts empty, so an empty result means nothing at all was entered.
    EXPECT_TRUE(WidgetText(widget).isEmpty());
    EXPECT_EQ(ModelText(panel, entry.control, entry.password), "");

    // The code point that shows a byte where no GBK character starts stands for a
    // byte the text held, not for a character: none is entered.
    Enter(widget, QStringLiteral("\uF780\uF7FF"), entry.way);
    // These code points stand for bytes, and this entry has never held those bytes, so nothing is
    // entered and the widget and model stay empty.
    EXPECT_TRUE(WidgetText(widget).isEmpty());
    EXPECT_EQ(ModelText(panel, entry.control, entry.password), "");

    // Mixed: the characters GBK holds are kept, in order.
    Enter(widget, kMixed, entry.way);
    // The three entries are cumulative; since the first two added nothing, only kMixed's holdable
    // characters, a b 中 c in order, are in the field.
    EXPECT_EQ(WidgetText(widget), kHoldable);
    // The model holds GBK bytes; Gbk converts the UTF-8 literal for the comparison.
    EXPECT_EQ(ModelText(panel, entry.control, entry.password), Gbk("ab中c"));
}

// Each of the three entries is tried with each of the three ways.
INSTANTIATE_TEST_SUITE_P(
    EveryEntry, HoldableEntryTest,
    ::testing::Values(
        EntryCase{"login_password_keys", "Login.uir", LOGIN_PASSWORD, true, Way::Keys},
        EntryCase{"login_password_input_method", "Login.uir", LOGIN_PASSWORD, true,
                  Way::InputMethod},
        EntryCase{"login_password_paste", "Login.uir", LOGIN_PASSWORD, true, Way::Paste},
        EntryCase{"string_keys", "Main_EN2.uir", MAIN_BT_NAME, false, Way::Keys},
        EntryCase{"string_input_method", "Main_EN2.uir", MAIN_BT_NAME, false, Way::InputMethod},
        EntryCase{"string_paste", "Main_EN2.uir", MAIN_BT_NAME, false, Way::Paste},
        EntryCase{"text_box_keys", "Main_EN2.uir", MAIN_FREE_TEXT, false, Way::Keys},
        EntryCase{"text_box_input_method", "Main_EN2.uir", MAIN_FREE_TEXT, false, Way::InputMethod},
        EntryCase{"text_box_paste", "Main_EN2.uir", MAIN_FREE_TEXT, false, Way::Paste}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- model changes reach the widgets -----------------------------------------------------

TEST_F(ViewTest, ModelChangesReachTheWidgets) {
    const int panel = ShowMain();
    struct Case {
        const char* what;
        // The model-side change, made the way the program would make it.
        std::function<void()> change;
        // Reads back the widget after ApplyPending and tells whether the change shows.
        std::function<bool()> shown;
    };
    const std::vector<Case> cases = {
        {"text message",
         [&] { SetCtrlVal(panel, MAIN_DEVICE_NAME, Gbk("Tavlo Vesk 设备").c_str()); },
         [&] {
             // The model gets GBK bytes, and the label must show the same text as a QString.
             return Find<QLabel>(panel, MAIN_DEVICE_NAME)->text() ==
                    QStringLiteral("Tavlo Vesk 设备");
         }},
        {"string", [&] { SetCtrlVal(panel, MAIN_BT_NAME, Gbk("名称").c_str()); },
         [&] { return Find<QLineEdit>(panel, MAIN_BT_NAME)->text() == QStringLiteral("名称"); }},
        {"numeric", [&] { SetCtrlVal(panel, MAIN_XTAL_LOAD_CAP, 42); },
         [&] { return Find<QSpinBox>(panel, MAIN_XTAL_LOAD_CAP)->value() == 42; }},
        {"ring", [&] { SetCtrlVal(panel, MAIN_TRANS_TYPE, 2); },
         [&] { return Find<QComboBox>(panel, MAIN_TRANS_TYPE)->currentIndex() == 2; }},
        {"progress", [&] { SetCtrlVal(panel, MAIN_PROGRESS_VALUE, 45); },
         [&] { return Find<QProgressBar>(panel, MAIN_PROGRESS_VALUE)->value() == 45; }},
        {"LED off", [&] { SetCtrlVal(panel, MAIN_IDLE_LAMP, 0); },
         [&] { return !Find<QLabel>(panel, MAIN_IDLE_LAMP)->property("lit").toBool(); }},
        {"visible", [&] { SetCtrlAttribute(panel, MAIN_PASS_TEXT, ATTR_VISIBLE, 1); },
         [&] { return Find<QLabel>(panel, MAIN_PASS_TEXT)->isVisible(); }},
        {"hidden", [&] { SetCtrlAttribute(panel, MAIN_READY_TEXT, ATTR_VISIBLE, 0); },
         [&] { return !Find<QLabel>(panel, MAIN_READY_TEXT)->isVisible(); }},
        {"dimmed", [&] { SetCtrlAttribute(panel, MAIN_UPGRADE, ATTR_DIMMED, 1); },
         [&] { return !Find<QPushButton>(panel, MAIN_UPGRADE)->isEnabled(); }},
        {"label",
         [&] { SetCtrlAttribute(panel, MAIN_READ_ALL, ATTR_LABEL_TEXT, Gbk("读取").c_str()); },
         [&] { return Find<QPushButton>(panel, MAIN_READ_ALL)->text() == QStringLiteral("读取"); }},
        {"title", [&] { SetPanelAttribute(panel, ATTR_TITLE, Gbk("升级工具").c_str()); },
         [&] { return Window(panel)->windowTitle() == QStringLiteral("升级工具"); }},
        {"text box reset",
         [&] {
             // Setting a text box's value appends to it, so the reset that follows must replace
             // "old" entirely.
             SetCtrlVal(panel, MAIN_FREE_TEXT, "old\n");
             ResetTextBox(panel, MAIN_FREE_TEXT, "new");
         },
         [&] {
             return Find<QPlainTextEdit>(panel, MAIN_FREE_TEXT)->toPlainText() ==
                    QStringLiteral("new");
         }},
        {"panel hidden", [&] { HidePanel(panel); }, [&] { return !Window(panel)->isVisible(); }},
    };
    // Cases run in order on one panel; "panel hidden" is last because the isVisible checks before
    // it need a shown window.
    for (const Case& item : cases) {
        item.change();
        view_->ApplyPending();
        EXPECT_TRUE(item.shown()) << item.what;
    }
    // Every change here came from the program, and none of them may call a callback.
    EXPECT_TRUE(Events().empty()) << "the program's own changes send no events";
}

// The progress is the low 8 bits of the library's reading: every such value shows
// unchanged, a value above 100 as a full bar with its own number.
TEST_F(ViewTest, ProgressShowsEvery8BitValueUnchanged) {
    // Panels are only loaded, not shown; the bar is checked without a visible window.
    for (const char* file : {"Main_EN2.uir", "Main_CN2.uir"}) {
        const int panel = Load(file, 1);
        auto* bar = Find<QProgressBar>(panel, MAIN_PROGRESS_VALUE);
        ASSERT_NE(bar, nullptr);
        // For example, 200 keeps 200 in the model and in the bar's text "200%", while the bar's
        // value stops at 100.
        for (int progress : {0, 1, 45, 95, 100, 101, 200, 255}) {
            SCOPED_TRACE(std::string(file) + " " + std::to_string(progress));
            SetCtrlVal(panel, MAIN_PROGRESS_VALUE, progress);
            int value = -1;
            // The model gives back the value as set, above 100 as well, so the limit to 100
            // applies only to the widget.
            GetCtrlVal(panel, MAIN_PROGRESS_VALUE, &value);
            EXPECT_EQ(value, progress);
            view_->ApplyPending();
            EXPECT_EQ(bar->text(), QStringLiteral("%1%").arg(progress));
            EXPECT_EQ(bar->value(), std::min(progress, 100));
            EXPECT_EQ(bar->maximum(), 100) << "full at 100";
        }
    }
}

TEST_F(ViewTest, LogAppendsAtTheEndAndKeepsTheOperatorsScrollPosition) {
    const int panel = ShowMain();
    auto* log = Find<QPlainTextEdit>(panel, MAIN_INFO_LOG);
    EXPECT_TRUE(log->isReadOnly());
    // All 200 lines are set before one ApplyPending, so the batch reaches the log together.
    for (int line = 0; line < 200; ++line) {
        SetCtrlVal(panel, MAIN_INFO_LOG, ("line " + std::to_string(line) + "\r\n").c_str());
    }
    view_->ApplyPending();
    EXPECT_EQ(log->document()->blockCount(), 201);  // the last line feed opens an empty line
    EXPECT_EQ(log->document()->findBlockByNumber(199).text(), QStringLiteral("line 199"));
    QScrollBar* bar = log->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum()) << "a log at its end follows new lines";

    // Scrolling away from the end marks the log as being read back.
    bar->setValue(10);
    SetCtrlVal(panel, MAIN_INFO_LOG, "more\n");
    view_->ApplyPending();
    EXPECT_EQ(bar->value(), 10) << "a log scrolled back stays where the operator put it";
    // "more" fills the empty line the last line feed opened, so block 200 holds it.
    EXPECT_EQ(log->document()->findBlockByNumber(200).text(), QStringLiteral("more"));

    // Resetting with empty text clears everything that was appended.
    ResetTextBox(panel, MAIN_INFO_LOG, "");
    view_->ApplyPending();
    EXPECT_TRUE(log->toPlainText().isEmpty());
}

// ---- popups ------------------------------------------------------------------------------

TEST_F(ViewTest, MessageAndConfirmPopupsAreModalDialogs) {
    ShowMain();
    {
        // The handler answers the next dialog. The popup call blocks until a button is clicked, so
        // the handler has to click one; an ASSERT failure inside it only leaves the handler.
        qttest::NextPopup popup([](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            ASSERT_NE(box, nullptr);
            // The message was given as GBK and must show as the same Chinese text.
            EXPECT_EQ(box->text(), QStringLiteral("密码输入错误，请重新输入"));
            box->button(QMessageBox::Ok)->click();
        });
        MessagePopup("NOTE", Gbk("密码输入错误，请重新输入").c_str());
        EXPECT_TRUE(popup.seen());
        EXPECT_EQ(popup.title(), QStringLiteral("NOTE"));
    }
    // Yes must give 1 and No must give 0.
    for (const auto& [button, expected] :
         {std::pair{QMessageBox::Yes, 1}, std::pair{QMessageBox::No, 0}}) {
        // The init-capture copies the bound button into the handler.
        qttest::NextPopup popup([button = button](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), QStringLiteral("确认退出吗？"));
            box->button(button)->click();
        });
        EXPECT_EQ(ConfirmPopup("NOTE", Gbk("确认退出吗？").c_str()), expected);
        EXPECT_TRUE(popup.seen());
    }
}

TEST_F(ViewTest, FileDialogGivesTheChosenPathInGbkOrNothingWhenCancelled) {
    ShowMain();
    // The file is created under the project directory with a Chinese path, so the dialog can
    // select an existing file.
    harness_.WriteFile("固件/新固件.bin", "image");
    const QString chosen =
        QString::fromStdString(harness_.projectDir()) + QStringLiteral("/固件/新固件.bin");
    // The buffer starts zeroed, and the later calls reuse it to check what they leave in it.
    char path[MAX_PATHNAME_LEN] = {};
    {
        qttest::NextPopup popup([&](QWidget* dialog) {
            auto* files = qobject_cast<QFileDialog*>(dialog);
            ASSERT_NE(files, nullptr);
            files->selectFile(chosen);
            static_cast<QDialog*>(files)->accept();  // QFileDialog's own is protected
        });
        // Accepting gives VAL_EXISTING_FILE_SELECTED and writes the chosen path into path as GBK
        // bytes.
        EXPECT_EQ(FileSelectPopup("", "*.bin", "*.*", "Open File", 2, 0, 0, 1, 0, path),
                  VAL_EXISTING_FILE_SELECTED);
        EXPECT_TRUE(popup.seen());
        EXPECT_EQ(popup.title(), QStringLiteral("Open File"));
        EXPECT_EQ(std::string(path), Gbk(chosen.toUtf8().constData()));
    }
    {
        // Rejecting gives VAL_NO_FILE_SELECTED; path is not checked here.
        qttest::NextPopup popup([](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->reject(); });
        EXPECT_EQ(FileSelectPopup("", "*.bin", "*.*", "Open File", 2, 0, 0, 1, 0, path),
                  VAL_NO_FILE_SELECTED);
        EXPECT_TRUE(popup.seen());
    }
    // A path GBK cannot hold would name another file: it is no choice, and the
    // path given before stays as it was.
    harness_.WriteFile("固件/\xED\x95\x9C.bin", "image");
    const QString unholdable =
        QString::fromStdString(harness_.projectDir()) + QStringLiteral("/固件/\uD55C.bin");
    {
        qttest::NextPopup popup([&](QWidget* dialog) {
            auto* files = qobject_cast<QFileDialog*>(dialog);
            ASSERT_NE(files, nullptr);
            files->selectFile(unholdable);
            static_cast<QDialog*>(files)->accept();
        });
        EXPECT_EQ(FileSelectPopup("", "*.bin", "*.*", "Open File", 2, 0, 0, 1, 0, path),
                  VAL_NO_FILE_SELECTED);
        EXPECT_TRUE(popup.seen());
        // path still holds the first choice, so neither the cancel nor the refused choice wrote to
        // it.
        EXPECT_EQ(std::string(path), Gbk(chosen.toUtf8().constData()));
    }
}

// ---- the loop ------------------------------------------------------------------------------

TEST_F(ViewTest, TasksAndQuitFromAnotherThreadRunInOrderOnTheGuiThread) {
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    // The poster thread queues three tasks and then the quit, while the test thread runs the loop
    // that carries them out.
    std::thread poster([&] {
        for (int task = 0; task < 3; ++task) {
            // task is captured by value because the loop variable changes. order and threads are
            // captured by reference; only the GUI thread writes them, and they are read after
            // join.
            view_->Post([&, task] {
                order.push_back(task);
                threads.push_back(std::this_thread::get_id());
            });
        }
        // The quit comes after the tasks, and order holding all three shows they ran before the
        // loop ended.
        QuitUserInterface(0);
    });
    // The test expects 0, the same code passed to QuitUserInterface.
    EXPECT_EQ(RunUserInterface(), 0);
    // Joined only after the loop has returned, so the thread's posts and the quit have all been
    // made.
    poster.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    // Each task ran on the thread that called RunUserInterface, not on the thread that posted it.
    for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(ViewTest, QuitThatCameBeforeTheLoopEndsItAtOnce) {
    // Quit is requested before any loop runs.
    QuitUserInterface(0);
    view_->ApplyPending();  // e.g. a popup's loop took it before the main loop ran
    // The quit taken early is not lost: the main loop ends at once and gives 0 rather than
    // waiting.
    EXPECT_EQ(RunUserInterface(), 0);
}

}  // namespace
