// The engine's panel model: loading panel files, values, attributes, events.
#include "engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cvi.h"
#include "harness.h"
#include "pwctrl.h"

namespace {

// One callback call, as Record received it.
struct Event {
    int panel, control, event;
};
// Cleared in SetUp. Callbacks run on the main thread here, so the vector needs no lock.
std::vector<Event> gEvents;  // main thread only

// Records every event for every control that names it in the panel file, and returns 0.
int CVICALLBACK Record(int panel, int control, int event, void*, int, int) {
    gEvents.push_back({panel, control, event});
    return 0;
}
int gMenuCalls = 0;
void CVICALLBACK MenuRecord(int, int, void*, int) { ++gMenuCalls; }

// Names that a panel file may use. The first entry serves controls and the second serves menu
// items; a control naming MenuRecord is refused at load.
const cvi::CallbackEntry kTable[] = {
    {"Record", Record, nullptr},
    {"MenuRecord", nullptr, MenuRecord},
};

// Test panel: 1 string (limit 6), 2 button, 3 text box (limit 0), 4 numeric 0..100,
// 5 text message, 6 string without callback (limit 255), 8 string indicator.
const char* kPanelFile = R"({"panels":[{"number":1,"title":"Test",
  "menus":[{"label":"M","items":[{"id":7,"label":"Item","callback":"MenuRecord"}]}],
  "controls":[
   {"id":1,"kind":"string","maxLength":6,"callback":"Record"},
   {"id":2,"kind":"command","label":"Go","callback":"Record"},
   {"id":3,"kind":"textbox","maxLength":0},
   {"id":4,"kind":"numeric","min":0,"max":100,"value":5,"callback":"Record"},
   {"id":5,"kind":"text","text":"hello"},
   {"id":6,"kind":"string"},
   {"id":8,"kind":"string","indicator":true,"callback":"Record"}]},
  {"number":2,"title":"Second"}]})";

class EngineTest : public ::testing::Test {
protected:
    // The table is set before LoadPanel because callback names are resolved at load time, and an
    // unknown name fails the load.
    void SetUp() override {
        gEvents.clear();
        gMenuCalls = 0;
        cvi::SetCallbackTable(kTable, std::size(kTable));
        harness_.WriteFile("Test.uir", kPanelFile);
        panel_ = LoadPanel(0, "Test.uir", 1);
        ASSERT_GT(panel_, 0);
    }
    fwtest::Harness harness_;
    int panel_ = 0;
};

TEST_F(EngineTest, LoadPanelRefusesBadFilesWithNegativeCodes) {
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file
        int panelNumber;
        int expected;
    };
    // Each case is a file content, the panel number asked for, and the negative code LoadPanel
    // must give.
    const Case cases[] = {
        {"missing", nullptr, 1, UIEPanelFileNotFound},
        {"not json", "{panels: [", 1, UIEBadPanelFile},
        {"empty", "", 1, UIEBadPanelFile},
        {"wrong type", R"({"panels":[{"number":"1"}]})", 1, UIEBadPanelFile},
        {"unknown key", R"({"panels":[{"number":1,"colour":3}]})", 1, UIEBadPanelFile},
        {"unknown kind", R"({"panels":[{"number":1,"controls":[{"id":1,"kind":"knob"}]}]})", 1,
         UIEBadPanelFile},
        // A Hangul syllable (UTF-8 bytes): GBK has no such character.
        {"text GBK cannot hold",
         "{\"panels\":[{\"number\":1,\"controls\":[{\"id\":1,\"kind\":\"text\",\"text\":"
         "\"\xea\xb0\x80\"}]}]}",
         1, UIEBadPanelFile},
        // U+F7FF shows a model byte where no GBK character starts; a panel file's
        // text holds characters only.
        {"kept byte's code point",
         "{\"panels\":[{\"number\":1,\"controls\":[{\"id\":1,\"kind\":\"text\",\"text\":"
         "\"Bt\xef\x9f\xbf\"}]}]}",
         1, UIEBadPanelFile},
        {"no such panel", R"({"panels":[{"number":1}]})", 3, UIEPanelNotInFile},
        {"duplicate control",
         R"({"panels":[{"number":1,"controls":[{"id":4,"kind":"text"},{"id":4,"kind":"text"}]}]})",
         1, UIEDuplicateControl},
        {"unknown callback",
         R"({"panels":[{"number":1,"controls":[{"id":4,"kind":"command","callback":"Nope"}]}]})", 1,
         UIEUnknownCallback},
        {"menu callback on control",
         R"({"panels":[{"number":1,"controls":[{"id":4,"kind":"command","callback":"MenuRecord"}]}]})",
         1, UIEUnknownCallback},
        {"unknown menu callback",
         R"({"panels":[{"number":1,"menus":[{"label":"M","items":[{"id":1,"callback":"X"}]}]}]})",
         1, UIEUnknownCallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("Bad") + c.name + ".uir";
        // The "missing" case writes no file, so the load fails with not-found.
        if (c.content != nullptr) harness_.WriteFile(name, c.content);
        EXPECT_EQ(LoadPanel(0, name.c_str(), c.panelNumber), c.expected);
    }
    // A null file name counts as not found; an unknown parent panel such as 12345 is an invalid
    // panel.
    EXPECT_EQ(LoadPanel(0, nullptr, 1), UIEPanelFileNotFound);
    EXPECT_EQ(LoadPanel(12345, "Test.uir", 1), UIEInvalidPanel);
}

// A panel file is read up to 1 MiB; a byte more and it cannot be loaded.
TEST_F(EngineTest, LoadPanelTakesAPanelFileOfAtMostOneMebibyte) {
    const struct {
        std::size_t bytes;
        bool loads;
    } cases[] = {{1048576, true}, {1048577, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string content = kPanelFile;
        // Padding with trailing blanks keeps the JSON valid, so only the size decides the outcome.
        content.resize(c.bytes, ' ');  // blanks after the JSON value
        harness_.WriteFile("Large.uir", content);
        const int panel = LoadPanel(0, "Large.uir", 1);
        if (c.loads) {
            EXPECT_GT(panel, 0);
            // Discarded again, so the next case starts with no leftover panel.
            EXPECT_EQ(DiscardPanel(panel), 0);
        } else {
            EXPECT_EQ(panel, UIEBadPanelFile);
        }
    }
}

TEST_F(EngineTest, UnknownPanelOrControlGivesNegativeCodes) {
    char text[16];
    int value = 0;
    EXPECT_EQ(SetCtrlVal(999, 1, "x"), UIEInvalidPanel);
    EXPECT_EQ(SetCtrlVal(panel_, 99, "x"), UIEInvalidControl);
    EXPECT_EQ(GetCtrlVal(panel_, 99, text), UIEInvalidControl);
    EXPECT_EQ(GetCtrlVal(999, 4, &value), UIEInvalidPanel);
    EXPECT_EQ(SetCtrlAttribute(panel_, 99, ATTR_DIMMED, 1), UIEInvalidControl);
    EXPECT_EQ(SetCtrlAttribute(999, 1, ATTR_VISIBLE, 1), UIEInvalidPanel);
    EXPECT_EQ(SetCtrlAttribute(panel_, 1, 12345, 1), UIEInvalidAttribute);
    EXPECT_EQ(DisplayPanel(999), UIEInvalidPanel);
    EXPECT_EQ(DiscardPanel(999), UIEInvalidPanel);
    EXPECT_EQ(SetPanelAttribute(999, ATTR_TITLE, "t"), UIEInvalidPanel);
    EXPECT_EQ(ResetTextBox(panel_, 99, ""), UIEInvalidControl);
    // A value of the wrong type.
    EXPECT_EQ(SetCtrlVal(panel_, 4, "text"), UIEInvalidValueType);
    // Control 1 is a string: a number is refused, and so is reading it into an int.
    EXPECT_EQ(SetCtrlVal(panel_, 1, 3), UIEInvalidValueType);
    EXPECT_EQ(GetCtrlVal(panel_, 1, &value), UIEInvalidValueType);
    // A discarded panel is gone.
    ASSERT_EQ(DiscardPanel(panel_), 0);
    EXPECT_EQ(SetCtrlVal(panel_, 1, "x"), UIEInvalidPanel);
}

TEST_F(EngineTest, TextsAreCutAtTheLimitWithoutSplittingDoubleByteCharacters) {
    // Limit 6: "ab" + two Chinese characters (4 bytes) fits; a third would split.
    SetCtrlVal(panel_, 1, "ab中文字");
    EXPECT_EQ(fwtest::Text(panel_, 1), "ab中文");
    SetCtrlVal(panel_, 1, "abc中文");  // 3 + 4 bytes: the second character does not fit
    EXPECT_EQ(fwtest::Text(panel_, 1), "abc中");
    // Typing is cut at the same 6-byte limit: ten digits become six.
    cvi::input::Type(panel_, 1, "1234567890");
    EXPECT_EQ(fwtest::Text(panel_, 1), "123456");
}

TEST_F(EngineTest, GetCtrlValNeverOverrunsTheBuffer) {
    SetCtrlVal(panel_, 6, "abcdefghij中");
    // An 8-byte buffer followed by four guard bytes, all set to 'Z' first; the guard bytes must
    // survive the call.
    char guarded[8 + 4];
    std::memset(guarded, 'Z', sizeof guarded);
    // Views the first 8 bytes as an array of 8 chars, so the call is given that array and not the
    // whole guarded block.
    char(&small)[8] = *reinterpret_cast<char(*)[8]>(guarded);
    EXPECT_EQ(GetCtrlVal(panel_, 6, small), 0);
    // Seven characters plus the terminating NUL fill all 8 bytes.
    EXPECT_STREQ(small, "abcdefg");
    for (std::size_t i = 8; i < sizeof guarded; ++i) EXPECT_EQ(guarded[i], 'Z');
    // A double-byte character that would not fit whole is left out.
    SetCtrlVal(panel_, 6, "abcdef中");
    EXPECT_EQ(GetCtrlVal(panel_, 6, small), 0);
    // Six bytes plus a two-byte character plus NUL would need 9 bytes, so the character is left
    // out.
    EXPECT_STREQ(small, "abcdef");
}

TEST_F(EngineTest, TextBoxAppendsAndResetReplaces) {
    SetCtrlVal(panel_, 3, "one\n");
    SetCtrlVal(panel_, 3, "two\n");
    EXPECT_EQ(fwtest::Text(panel_, 3), "one\ntwo\n");
    ResetTextBox(panel_, 3, "");
    EXPECT_EQ(fwtest::Text(panel_, 3), "");
    SetCtrlVal(panel_, 3, "three\n");
    // Lines splits the text into lines and yields no empty final line after the trailing newline.
    EXPECT_EQ(fwtest::Lines(panel_, 3), std::vector<std::string>{"three"});
    // Elsewhere a value replaces.
    SetCtrlVal(panel_, 5, "bye");
    EXPECT_EQ(fwtest::Text(panel_, 5), "bye");
}

TEST_F(EngineTest, NumbersAreKeptWithinTheControlRange) {
    int value = 0;
    GetCtrlVal(panel_, 4, &value);
    EXPECT_EQ(value, 5);
    // 250 is above the control's maximum of 100, so the control keeps 100.
    SetCtrlVal(panel_, 4, 250);
    GetCtrlVal(panel_, 4, &value);
    EXPECT_EQ(value, 100);
    SetCtrlVal(panel_, 4, 42);
    double number = 0;
    // The same value can be read as a double as well as an int.
    GetCtrlVal(panel_, 4, &number);
    EXPECT_EQ(number, 42.0);
}

TEST_F(EngineTest, AttributesAndPanelState) {
    // A loaded panel stays hidden until DisplayPanel, which also makes it the active panel.
    EXPECT_FALSE(cvi::PanelVisible(panel_));
    DisplayPanel(panel_);
    EXPECT_TRUE(cvi::PanelVisible(panel_));
    EXPECT_EQ(cvi::ActivePanel(), panel_);
    SetPanelAttribute(panel_, ATTR_TITLE, "标题");
    EXPECT_EQ(cvi::PanelTitle(panel_), "标题");
    SetCtrlAttribute(panel_, 2, ATTR_DIMMED, 1);
    SetCtrlAttribute(panel_, 5, ATTR_VISIBLE, 0);
    EXPECT_TRUE(fwtest::Dimmed(panel_, 2));
    EXPECT_FALSE(fwtest::Visible(panel_, 5));
    int dimmed = 0;
    GetCtrlAttribute(panel_, 2, ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 1);
    HidePanel(panel_);
    EXPECT_FALSE(cvi::PanelVisible(panel_));
}

TEST_F(EngineTest, ClickIsACommitAndDimmedOrHiddenControlsTakeNoInput) {
    cvi::input::Click(panel_, 2);
    ASSERT_EQ(gEvents.size(), 1u);
    EXPECT_EQ(gEvents[0].control, 2);
    EXPECT_EQ(gEvents[0].event, EVENT_COMMIT);
    // Dimmed and then hidden, the button takes neither click, so the count stays at 1.
    SetCtrlAttribute(panel_, 2, ATTR_DIMMED, 1);
    cvi::input::Click(panel_, 2);
    SetCtrlAttribute(panel_, 2, ATTR_DIMMED, 0);
    SetCtrlAttribute(panel_, 2, ATTR_VISIBLE, 0);
    cvi::input::Click(panel_, 2);
    EXPECT_EQ(gEvents.size(), 1u);
}

TEST_F(EngineTest, EditingSendsValueChangedAndLeavingSendsCommitBeforeTheClick) {
    cvi::input::Type(panel_, 1, "ab");
    cvi::input::Type(panel_, 1, "abc");
    cvi::input::Click(panel_, 2);
    // Two value-changed events from typing, then the click makes the edited string commit before
    // the button's own commit.
    ASSERT_EQ(gEvents.size(), 4u);
    EXPECT_EQ(gEvents[0].event, EVENT_VAL_CHANGED);
    EXPECT_EQ(gEvents[1].event, EVENT_VAL_CHANGED);
    EXPECT_EQ(gEvents[2].control, 1);
    EXPECT_EQ(gEvents[2].event, EVENT_COMMIT);
    EXPECT_EQ(gEvents[3].control, 2);
    EXPECT_EQ(gEvents[3].event, EVENT_COMMIT);
    // Nothing changed since: a second click commits the button only.
    gEvents.clear();
    cvi::input::Click(panel_, 2);
    ASSERT_EQ(gEvents.size(), 1u);
    EXPECT_EQ(gEvents[0].control, 2);
}

TEST_F(EngineTest, EnterCommitsAndLeaveCommitsOnlyAChangedControl) {
    cvi::input::Type(panel_, 1, "x");
    cvi::input::Enter(panel_, 1);
    // Enter already committed, so leaving adds nothing; after more typing, a second leave commits.
    cvi::input::Leave(panel_, 1);  // committed already: nothing more
    ASSERT_EQ(gEvents.size(), 2u);
    EXPECT_EQ(gEvents[1].event, EVENT_COMMIT);
    cvi::input::Type(panel_, 1, "xy");
    cvi::input::Leave(panel_, 1);
    ASSERT_EQ(gEvents.size(), 4u);
    EXPECT_EQ(gEvents[3].event, EVENT_COMMIT);
    // A value set by the program owes no commit.
    SetCtrlVal(panel_, 1, "prog");
    // SetCtrlVal marks no change, so leaving sends no commit.
    cvi::input::Leave(panel_, 1);
    EXPECT_EQ(gEvents.size(), 4u);
}

TEST_F(EngineTest, IndicatorsShowValuesButTakeNoTyping) {
    SetCtrlVal(panel_, 8, "1.6.5");
    cvi::input::Type(panel_, 8, "typed");
    cvi::input::Enter(panel_, 8);
    // Text typed into an indicator and Enter change nothing and send no events.
    EXPECT_EQ(fwtest::Text(panel_, 8), "1.6.5");
    EXPECT_TRUE(gEvents.empty());
}

TEST_F(EngineTest, NumericInputSendsValueChangedThenCommitAndMenusCallBack) {
    cvi::input::SetNumber(panel_, 4, 7);
    ASSERT_EQ(gEvents.size(), 2u);
    EXPECT_EQ(gEvents[0].event, EVENT_VAL_CHANGED);
    EXPECT_EQ(gEvents[1].event, EVENT_COMMIT);
    EXPECT_EQ(fwtest::Number(panel_, 4), 7.0);
    cvi::input::Menu(panel_, 7);
    // Item 8 does not exist, so the call is ignored and only item 7 calls back.
    cvi::input::Menu(panel_, 8);  // no such item
    EXPECT_EQ(gMenuCalls, 1);
}

TEST_F(EngineTest, PasswordControlShowsAsterisksAndKeepsTheEnteredText) {
    // The conversion returns the control id, 6 here.
    ASSERT_EQ(PasswordCtrl_ConvertFromString(panel_, 6), 6);
    cvi::input::Type(panel_, 6, "Secret1");
    EXPECT_EQ(fwtest::Text(panel_, 6), "*******");
    cvi::input::Type(panel_, 6, "密码1");  // one '*' per character, not per byte
    EXPECT_EQ(fwtest::Text(panel_, 6), "***");
    cvi::input::Type(panel_, 6, "Secret1");
    char shown[32];
    GetCtrlVal(panel_, 6, shown);
    EXPECT_STREQ(shown, "*******");
    char value[256];
    ASSERT_EQ(PasswordCtrl_GetAttribute(panel_, 6, ATTR_PASSWORD_VAL, value), 0);
    EXPECT_STREQ(value, "Secret1");
    PasswordCtrl_SetAttribute(panel_, 6, ATTR_PASSWORD_VAL, "");
    PasswordCtrl_GetAttribute(panel_, 6, ATTR_PASSWORD_VAL, value);
    EXPECT_STREQ(value, "");
    EXPECT_EQ(fwtest::Text(panel_, 6), "");
    // 255 characters at most.
    cvi::input::Type(panel_, 6, std::string(300, 'p'));
    PasswordCtrl_GetAttribute(panel_, 6, ATTR_PASSWORD_VAL, value);
    EXPECT_EQ(std::strlen(value), 255u);
    EXPECT_LT(PasswordCtrl_ConvertFromString(panel_, 99), 0);
    // Control 99 does not exist and control 1 was never converted, so both calls give negative
    // codes.
    EXPECT_LT(PasswordCtrl_GetAttribute(panel_, 1, ATTR_PASSWORD_VAL, value), 0);
}

TEST_F(EngineTest, PopupsGoToTheViewAndConfirmAnswersInOrder) {
    // Queues one "yes" answer for the next confirm popup.
    harness_.view().AnswerConfirm(1);
    EXPECT_EQ(ConfirmPopup("NOTE", "确认退出吗？"), 1);
    // With the queue empty, a confirm popup answers 0.
    EXPECT_EQ(ConfirmPopup("NOTE", "again"), 0);  // no answer left: no
    MessagePopup("ERROR", "text");
    harness_.view().AnswerFileSelect(VAL_EXISTING_FILE_SELECTED, "/tmp/a.bin");
    char path[16];
    EXPECT_EQ(FileSelectPopup("", "*.bin", "*.*", "Open File", 2, 0, 0, 1, 0, path), 1);
    EXPECT_STREQ(path, "/tmp/a.bin");
    // A chosen path too long for the buffer is no choice, and nothing is written.
    std::memset(path, 'Q', sizeof path);
    harness_.view().AnswerFileSelect(VAL_EXISTING_FILE_SELECTED, "/tmp/far/too/long/name.bin");
    EXPECT_EQ(FileSelectPopup("", "*.bin", "*.*", "Open File", 2, 0, 0, 1, 0, path), 0);
    EXPECT_EQ(path[0], 'Q');
    const auto popups = harness_.view().Popups();
    // Five popups: two confirms, one message, and two file selects, counting the one that was
    // refused.
    ASSERT_EQ(popups.size(), 5u);
    EXPECT_EQ(popups[0].title, "NOTE");
    EXPECT_EQ(popups[0].text, "确认退出吗？");
    EXPECT_EQ(popups[2].kind, cvi::PopupRequest::Kind::Message);
    EXPECT_EQ(popups[3].title, "Open File");
}

TEST_F(EngineTest, EventLoopRunsPostedTasksOnItsThreadUntilQuit) {
    const auto loopThread = std::this_thread::get_id();
    std::thread::id taskThread;
    // Posts from another thread. The loop runs the task on its own thread, and the task ends the
    // loop.
    std::thread poster([&] {
        harness_.view().Post([&] {
            taskThread = std::this_thread::get_id();
            QuitUserInterface(0);
        });
    });
    // RunUserInterface returns the value given to QuitUserInterface, 0 here.
    EXPECT_EQ(RunUserInterface(), 0);
    poster.join();
    EXPECT_EQ(taskThread, loopThread);
}

// Workers append and change attributes while the main thread reads: the model
// stays whole (run under ThreadSanitizer in CI).
TEST_F(EngineTest, CallsFromSeveralThreadsKeepTheModelWhole) {
    // Four writers of 500 lines each give 2000 appends to text box 3.
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    std::atomic<int> finished{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                SetCtrlVal(panel_, 3, ("line " + std::to_string(t) + "\n").c_str());
                SetCtrlAttribute(panel_, 2, ATTR_DIMMED, i % 2);
                SetCtrlAttribute(panel_, 5, ATTR_VISIBLE, i % 2);
            }
            ++finished;
        });
    }
    char text[64];
    int value = 0;
    // The main thread keeps reading the same controls until every writer has finished.
    while (finished.load() < kThreads) {
        GetCtrlVal(panel_, 5, text);
        GetCtrlAttribute(panel_, 2, ATTR_DIMMED, &value);
        (void)cvi::QueryControl(panel_, 3);
    }
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(fwtest::Lines(panel_, 3).size(), static_cast<std::size_t>(kThreads * kLines));
    // The append count must also be 2000: no append was lost or counted twice.
    EXPECT_EQ(cvi::QueryControl(panel_, 3)->appendCount,
              static_cast<std::size_t>(kThreads * kLines));
}

}  // namespace
