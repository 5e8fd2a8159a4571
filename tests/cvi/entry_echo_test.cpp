// The echo rule between the model and a typed entry, without widgets: an entry
// that applies the model's queued changes by the rule shows exactly the model's
// text once the queue is applied, in any order of the program's changes and the
// operator's typing.
#include "entry_echo.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cvi.h"
#include "engine.h"
#include "harness.h"

namespace {

// Holds the model's changes until the test applies them, as the GUI thread does.
class QueueView final : public cvi::View {
public:
    void Apply(cvi::Change change) override {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(change));
    }
    cvi::PopupAnswer Popup(const cvi::PopupRequest&) override { return {}; }
    void RunLoop() override {}
    void Quit() override {}
    void Post(std::function<void()>) override {}

    // Takes the oldest change, if any.
    bool Take(cvi::Change& change) {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return false;
        change = std::move(queue_.front());
        queue_.pop_front();
        return true;
    }

private:
    std::mutex mutex_;
    std::deque<cvi::Change> queue_;
};

// An entry as the view keeps one: what it shows, and the rule.
struct Entry {
    explicit Entry(int id) : control(id) {}
    int control;
    std::string shown;
    cvi::EntryEcho echo;
    std::string typed;            // the last text the operator typed
    bool programChanged = false;  // the program changed the text since

    void Apply(const cvi::Change& change) {
        if (change.control != control || !echo.Shows(change.lastInput)) return;
        if (change.kind == cvi::Change::Kind::ControlText) shown = change.text;
        if (change.kind == cvi::Change::Kind::ControlAppend) shown += change.text;
    }
};

// 1 a string control (limit 63), 2 a text box (limit 511), 3 a string indicator.
const char* kPanelFile = R"({"panels":[{"number":1,"title":"Echo","controls":[
   {"id":1,"kind":"string","maxLength":63},
   {"id":2,"kind":"textbox","maxLength":511},
   {"id":3,"kind":"string","indicator":true}]}]})";

class EntryEchoTest : public ::testing::Test {
protected:
    void SetUp() override {
        cvi::Attach(view_);
        harness_.WriteFile("Echo.uir", kPanelFile);
        panel_ = LoadPanel(0, "Echo.uir", 1);
        ASSERT_GT(panel_, 0);
        Drain();
    }

    // The operator's edit: the entry shows it at once and sends it.
    void Type(Entry& entry, const std::string& text) {
        entry.shown = entry.typed = text;
        entry.programChanged = false;
        entry.echo.Sent(cvi::input::Type(panel_, entry.control, text));
    }

    // Applies `count` queued changes (all by default).
    void Drain(std::size_t count = SIZE_MAX) {
        cvi::Change change;
        for (std::size_t done = 0; done < count && view_->Take(change); ++done) {
            line_.Apply(change);
            box_.Apply(change);
            indicator_.Apply(change);
        }
    }

    std::string Model(int control) const { return fwtest::Text(panel_, control); }

    fwtest::Harness harness_;
    std::shared_ptr<QueueView> view_ = std::make_shared<QueueView>();
    int panel_ = 0;
    Entry line_{1};
    Entry box_{2};
    Entry indicator_{3};
};

TEST_F(EntryEchoTest, EachTypedTextIsNumberedAndEveryTextChangeCarriesTheLast) {
    EXPECT_EQ(cvi::input::Type(panel_, 1, "a"), 1u);
    EXPECT_EQ(cvi::input::Type(panel_, 1, "ab"), 2u);
    EXPECT_EQ(cvi::input::Type(panel_, 2, "x"), 1u);  // each control counts its own
    SetCtrlVal(panel_, 1, "P");
    SetCtrlVal(panel_, 2, "y");
    ResetTextBox(panel_, 2, "z");
    EXPECT_EQ(cvi::input::Type(panel_, 99, "x"), 0u);  // no such control
    SetCtrlAttribute(panel_, 1, ATTR_DIMMED, 1);
    // Refused, yet numbered: the model tells its own text back.
    EXPECT_EQ(cvi::input::Type(panel_, 1, "typed while dimmed"), 3u);
    EXPECT_EQ(Model(1), "P");

    struct Seen {
        int control;
        cvi::Change::Kind kind;
        std::string text;
        std::uint64_t lastInput;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    cvi::Change change;
    while (view_->Take(change)) {
        if (change.kind == cvi::Change::Kind::ControlText ||
            change.kind == cvi::Change::Kind::ControlAppend) {
            seen.push_back({change.control, change.kind, change.text, change.lastInput});
        }
    }
    using Kind = cvi::Change::Kind;
    EXPECT_EQ(seen, (std::vector<Seen>{{1, Kind::ControlText, "a", 1},
                                       {1, Kind::ControlText, "ab", 2},
                                       {2, Kind::ControlText, "x", 1},
                                       {1, Kind::ControlText, "P", 2},
                                       {2, Kind::ControlAppend, "y", 1},
                                       {2, Kind::ControlText, "z", 1},
                                       {1, Kind::ControlText, "P", 3}}));
}

// The orders the operator meets, each ending with the view applying its queue.
enum class Act { Type, Set, Append, Reset, Dim, Undim, Drain, DrainOne };

struct Do {
    Act act;
    const char* text = "";
};

struct Order {
    const char* name;
    int control;
    std::vector<Do> steps;
    const char* result;  // the model's text, which the entry must show
};

std::ostream& operator<<(std::ostream& out, const Order& order) { return out << order.name; }

const Order kOrders[] = {
    {"set_then_type_before_it_shows",
     1,
     {{Act::Type, "ab"}, {Act::Drain}, {Act::Set, "X"}, {Act::Type, "abc"}},
     "abc"},
    {"type_then_set_before_the_echo", 1, {{Act::Type, "ab"}, {Act::Set, "X"}}, "X"},
    {"set_type_set", 1, {{Act::Set, "X"}, {Act::Type, "c"}, {Act::Set, "Y"}}, "Y"},
    // "Read all" fills the field while it has the focus; the keystroke comes
    // before the view has shown the read.
    {"read_all_then_a_keystroke", 1, {{Act::Set, ""}, {Act::Type, "x"}}, "x"},
    {"typed_back_to_the_programs_own_text",
     1,
     {{Act::Type, "A"}, {Act::Drain}, {Act::Type, "AB"}, {Act::Set, "A"}, {Act::Type, "A"}},
     "A"},
    {"append_then_type", 2, {{Act::Type, "ab"}, {Act::Append, "FT"}, {Act::Type, "abc"}}, "abc"},
    {"type_then_append", 2, {{Act::Type, "abc"}, {Act::Append, "FT"}}, "abcFT"},
    {"append_type_append",
     2,
     {{Act::Append, "1"}, {Act::DrainOne}, {Act::Type, "1x"}, {Act::Append, "2"}},
     "1x2"},
    {"reset_then_type", 2, {{Act::Type, "ab"}, {Act::Reset, "R"}, {Act::Type, "abc"}}, "abc"},
    {"type_then_reset", 2, {{Act::Type, "ab"}, {Act::Reset, "R"}}, "R"},
    {"typed_into_a_dimmed_control",
     1,
     {{Act::Set, "kept"}, {Act::Drain}, {Act::Dim}, {Act::Type, "lost"}, {Act::Undim}},
     "kept"},
    {"typed_into_an_indicator", 3, {{Act::Set, "1.6.5"}, {Act::Type, "typed"}}, "1.6.5"},
};

class EntryEchoOrderTest : public EntryEchoTest, public ::testing::WithParamInterface<Order> {};

TEST_P(EntryEchoOrderTest, OnceTheQueueIsAppliedTheEntryShowsTheModelsText) {
    const Order& order = GetParam();
    Entry& entry = order.control == 1 ? line_ : order.control == 2 ? box_ : indicator_;
    for (const Do& step : order.steps) {
        switch (step.act) {
            case Act::Type:
                Type(entry, step.text);
                break;
            case Act::Set:
            case Act::Append:
                SetCtrlVal(panel_, order.control, step.text);
                break;
            case Act::Reset:
                ResetTextBox(panel_, order.control, step.text);
                break;
            case Act::Dim:
            case Act::Undim:
                SetCtrlAttribute(panel_, order.control, ATTR_DIMMED, step.act == Act::Dim);
                break;
            case Act::Drain:
                Drain();
                break;
            case Act::DrainOne:
                Drain(1);
                break;
        }
    }
    Drain();
    EXPECT_EQ(Model(order.control), order.result);
    EXPECT_EQ(entry.shown, order.result);
}

INSTANTIATE_TEST_SUITE_P(Orders, EntryEchoOrderTest, ::testing::ValuesIn(kOrders),
                         [](const auto& info) { return std::string(info.param.name); });

// Typing alone lands in order however late the model's changes are applied:
// the entry never goes back to a text it has typed past.
TEST_F(EntryEchoTest, TypingAloneIsNeverPutBack) {
    for (Entry* entry : {&line_, &box_}) {
        std::string text;
        for (int keystroke = 0; keystroke < 300; ++keystroke) {
            text = entry->shown + static_cast<char>('a' + keystroke % 26);
            if (text.size() > 60) text = "x";
            Type(*entry, text);
            Drain(static_cast<std::size_t>(keystroke % 3));
            ASSERT_EQ(entry->shown, text) << "keystroke " << keystroke;
        }
        Drain();
        EXPECT_EQ(entry->shown, text);
        EXPECT_EQ(Model(entry->control), text);
    }
}

// Seeded random runs: program changes, keystrokes and partial drains in any
// mix. Whenever the queue is empty, both entries show the model's text; while
// the program leaves an entry alone, it shows what was typed last.
TEST_F(EntryEchoTest, ASeededRandomMixKeepsTheRule) {
    std::mt19937 random(20261215);
    const auto pick = [&random](int below) {
        return std::uniform_int_distribution<int>(0, below - 1)(random);
    };
    const std::string letters = "abcXYZ01 ";
    int checks = 0;
    for (int run = 0; run < 300; ++run) {
        Type(line_, "");
        Type(box_, "");
        Drain();
        for (int step = 0; step < 60; ++step) {
            Entry& entry = pick(2) == 0 ? line_ : box_;
            switch (pick(8)) {
                case 0:
                case 1: {  // a keystroke: a character typed or one taken away
                    std::string text = entry.shown;
                    if (!text.empty() && pick(3) == 0) {
                        text.erase(static_cast<std::size_t>(pick(static_cast<int>(text.size()))),
                                   1);
                    } else {
                        text.insert(
                            static_cast<std::size_t>(pick(static_cast<int>(text.size()) + 1)), 1,
                            letters[static_cast<std::size_t>(pick(9))]);
                    }
                    Type(entry, text);
                    break;
                }
                case 2:
                    SetCtrlVal(panel_, entry.control, std::string(1, letters[pick(9)]).c_str());
                    entry.programChanged = true;
                    break;
                case 3:
                    if (entry.control == 2) ResetTextBox(panel_, 2, "R");
                    entry.programChanged = entry.programChanged || entry.control == 2;
                    break;
                case 4:
                case 5:
                    Drain(static_cast<std::size_t>(pick(4)));
                    for (const Entry* typedInto : {&line_, &box_}) {
                        if (typedInto->programChanged) continue;
                        ASSERT_EQ(typedInto->shown, typedInto->typed)
                            << "run " << run << " step " << step;
                    }
                    break;
                default:
                    Drain();
                    ASSERT_EQ(line_.shown, Model(1)) << "run " << run << " step " << step;
                    ASSERT_EQ(box_.shown, Model(2)) << "run " << run << " step " << step;
                    ++checks;
                    break;
            }
        }
        Drain();
        ASSERT_EQ(line_.shown, Model(1)) << "run " << run;
        ASSERT_EQ(box_.shown, Model(2)) << "run " << run;
    }
    EXPECT_GT(checks, 1000);
}

// The program's changes come from a worker thread while the operator types: the
// numbers are taken under the model's lock, so the rule holds across threads.
TEST_F(EntryEchoTest, ProgramChangesFromAWorkerThreadKeepTheRule) {
    std::thread worker([this] {
        for (int change = 0; change < 2000; ++change) {
            if (change % 3 == 0) {
                SetCtrlVal(panel_, 2, "w");
            } else {
                SetCtrlVal(panel_, 1, ("w" + std::to_string(change % 10)).c_str());
            }
        }
    });
    for (int keystroke = 0; keystroke < 2000; ++keystroke) {
        Entry& entry = keystroke % 2 == 0 ? line_ : box_;
        std::string text = entry.shown.size() > 40 ? std::string() : entry.shown + "k";
        Type(entry, text);
        if (keystroke % 7 == 0) Drain(3);
    }
    worker.join();
    Drain();
    EXPECT_EQ(line_.shown, Model(1));
    EXPECT_EQ(box_.shown, Model(2));
}

}  // namespace
