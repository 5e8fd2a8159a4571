// Panel files: JSON (UTF-8) holding panels by number. Texts become GBK here.
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "engine.h"
#include "gbk.h"

namespace cvi {

namespace {

using nlohmann::json;

struct BadFile {};  // thrown inside the parser only; becomes UIEBadPanelFile

void Require(bool condition) {
    if (!condition) throw BadFile{};
}

// Rejects anything that is not an object, and any key not in the list. A missing key passes here;
// the callers check the keys they require.
void CheckKeys(const json& object, std::initializer_list<const char*> allowed) {
    Require(object.is_object());
    for (const auto& item : object.items()) {
        bool known = false;
        for (const char* key : allowed) known = known || item.key() == key;
        Require(known);
    }
}

// An absent key gives the fallback. A present one must be a JSON integer (1.5 or "1" rejects the
// file) and must fit in int, so 3000000000 rejects the file instead of wrapping.
int Int(const json& object, const char* key, int fallback) {
    auto found = object.find(key);
    if (found == object.end()) return fallback;
    Require(found->is_number_integer());
    const auto value = found->get<long long>();
    Require(value >= -2147483648LL && value <= 2147483647LL);
    return static_cast<int>(value);
}

// Accepts integers as well as floats, so "min": 0 and "min": 0.0 read the same.
double Number(const json& object, const char* key, double fallback) {
    auto found = object.find(key);
    if (found == object.end()) return fallback;
    Require(found->is_number());
    return found->get<double>();
}

bool Bool(const json& object, const char* key, bool fallback) {
    auto found = object.find(key);
    if (found == object.end()) return fallback;
    Require(found->is_boolean());
    return found->get<bool>();
}

std::string Text(const json& object, const char* key) {
    auto found = object.find(key);
    // An absent text reads as empty, the same as an empty string in the file.
    if (found == object.end()) return {};
    Require(found->is_string());
    // A text GBK cannot hold would show as another; the file is at fault then.
    std::optional<std::string> text = gbk::FromUtf8(found->get<std::string>());
    Require(text.has_value());
    return *std::move(text);
}

// An unknown kind name rejects the whole file.
ControlKind Kind(const std::string& name) {
    const KindTraits* traits = KindNamed(name);
    Require(traits != nullptr);
    return traits->kind;
}

ControlSpec ParseControl(const json& object) {
    CheckKeys(object, {"id", "kind", "label", "left", "top", "width", "height", "maxLength", "min",
                       "max", "visible", "dimmed", "indicator", "text", "value", "items",
                       "callback", "fontSize", "color"});
    // The kind's type is checked here before the get below. The id must be present and, per the
    // check after it, positive.
    Require(object.contains("id") && object.contains("kind") && object["kind"].is_string());
    ControlSpec control;
    control.id = Int(object, "id", 0);
    Require(control.id > 0);
    control.kind = Kind(object["kind"].get<std::string>());
    control.label = Text(object, "label");
    // Geometry and the length limit keep ControlSpec's own defaults when the file omits them.
    control.left = Int(object, "left", control.left);
    control.top = Int(object, "top", control.top);
    control.width = Int(object, "width", control.width);
    control.height = Int(object, "height", control.height);
    control.maxLength = Int(object, "maxLength", control.maxLength);
    Require(control.maxLength >= 0);
    control.minValue = Number(object, "min", control.minValue);
    control.maxValue = Number(object, "max", control.maxValue);
    // Checked after both are read, so a default can fail against a given value: a file that gives
    // only a min above the default max is rejected.
    Require(control.minValue <= control.maxValue);
    control.visible = Bool(object, "visible", true);
    control.dimmed = Bool(object, "dimmed", false);
    control.indicator = Bool(object, "indicator", false);
    control.text = Text(object, "text");
    control.number = Number(object, "value", 0);
    if (auto items = object.find("items"); items != object.end()) {
        Require(items->is_array());
        for (const auto& item : *items) {
            CheckKeys(item, {"label", "value"});
            // Item labels become GBK like other texts. Values default to 0 and may repeat.
            control.items.push_back({Text(item, "label"), Int(item, "value", 0)});
        }
    }
    if (auto callback = object.find("callback"); callback != object.end()) {
        Require(callback->is_string());
        // Callback names and colors are kept as given, without the GBK conversion that texts get.
        control.callback = callback->get<std::string>();
    }
    control.fontSize = Int(object, "fontSize", 0);
    if (auto color = object.find("color"); color != object.end()) {
        Require(color->is_string());
        control.color = color->get<std::string>();
    }
    return control;
}

PanelSpec ParsePanel(const json& object) {
    CheckKeys(object, {"number", "title", "width", "height", "menus", "controls"});
    PanelSpec panel;
    panel.number = Int(object, "number", 0);
    Require(panel.number > 0);
    panel.title = Text(object, "title");
    panel.width = Int(object, "width", panel.width);
    panel.height = Int(object, "height", panel.height);
    if (auto menus = object.find("menus"); menus != object.end()) {
        Require(menus->is_array());
        // One set for the whole panel, so item ids must be unique across all its menus: item 3 in
        // two different menus rejects the file.
        std::set<int> itemIds;
        for (const auto& menuObject : *menus) {
            CheckKeys(menuObject, {"label", "items"});
            MenuSpec menu;
            menu.label = Text(menuObject, "label");
            if (auto items = menuObject.find("items"); items != menuObject.end()) {
                Require(items->is_array());
                for (const auto& itemObject : *items) {
                    CheckKeys(itemObject, {"id", "label", "callback"});
                    MenuItemSpec item;
                    item.id = Int(itemObject, "id", 0);
                    Require(item.id > 0 && itemIds.insert(item.id).second);
                    item.label = Text(itemObject, "label");
                    if (auto callback = itemObject.find("callback"); callback != itemObject.end()) {
                        Require(callback->is_string());
                        item.callback = callback->get<std::string>();
                    }
                    menu.items.push_back(std::move(item));
                }
            }
            panel.menus.push_back(std::move(menu));
        }
    }
    // Control ids are not checked here; ParsePanelFile checks them so that it can report them with
    // their own code.
    if (auto controls = object.find("controls"); controls != object.end()) {
        Require(controls->is_array());
        for (const auto& controlObject : *controls) {
            panel.controls.push_back(ParseControl(controlObject));
        }
    }
    return panel;
}

}  // namespace

// Returns 0 on success. On any error it returns a code and leaves out.panels empty, so a caller
// never holds part of a file.
int ParsePanelFile(const std::string& utf8Json, PanelFile& out) {
    // Cleared first, so panels from an earlier parse never mix with these.
    out.panels.clear();
    // The parser does not throw: malformed JSON gives a discarded value, which is tested below.
    json document = json::parse(utf8Json, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) return UIEBadPanelFile;
    try {
        CheckKeys(document, {"panels"});
        Require(document.contains("panels") && document["panels"].is_array());
        std::set<int> numbers;
        for (const auto& panelObject : document["panels"]) {
            PanelSpec panel = ParsePanel(panelObject);
            // A panel number used twice rejects the whole file.
            Require(numbers.insert(panel.number).second);
            std::set<int> ids;
            for (const auto& control : panel.controls) {
                // The id set is per panel, so panels 1 and 2 may each have a control 5; a repeat
                // within one panel gives UIEDuplicateControl instead of UIEBadPanelFile.
                if (!ids.insert(control.id).second) {
                    out.panels.clear();
                    return UIEDuplicateControl;
                }
            }
            out.panels.push_back(std::move(panel));
        }
    } catch (const BadFile&) {
        out.panels.clear();
        return UIEBadPanelFile;
    } catch (const nlohmann::json::exception&) {
        out.panels.clear();
        return UIEBadPanelFile;
    }
    return 0;
}

}  // namespace cvi
