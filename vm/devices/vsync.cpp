/*
 * One machine event alternates between the start and the end of the retrace, each tick returning
 * the time of the next. The start uses up the armed flag, raises the line if it was set, then
 * calls the observers; the end drops the line.
 */
#include "vm/devices/vsync.h"

namespace vm {

Vsync::Vsync(Machine &machine, std::function<void(bool)> irq_line)
    : machine_(machine), irq_line_(std::move(irq_line)) {
    event_ = machine_.add_event("vertical sync", vsync_frame_ns, [this](Time now) { return tick(now); });
    reset();
}

Vsync::~Vsync() { machine_.remove_event(event_); }

// Power-on is the start of a display period: the first retrace comes one
// frame later.
void Vsync::reset() {
    armed_ = false;
    in_retrace_ = false;
    frames_ = 0;
    next_retrace_ = machine_.now() + vsync_frame_ns;
    machine_.reschedule(event_, next_retrace_);
}

std::optional<Time> Vsync::tick(Time now) {
    if (in_retrace_) {
        in_retrace_ = false;
        irq_line_(false);
        // Fixed when the retrace began, so the rounded blanking length never shifts the frame
        // period.
        return next_retrace_;
    }
    in_retrace_ = true;
    ++frames_;
    next_retrace_ = now + vsync_frame_ns;
    if (armed_) {
        armed_ = false;
        irq_line_(true);
    }
    // An observer must not end the following one's subscription, since that iterator is already
    // held.
    for (auto it = observers_.begin(); it != observers_.end();) {
        auto next = std::next(it);  // an observer may end its own subscription
        it->second(frames_);
        it = next;
    }
    return now + vsync_blank_ns;
}

Vsync::Subscription Vsync::on_frame(Observer observer) {
    int id = next_observer_id_++;
    observers_.emplace(id, std::move(observer));
    return Subscription(this, id);
}

Vsync::Subscription &Vsync::Subscription::operator=(Subscription &&o) noexcept {
    if (this != &o) {
        if (vsync_) vsync_->observers_.erase(id_);
        vsync_ = o.vsync_;
        id_ = o.id_;
        // The emptied source then erases nothing when destroyed.
        o.vsync_ = nullptr;
    }
    return *this;
}

Vsync::Subscription::~Subscription() {
    // The Vsync must outlive its handles.
    if (vsync_) vsync_->observers_.erase(id_);
}

}  // namespace vm
