#include "vm/devices/keyboard.h"

#include <algorithm>

namespace vm {

Keyboard::Keyboard(Machine &machine, std::function<void()> request)
    : machine_(machine), request_(std::move(request)) {
    event_ = machine_.add_event("keyboard", 0, [this](Time now) { return tick(now); });
    reset();
}

Keyboard::~Keyboard() { machine_.remove_event(event_); }

void Keyboard::reset() {
    queue_.clear();
    scheduled_ = false;
    last_request_ = 0;
    machine_.reschedule(event_, std::nullopt);
}

void Keyboard::push(const KeyAction &action) {
    queue_.push_back(action);
    if (!scheduled_) schedule();
}

void Keyboard::pop() {
    if (!queue_.empty()) queue_.pop_front();
}

bool Keyboard::ask_for_input() { return input_wanted_ && input_wanted_(); }

void Keyboard::schedule() {
    scheduled_ = true;
    Time earliest = last_request_ == 0 ? 0 : last_request_ + key_interval;
    machine_.reschedule(event_, std::max(machine_.now(), earliest));
}

// One request per interval while entries wait. A request that finds the
// BIOS key buffer full leaves its entry queued; the next one offers it again.
std::optional<Time> Keyboard::tick(Time now) {
    if (queue_.empty()) {
        scheduled_ = false;
        return std::nullopt;
    }
    last_request_ = std::max<Time>(now, 1);
    request_();
    return now + key_interval;
}

}  // namespace vm
