#include "vm/hang_rule.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "vm/hex.h"
#include "vm/machine.h"

namespace vm {

// ---- the last accesses ------------------------------------------------------

std::string RecentAccesses::text() const {
    // Memory by its linear address in five digits, so it never reads as a
    // port; a value has the digits of its width (a word "0000h"), a block
    // gives its length.
    std::string out;
    for (std::size_t i = 0; i < kept; ++i) {
        const RecentAccess &a = ring_[(next_ + i) % kept];
        if (a.kind == RecentAccess::Kind::none) continue;
        const bool port = a.kind == RecentAccess::Kind::port_in || a.kind == RecentAccess::Kind::port_out;
        const bool write = a.kind == RecentAccess::Kind::port_out || a.kind == RecentAccess::Kind::memory_write;
        const char *verb = port ? (write ? "out" : "in") : (write ? "write" : "read");
        char b[64];
        int n = std::snprintf(b, sizeof b, port ? "%s %04Xh" : "%s %05Xh", verb, unsigned(a.where));
        const char *sep = write ? ", " : " = ";
        if (a.width == RecentAccess::width_block)
            std::snprintf(b + n, sizeof b - std::size_t(n), " (%u bytes)", unsigned(a.value));
        else
            std::snprintf(b + n, sizeof b - std::size_t(n),
                          a.width == 32 ? "%s%08Xh" : a.width == 16 ? "%s%04Xh" : "%s%02Xh", sep, unsigned(a.value));
        if (!out.empty()) out += ", ";
        out += b;
    }
    return out.empty() ? "none" : out;
}

// ---- the judge of host waits ------------------------------------------------

uint32_t WaitJudge::add_request_source(int irq, std::string name, std::function<bool()> coming, bool asks_front_end) {
    request_sources_.push_back(RequestSource{irq, std::move(name), std::move(coming), asks_front_end, true});
    return uint32_t(request_sources_.size() - 1);
}

void WaitJudge::remove_request_source(uint32_t id) {
    if (id < request_sources_.size()) request_sources_[id].live = false;
}

InterruptOutlook WaitJudge::interrupt_outlook(bool flag_set) {
    InterruptOutlook o;
    o.coming = interrupt_coming(flag_set, nullptr);
    // The words are made only for a report: a wait asks at every turn.
    if (!o.coming) interrupt_coming(flag_set, &o.why_not);
    return o;
}

bool WaitJudge::interrupt_coming(bool flag_set, std::string *why) {
    auto note = [why](const std::string &s) {
        if (why != nullptr) *why += (why->empty() ? "" : "; ") + s;
    };
    auto none = [why](const char *s) {
        if (why != nullptr && why->empty()) *why = s;
        return false;
    };
    if (!flag_set) return none("interrupts are disabled");
    if (machine_.interrupt_requested()) return true;
    const InterruptController *pic = machine_.interrupt_controller();
    if (pic == nullptr) return none("no interrupt controller");
    if (why != nullptr) {
        for (int irq = 0; irq < 16; ++irq)
            if (pic->requested(irq)) note("IRQ " + std::to_string(irq) + " waits behind a mask or a level in service");
    }
    for (bool front_end : {false, true}) {
        for (const auto &src : request_sources_) {
            if (!src.live || src.asks_front_end != front_end) continue;
            if (!pic->can_reach(src.irq)) {
                if (!front_end && why != nullptr)
                    note(src.name + " (IRQ " + std::to_string(src.irq) + ") is masked or held back by a level in service");
                continue;
            }
            if (src.coming()) return true;
            if (why != nullptr) note(src.name + (front_end ? " has nothing more from the front end" : " raises no request"));
        }
    }
    return none("no device raises requests");
}

void WaitJudge::judge_turn(compat::source_location where) {
    // A turn of a loop that read nothing that can change with time: only an
    // interrupt could end it. The first turn has no turn before it to judge.
    // The place is put into words only for a report.
    const bool flag = machine_.interrupt_flag() || enabled_since_wait_;
    if (machine_.varying_reads() != varying_reads_at_last_wait_ || interrupt_coming(flag, nullptr)) return;
    auto outlook = interrupt_outlook(flag);
    if (outlook.coming) return;
    std::ostringstream os;
    os << where.file_name() << ":" << where.line() << " (" << where.function_name() << ")";
    machine_.stop(StopKind::rule, "a wait can never end, at " + os.str() + ": no interrupt can reach the CPU (" +
                                      outlook.why_not +
                                      ") and nothing read since the last turn changes with time; last accesses: " +
                                      machine_.recent_accesses().text());
}

void WaitJudge::begin_turn() {
    varying_reads_at_last_wait_ = machine_.varying_reads();
    enabled_since_wait_ = machine_.interrupt_flag();
}

// ---- the judge of guest loops ----------------------------------------------

void LoopJudge::begin_watch(uint16_t cs, uint16_t ip, const Registers &registers) {
    watch_next_ = false;
    watching_ = true;
    recurred_ = false;
    saw_flag_ = false;
    watched_steps_ = 0;
    start_cs_ = cs;
    place_ip_ = ip;
    start_ = (uint32_t(cs) << 4) + ip;
    registers_ = registers;
    memory_.assign(machine_.memory(), machine_.memory() + memory_bytes);
}

bool LoopJudge::came_back(const Registers &registers) {
    if (registers != registers_) return false;
    recurred_ = true;
    return true;
}

void LoopJudge::slice_ended(bool quiet, bool flag) {
    if (watching_) {
        finish_watch(quiet, flag);
        if (watching_) return;
    }
    if (!quiet) skip_ = backoff_ = 0;
    watch_next_ = quiet && hang_suspected(flag);
}

bool LoopJudge::hang_suspected(bool flag) {
    if (skip_ > 0) {
        --skip_;
        return false;
    }
    return !machine_.wait_judge().interrupt_outlook(flag).coming;
}

void LoopJudge::finish_watch(bool quiet, bool flag) {
    // Not back yet, and nothing yet that could end the loop: the turn goes
    // on in the next slice.
    if (!recurred_ && quiet && watched_steps_ < watch_longest &&
        !machine_.wait_judge().interrupt_outlook(saw_flag_ || flag).coming)
        return;
    watching_ = false;
    bool same = recurred_ && quiet && std::equal(memory_.begin(), memory_.end(), machine_.memory());
    if (same) {
        auto outlook = machine_.wait_judge().interrupt_outlook(saw_flag_ || flag);
        if (!outlook.coming) {
            // The last accesses name the ports the loop used, what host code
            // it called read or wrote, and the memory the watched turn read
            // and wrote itself.
            machine_.stop(StopKind::rule, "the program spins at " + hex4(start_cs_) + ":" + hex4(place_ip_) +
                                              " with nothing that could end it: no interrupt can reach the CPU (" +
                                              outlook.why_not +
                                              "), it reads nothing that changes with time, and each turn leaves the "
                                              "processor and memory as they were; last accesses: " +
                                              machine_.recent_accesses().text());
        }
    }
    skip_ = backoff_;
    backoff_ = std::min(backoff_ * 2 + 1, backoff_max);
    memory_.clear();
}

}  // namespace vm
