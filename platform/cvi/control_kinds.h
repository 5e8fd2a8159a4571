// What each control kind can do, in one table: the model, the panel-file reader
// and the views ask it instead of deciding kind by kind.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace cvi {

enum class ControlKind { Command, TextMessage, String, Numeric, Ring, TextBox, Led, Progress };

// Where a control's label shows.
enum class LabelPlace {
    Face,     // on the control itself (a button)
    None,     // nowhere: the control's text is what it shows
    Caption,  // beside the control
};

struct KindTraits {
    ControlKind kind;
    std::string_view fileName;  // the kind's name in a panel file
    bool holdsText;             // GetCtrlVal gives a text
    bool labelIsText;           // ...and that text is the label (a button)
    bool takesText;             // SetCtrlVal takes a text
    bool appends;               // ...and adds it at the end instead of replacing
    bool holdsNumber;           // SetCtrlVal and GetCtrlVal take and give a number
    bool typedText;             // the operator types its text, unless it is an indicator
    bool typedNumber;           // the operator sets its number, unless it is an indicator
    bool lengthLimit;           // its maximum entry length holds (GBK bytes)
    bool resettable;            // ResetTextBox replaces its whole text
    bool maskable;              // it can become a password control
    LabelPlace label;
};

// clang-format off
inline constexpr std::array<KindTraits, 8> kControlKinds = {{
    // kind                     file        text   label  takesT append number tText  tNum   limit  reset  mask   label
    {ControlKind::Command,     "command",  true,  true,  false, false, false, false, false, false, false, false, LabelPlace::Face},
    {ControlKind::TextMessage, "text",     true,  false, true,  false, false, false, false, false, false, false, LabelPlace::None},
    {ControlKind::String,      "string",   true,  false, true,  false, false, true,  false, true,  true,  true,  LabelPlace::Caption},
    {ControlKind::Numeric,     "numeric",  false, false, false, false, true,  false, true,  false, false, false, LabelPlace::Caption},
    {ControlKind::Ring,        "ring",     false, false, false, false, true,  false, true,  false, false, false, LabelPlace::Caption},
    {ControlKind::TextBox,     "textbox",  true,  false, true,  true,  false, true,  false, true,  true,  false, LabelPlace::Caption},
    {ControlKind::Led,         "led",      false, false, false, false, true,  false, false, false, false, false, LabelPlace::Caption},
    {ControlKind::Progress,    "progress", false, false, false, false, true,  false, false, false, false, false, LabelPlace::Caption},
}};
// clang-format on

constexpr const KindTraits& Traits(ControlKind kind) {
    return kControlKinds[static_cast<std::size_t>(kind)];
}

// The table is indexed by kind.
static_assert([] {
    for (std::size_t i = 0; i < kControlKinds.size(); ++i) {
        if (static_cast<std::size_t>(kControlKinds[i].kind) != i) return false;
    }
    return true;
}());

// The operator can change its value: typed text or a set number, and not an indicator.
constexpr bool TakesTyping(ControlKind kind, bool indicator) {
    return !indicator && (Traits(kind).typedText || Traits(kind).typedNumber);
}

// The kind a panel file names, or null for a name no kind has.
constexpr const KindTraits* KindNamed(std::string_view fileName) {
    for (const KindTraits& traits : kControlKinds) {
        if (traits.fileName == fileName) return &traits;
    }
    return nullptr;
}

}  // namespace cvi
