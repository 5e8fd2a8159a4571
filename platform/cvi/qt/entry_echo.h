// Which of the model's text changes a typed entry shows. Both sides change the
// entry's text: the operator by typing, each text going to the model at once
// (input::Type, which numbers it); the program through the model, its changes
// reaching the view later, through the queue. Each text change carries the
// number of the last text the control had been sent when the model made it.
//
// The rule: the entry shows a change only when it answers the entry's last text.
// An older change was made before the model took that text, and the change the
// text made comes after it in the queue, holding the model's whole text then.
// So once the queue is applied, the entry shows exactly the model's text, in
// whatever order the program and the operator changed it; nothing is matched by
// value, and nothing has to be kept per text in flight.
//
// No Qt here: the rule is tested without widgets.
#pragma once

#include <cstdint>

namespace cvi {

class EntryEcho {
public:
    // The entry sent a text, which the model numbered `number`.
    void Sent(std::uint64_t number) {
        if (number > last_) last_ = number;
    }

    // A change that carries `lastInput` is shown. A higher number than the
    // entry's last comes from a text typed into the control from elsewhere (a
    // test): that change answers it too.
    bool Shows(std::uint64_t lastInput) const { return lastInput >= last_; }

private:
    std::uint64_t last_ = 0;
};

}  // namespace cvi
