// The two main panel files, Chinese and English, hold one layout: the same
// panels, controls, kinds, places, sizes, limits, ranges, flags, callbacks and
// menus. Only their texts differ, so a control moved in one must be moved in both.
// Every control the program names is, in each panel file, of the kind the program
// uses it as.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "Panels.h"

namespace {

using json = nlohmann::json;

// Reads the panel files as JSON and checks them against each other and against the identifiers in
// Panels.h. Layout strips every title, label and text. LayoutDifferences matches the stripped
// files panel by panel and control by control, by number and id, and turns each differing key into
// one readable line, which Joined gathers for the failure message.
// ReportsEveryChangeButAChangedText alters the Chinese file one field at a time, showing that the
// comparison catches layout changes and ignores text changes. The Named and Bound tables tie each
// identifier to the kind, indicator flag and callback its control must have on panel 1 of each
// file.
std::string ReadPanelFile(const std::string& name) {
    std::ifstream in(std::string(FW_PANELS_DIR) + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    // If the file is missing, the string is empty, and json::parse then throws, which fails the
    // test.
    bytes << in.rdbuf();
    return bytes.str();
}

// The file with every text taken out: titles, labels (ring items and menus
// included) and the texts of text controls.
json Layout(json node) {
    // node is taken by value, so the caller's JSON is left as it was.
    if (node.is_object()) {
        // Erasing these keys under every object strips texts at any depth, ring items and menu
        // items included.
        for (const char* text : {"title", "label", "text"}) node.erase(text);
        for (auto& [key, value] : node.items()) value = Layout(value);
    } else if (node.is_array()) {
        for (auto& value : node) value = Layout(value);
    }
    return node;
}

// Adds one line per key whose value differs between `a` and `b`, `skip` aside.
void CompareKeys(const std::string& where, const json& a, const json& b, const char* skip,
                 std::vector<std::string>& out) {
    // The union of both objects' keys, held in a JSON object so that each key appears once, in
    // sorted order.
    json keys = json::object();
    for (const auto& [key, value] : a.items()) keys[key] = true;
    for (const auto& [key, value] : b.items()) keys[key] = true;
    for (const auto& [key, unused] : keys.items()) {
        // skip leaves out the nested list the caller compares by its members; an empty skip
        // matches no non-empty key.
        if (key == skip) continue;
        // A key on one side only compares against null, so it is reported with null on the other
        // side.
        const json left = a.contains(key) ? a[key] : json();
        const json right = b.contains(key) ? b[key] : json();
        if (left != right)
            out.push_back(where + " " + key + ": " + left.dump() + " / " + right.dump());
    }
}

std::map<int, json> ByNumber(const json& items, const char* key) {
    std::map<int, json> found;
    // at throws when an item lacks the key; when numbers repeat, the later item wins.
    for (const json& item : items) found[item.at(key).get<int>()] = item;
    return found;
}

std::vector<int> Ids(const json& controls) {
    std::vector<int> ids;
    for (const json& control : controls) ids.push_back(control.at("id").get<int>());
    return ids;
}

// Where two panel files' layouts differ, one line each; empty when they hold one layout.
std::vector<std::string> LayoutDifferences(const json& first, const json& second) {
    std::vector<std::string> out;
    // Both sides are stripped of their texts first, so only layout keys take part.
    const json a = Layout(first), b = Layout(second);
    CompareKeys("file", a, b, "panels", out);
    const auto panelsA = ByNumber(a.at("panels"), "number");
    const auto panelsB = ByNumber(b.at("panels"), "number");
    // Panels found in only one file get one line each; panels in both files are compared key by
    // key, then by their controls.
    for (const auto& [number, panel] : panelsB) {
        if (!panelsA.count(number))
            out.push_back("panel " + std::to_string(number) + ": only in the second");
    }
    for (const auto& [number, panelA] : panelsA) {
        const std::string where = "panel " + std::to_string(number);
        if (!panelsB.count(number)) {
            out.push_back(where + ": only in the first");
            continue;
        }
        const json& panelB = panelsB.at(number);
        CompareKeys(where, panelA, panelB, "controls", out);
        const json controlsA = panelA.value("controls", json::array());
        const json controlsB = panelB.value("controls", json::array());
        // The id lists, in file order, catch a reordered, added or removed control; the
        // per-control comparison below only visits ids found on both sides.
        if (Ids(controlsA) != Ids(controlsB)) {
            out.push_back(where + " control order: " + json(Ids(controlsA)).dump() + " / " +
                          json(Ids(controlsB)).dump());
        }
        const auto byIdB = ByNumber(controlsB, "id");
        for (const json& control : controlsA) {
            const int id = control.at("id").get<int>();
            if (byIdB.count(id)) {
                // With an empty skip, every key of a control is compared, nested ring items
                // included.
                CompareKeys(where + " control " + std::to_string(id), control, byIdB.at(id), "",
                            out);
            }
        }
    }
    return out;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    // Each line ends with a line feed, so a failing comparison with the empty string prints every
    // difference on its own line.
    for (const auto& line : lines) all += line + "\n";
    return all;
}

class MainPanelFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Parsing in SetUp gives every test fresh copies, which the change test then alters.
        chinese_ = json::parse(ReadPanelFile("Main_CN2.uir"));
        english_ = json::parse(ReadPanelFile("Main_EN2.uir"));
    }
    json chinese_, english_;
};

TEST_F(MainPanelFilesTest, HoldOneLayoutAndDifferOnlyInTheirTexts) {
    EXPECT_EQ(Joined(LayoutDifferences(chinese_, english_)), "");
}

json& Panel(json& file, int number) {
    for (json& panel : file["panels"]) {
        if (panel["number"] == number) return panel;
    }
    throw std::runtime_error("no panel " + std::to_string(number));
}

json& Control(json& file, int id) {
    // Controls are searched on panel 1 only.
    for (json& control : Panel(file, 1)["controls"]) {
        if (control["id"] == id) return control;
    }
    throw std::runtime_error("no control " + std::to_string(id));
}

// One field of the Chinese file changed: `caught` says whether the comparison
// must report it.
struct Change {
    const char* name;
    std::function<void(json&)> apply;
    bool caught;
};

// Reads the number as a double and stores it plus one, so any numeric field differs afterwards.
void AddOne(json& value) { value = value.get<double>() + 1; }

TEST_F(MainPanelFilesTest, ReportsEveryChangeButAChangedText) {
    // Each change is applied to a copy of the Chinese file: rows marked true alter the layout and
    // must be reported, rows marked false alter only a stripped text. Changing an id shows up as a
    // different id list, and erase(1) on panels removes the second panel in the array, not panel
    // number 1.
    const std::vector<Change> changes = {
        {"range", [](json& f) { AddOne(Control(f, MAIN_PROGRESS_VALUE)["max"]); }, true},
        {"place", [](json& f) { AddOne(Control(f, MAIN_UPGRADE)["left"]); }, true},
        {"size", [](json& f) { AddOne(Control(f, MAIN_INFO_LOG)["height"]); }, true},
        {"limit", [](json& f) { AddOne(Control(f, MAIN_OTA_FILE_PATH)["maxLength"]); }, true},
        {"kind", [](json& f) { Control(f, MAIN_FAIL_LAMP)["kind"] = "text"; }, true},
        {"indicator flag", [](json& f) { Control(f, MAIN_FW_VERSION_READ).erase("indicator"); },
         true},
        {"visible flag", [](json& f) { Control(f, MAIN_PASS_TEXT).erase("visible"); }, true},
        {"callback", [](json& f) { Control(f, MAIN_NAP)["callback"] = "BtAddVerify2"; }, true},
        {"ring item value",
         [](json& f) { AddOne(Control(f, MAIN_TRANS_TYPE)["items"][0]["value"]); }, true},
        {"id", [](json& f) { Control(f, MAIN_ERROR_LOG)["id"] = 99; }, true},
        {"control order",
         [](json& f) {
             json& controls = Panel(f, 1)["controls"];
             // Swapping keeps every control's own keys, so only the id-list comparison reports it.
             std::swap(controls[0], controls[1]);
         },
         true},
        {"control removed", [](json& f) { Panel(f, 1)["controls"].erase(0); }, true},
        {"panel size", [](json& f) { AddOne(Panel(f, 1)["width"]); }, true},
        {"second panel size", [](json& f) { AddOne(Panel(f, 2)["height"]); }, true},
        {"panel removed", [](json& f) { f["panels"].erase(1); }, true},
        {"menu callback",
         [](json& f) { Panel(f, 1)["menus"][0]["items"][0]["callback"] = "Login"; }, true},
        {"menu item id", [](json& f) { AddOne(Panel(f, 1)["menus"][0]["items"][0]["id"]); }, true},
        {"label", [](json& f) { Control(f, MAIN_UPGRADE)["label"] = "other"; }, false},
        {"text", [](json& f) { Control(f, MAIN_PASS_TEXT)["text"] = "other"; }, false},
        {"ring item label", [](json& f) { Control(f, MAIN_TRANS_TYPE)["items"][0]["label"] = "x"; },
         false},
        {"panel title", [](json& f) { Panel(f, 1)["title"] = "other"; }, false},
        {"menu label", [](json& f) { Panel(f, 1)["menus"][0]["label"] = "other"; }, false},
        {"menu item label", [](json& f) { Panel(f, 1)["menus"][0]["items"][0]["label"] = "x"; },
         false},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        json changed = chinese_;
        change.apply(changed);
        // Guards against a change that does nothing, such as erasing a key the control lacks,
        // which would otherwise pass as an uncaught change.
        ASSERT_NE(changed, chinese_);
        // The differences are printed with a failure, so a change that is wrongly caught or missed
        // shows where.
        EXPECT_EQ(LayoutDifferences(changed, english_).empty(), !change.caught)
            << Joined(LayoutDifferences(changed, english_));
    }
}

// A control the program names, with the kind its use needs: the logs and the free
// text take appended lines, fields are typed or set, displays only show.
struct Named {
    const char* name;
    int id;
    const char* kind;  // as a panel file names it
    bool indicator;    // the operator cannot type into it
};
// Turns the identifier into text for messages and uses its value from Panels.h as the id.
#define NAMED(name, kind, indicator) \
    { #name, name, kind, indicator }

struct NamedInFiles {
    std::vector<const char*> files;  // panel 1 of each
    std::vector<Named> controls;
};

// The two main files share one list; the config and login files are checked on their panel 1
// alone.
const NamedInFiles kNamed[] = {
    {{"Main_CN2.uir", "Main_EN2.uir"},
     {
         NAMED(MAIN_INFO_LOG, "textbox", true),
         NAMED(MAIN_ERROR_LOG, "textbox", true),
         NAMED(MAIN_FREE_TEXT, "textbox", false),
         NAMED(MAIN_UPGRADE, "command", false),
         NAMED(MAIN_READ_ALL, "command", false),
         NAMED(MAIN_WRITE_BT_ADD, "command", false),
         NAMED(MAIN_WRITE_BT_NAME, "command", false),
         NAMED(MAIN_WRITE_LOAD_CAP, "command", false),
         NAMED(MAIN_WRITE_TRIM, "command", false),
         NAMED(MAIN_WRITE_ALL, "command", false),
         NAMED(MAIN_CHOOSE_OTA_FILE, "command", false),
         NAMED(MAIN_QUIT, "command", false),
         NAMED(MAIN_BT_NAME, "string", false),
         NAMED(MAIN_LAP, "string", false),
         NAMED(MAIN_UAP, "string", false),
         NAMED(MAIN_NAP, "string", false),
         NAMED(MAIN_FW_VERSION_READ, "string", true),
         NAMED(MAIN_OTA_FILE_PATH, "string", true),
         NAMED(MAIN_XTAL_TRIM, "numeric", false),
         NAMED(MAIN_XTAL_LOAD_CAP, "numeric", false),
         NAMED(MAIN_TRANS_TYPE, "ring", false),
         NAMED(MAIN_ADDRESS_HINT, "text", false),
         NAMED(MAIN_FW_VERSION, "text", false),
         NAMED(MAIN_DEVICE_NAME, "text", false),
         NAMED(MAIN_FW_VERSION_AFTER, "text", false),
         NAMED(MAIN_FREQCAL_FILE, "text", false),
         NAMED(MAIN_BTNAME_FILE, "text", false),
         NAMED(MAIN_BTADD_FILE, "text", false),
         // The status indicator.
         NAMED(MAIN_PASS_TEXT, "text", false),
         NAMED(MAIN_READY_TEXT, "text", false),
         NAMED(MAIN_FAIL_TEXT, "text", false),
         NAMED(MAIN_RUNNING_TEXT, "text", false),
         NAMED(MAIN_STATUS_MARK, "text", false),
         NAMED(MAIN_FAIL_LAMP, "led", false),
         NAMED(MAIN_IDLE_LAMP, "led", false),
         NAMED(MAIN_RUNNING_LAMP, "led", false),
         NAMED(MAIN_PROGRESS_TEXT, "text", false),
         NAMED(MAIN_PROGRESS_VALUE, "progress", false),
         NAMED(MAIN_RESULT_TITLE, "text", false),
         NAMED(MAIN_RESULT_RULE, "text", false),
     }},
    {{"Config.uir"},
     {
         NAMED(CONFIG_SAVE, "command", false),
         NAMED(CONFIG_QUIT, "command", false),
         NAMED(CONFIG_TRANS_TYPE, "numeric", false),
         NAMED(CONFIG_NEW_PASSWORD, "string", false),
         NAMED(CONFIG_FREQCAL_FILE, "string", false),
         NAMED(CONFIG_BTADD_FILE, "string", false),
         NAMED(CONFIG_BTNAME_FILE, "string", false),
     }},
    {{"Login.uir"},
     {
         NAMED(LOGIN_PASSWORD, "string", false),
         NAMED(LOGIN_BUTTON, "command", false),
         NAMED(LOGIN_QUIT, "command", false),
     }},
};

TEST(PanelFilesTest, EachNamedControlIsOfTheKindItsUseNeeds) {
    for (const NamedInFiles& group : kNamed) {
        for (const char* file : group.files) {
            json parsed = json::parse(ReadPanelFile(file));
            const auto controls = ByNumber(Panel(parsed, 1).at("controls"), "id");
            for (const Named& named : group.controls) {
                SCOPED_TRACE(std::string(file) + " " + named.name);
                const auto found = controls.find(named.id);
                // A missing control fails only its own row and the loop goes on, so every missing
                // id is reported.
                if (found == controls.end()) {
                    ADD_FAILURE() << "no control " << named.id;
                    continue;
                }
                EXPECT_EQ(found->second.at("kind").get<std::string>(), named.kind);
                // A control without the indicator key counts as not an indicator.
                EXPECT_EQ(found->second.value("indicator", false), named.indicator);
            }
        }
    }
}

// The callback each named control carries, by the program's own names for them.
// Numbers that the panel files choose (which button starts what) are checked
// here: a wrong one in Panels.h names a control that carries another callback.
struct Bound {
    const char* name;
    int id;
    const char* callback;
};
// Like NAMED: the identifier's text and its value.
#define BOUND(name, callback) \
    { #name, name, callback }

struct BoundInFiles {
    std::vector<const char*> files;  // panel 1 of each
    std::vector<Bound> controls;
    std::vector<Bound> menuItems;
};

// MAIN_MENU_LOGIN is a menu item id, so it is looked up in the menus rather than the controls.
const BoundInFiles kBound[] = {
    {{"Main_CN2.uir", "Main_EN2.uir"},
     {
         BOUND(MAIN_QUIT, "QuitCallback"),
         BOUND(MAIN_UPGRADE, "Reset"),
         BOUND(MAIN_READ_ALL, "ReadAll"),
         BOUND(MAIN_WRITE_BT_ADD, "WriteBtAdd"),
         BOUND(MAIN_WRITE_BT_NAME, "WriteBtName"),
         BOUND(MAIN_WRITE_LOAD_CAP, "WriteXtalLoadCap"),
         BOUND(MAIN_WRITE_TRIM, "WriteXtalTrim"),
         BOUND(MAIN_WRITE_ALL, "WriteAll"),
         BOUND(MAIN_CHOOSE_OTA_FILE, "ChooseOtaFileCallBack"),
         BOUND(MAIN_NAP, "BtAddVerify1"),
         BOUND(MAIN_UAP, "BtAddVerify2"),
         BOUND(MAIN_LAP, "BtAddVerify3"),
     },
     {BOUND(MAIN_MENU_LOGIN, "OpenConfigPanel")}},
    {{"Config.uir"}, {BOUND(CONFIG_SAVE, "SaveConfig"), BOUND(CONFIG_QUIT, "ConfigQuit")}, {}},
    {{"Login.uir"},
     {BOUND(LOGIN_PASSWORD, "WritePassword"), BOUND(LOGIN_BUTTON, "Login"),
      BOUND(LOGIN_QUIT, "LoginQuit")},
     {}},
};

TEST(PanelFilesTest, EachNamedControlCarriesItsCallback) {
    for (const BoundInFiles& group : kBound) {
        for (const char* file : group.files) {
            json parsed = json::parse(ReadPanelFile(file));
            json& panel = Panel(parsed, 1);
            const auto controls = ByNumber(panel.at("controls"), "id");
            for (const Bound& bound : group.controls) {
                SCOPED_TRACE(std::string(file) + " " + bound.name);
                const auto found = controls.find(bound.id);
                // ASSERT ends the whole test at the first missing control, unlike the kind test,
                // which goes on.
                ASSERT_NE(found, controls.end()) << "no control " << bound.id;
                // A control without a callback key reads as an empty name, which matches no row.
                EXPECT_EQ(found->second.value("callback", ""), bound.callback);
            }
            for (const Bound& bound : group.menuItems) {
                SCOPED_TRACE(std::string(file) + " " + bound.name);
                std::string callback;
                // Every menu of panel 1 is searched; if an id appears more than once, the last
                // match is kept.
                for (const json& menu : panel.value("menus", json::array())) {
                    for (const json& item : menu.at("items")) {
                        if (item.at("id") == bound.id) callback = item.value("callback", "");
                    }
                }
                // An id found in no menu leaves the name empty, so the row fails.
                EXPECT_EQ(callback, bound.callback);
            }
        }
    }
}

}  // namespace
