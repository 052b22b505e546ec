/*
 * Charges a machine's virtual time, guest instructions and port accesses to the program's main
 * line or to the interrupt vector that used them. Open interrupts sit on a stack, innermost last;
 * closing one charges its whole cost to the interrupt below it, or to the main line's totals when
 * none is left, so that it can be subtracted there. contexts() turns the collected samples into
 * figures, and table() and json() both print what it returns.
 */
#include "vm/profile.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace vm {

namespace {

// Sorts its own copy, so the caller's order survives. An even count takes the lower middle value:
// 10, 20, 30, 40 gives index (4 - 1) / 2 = 1, so 20. No values give all zeros.
ProfileFigures figures(std::vector<uint64_t> values) {
    ProfileFigures f;
    if (values.empty()) return f;
    for (uint64_t v : values) f.total += v;
    std::sort(values.begin(), values.end());
    f.median = values[(values.size() - 1) / 2];
    f.longest = values.back();
    return f;
}

std::string hex2(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02Xh", v & 0xFF);
    return b;
}

// Virtual time in milliseconds with three decimals.
std::string ms(uint64_t ns) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", double(ns) / double(ns_per_ms));
    return b;
}

// Escapes quotes and backslashes and drops control characters. The cast to uint8_t matters where
// char is signed: a UTF-8 byte such as E3h would otherwise be negative, compare below 20h and
// vanish.
std::string json_text(const std::string &s) {
    std::string out;
    for (char ch : s) {
        if (ch == '"' || ch == '\\') out += '\\';
        if (uint8_t(ch) >= 0x20) out += ch;
    }
    return out;
}

}  // namespace

Profile::Profile(Machine &machine) : machine_(machine) {
    start_ = now();
    stretch_start_ = start_;
    // Comes last, so that the start samples are in place before the machine can call a hook that
    // measures from them.
    machine_.set_profile(this);
}

Profile::~Profile() { machine_.set_profile(nullptr); }

// Guest code, or host code placed in the running program's code segment
// (the host build's handlers), is the program's; the rest is named as the
// machine names it (the BIOS's routines).
std::string Profile::handler_name(uint8_t vector) const {
    cpu::far_ptr target = machine_.vector(vector);
    if (machine_.code_at(target) == nullptr || target.seg == machine_.program_code_segment()) return "program";
    return machine_.code_name(target);
}

Profile::Sample Profile::now() const {
    return Sample{machine_.now(), machine_.guest() != nullptr ? machine_.guest()->instructions() : 0,
                  machine_.port_accesses()};
}

void Profile::routine_entered(uint32_t entry, std::optional<uint8_t> vector) {
    // A routine entered without a vector gets no entry on the stack, so its cost stays with
    // whatever context is running.
    if (!vector) return;
    PerVector &v = vectors_[*vector];
    if (!v.seen) {
        v.seen = true;
        v.handler = handler_name(*vector);
    }
    // Searches the whole stack, as the earlier run may lie below other interrupts, and does so
    // before the push, or the new entry would match itself.
    bool again = std::any_of(open_.begin(), open_.end(), [&](const Open &o) { return o.vector == *vector; });
    ++v.invocations;
    if (again) ++v.turned_away;
    open_.push_back(Open{entry, *vector, again, now()});
}

void Profile::routines_left(uint32_t innermost) {
    // Entry numbers must rise with nesting: with 3, 5 and 8 open, an innermost of 5 closes only 8.
    // Working from the back lets inner routines pass on their cost before the outer ones close.
    while (!open_.empty() && open_.back().entry > innermost) {
        Open o = open_.back();
        // Popped before close(), which takes the back of the stack for the interrupted routine.
        open_.pop_back();
        close(o);
    }
}

// A routine entered at 100 ns and left at 180, with 30 ns of inner interrupts, passes the whole 80
// to the context it broke into and keeps 50 as its own sample.
void Profile::close(const Open &o) {
    Sample end = now();
    Sample whole{end.time_ns - o.start.time_ns, end.instructions - o.start.instructions, end.ports - o.start.ports};
    auto add = [&whole](Sample &to) {
        to.time_ns += whole.time_ns;
        to.instructions += whole.instructions;
        to.ports += whole.ports;
    };
    if (open_.empty()) {
        add(inner_);
        add(stretch_inner_);
    } else {
        add(open_.back().inner);
    }
    // A turned-away run adds no sample, but its cost has already been charged above, so it does
    // not inflate the interrupted context.
    if (o.turned_away) return;
    vectors_[o.vector].samples.push_back(Sample{whole.time_ns - o.inner.time_ns,
                                                whole.instructions - o.inner.instructions,
                                                whole.ports - o.inner.ports});
}

// Idle time inside an interrupt routine stays the routine's.
void Profile::idle(Time t) {
    if (!open_.empty()) return;
    end_stretch();
    idle_ns_ += t;
    stretch_start_ = now();
    // The hook runs before the clock moves, so the next stretch is set to begin when the wait
    // ends: at 1000 ns with a wait of 500, it starts at 1500.
    stretch_start_.time_ns += t;
    stretch_inner_ = Sample{};
}

void Profile::end_stretch() {
    Sample end = now();
    Sample s{end.time_ns - stretch_start_.time_ns - stretch_inner_.time_ns,
             end.instructions - stretch_start_.instructions - stretch_inner_.instructions,
             end.ports - stretch_start_.ports - stretch_inner_.ports};
    // Two waits with nothing between them leave no stretch.
    if (s.time_ns != 0 || s.instructions != 0 || s.ports != 0) stretches_.push_back(s);
}

void Profile::request_while_pending(uint8_t vector) {
    PerVector &v = vectors_[vector];
    if (!v.seen) {
        v.seen = true;
        v.handler = handler_name(vector);
    }
    ++v.late;
}

std::vector<ProfileContext> Profile::contexts() const {
    std::vector<ProfileContext> out;
    // The main line: everything since the start that no interrupt held,
    // the interrupts still running counted as theirs so far.
    Sample end = now();
    Sample held = inner_;
    if (!open_.empty()) {
        // inner_ holds only closed interrupts. The outermost open one spans all those nested in
        // it, so adding the others too would count their cost twice.
        const Open &o = open_.front();
        held.time_ns += end.time_ns - o.start.time_ns;
        held.instructions += end.instructions - o.start.instructions;
        held.ports += end.ports - o.start.ports;
    }
    ProfileContext main;
    main.handler = "program";
    main.invocations = 1;
    // With 1000 ns since the start, 200 held and 300 idle, the busy time is 500. As a single value
    // it is total, median and longest at once.
    main.time_ns = figures({end.time_ns - start_.time_ns - held.time_ns - idle_ns_});
    main.instructions = figures({end.instructions - start_.instructions - held.instructions});
    main.ports = figures({end.ports - start_.ports - held.ports});
    main.idle_ns = idle_ns_;
    // The stretch still under way joins the list only when the next wait ends it, so the stretches
    // can add up to less than the busy time.
    main.stretches = stretches_.size();
    {
        std::vector<uint64_t> t, i, p;
        for (const Sample &s : stretches_) {
            t.push_back(s.time_ns);
            i.push_back(s.instructions);
            p.push_back(s.ports);
        }
        // Copied before t is moved away; figures() sorts only its own parameter, so this list
        // stays in order of time.
        main.stretch_times_ns = t;
        main.stretch_time_ns = figures(std::move(t));
        main.stretch_instructions = figures(std::move(i));
        main.stretch_ports = figures(std::move(p));
    }
    out.push_back(main);
    for (int n = 0; n < 256; ++n) {
        const PerVector &v = vectors_[n];
        if (!v.seen) continue;
        ProfileContext c;
        c.vector = uint8_t(n);
        c.handler = v.handler;
        // Counted at entry, while samples come at the return, so a routine still running is in
        // this count but not in the figures.
        c.invocations = v.invocations;
        c.turned_away = v.turned_away;
        c.late = v.late;
        std::vector<uint64_t> t, i, p;
        for (const Sample &s : v.samples) {
            t.push_back(s.time_ns);
            i.push_back(s.instructions);
            p.push_back(s.ports);
        }
        c.time_ns = figures(std::move(t));
        c.instructions = figures(std::move(i));
        c.ports = figures(std::move(p));
        out.push_back(c);
    }
    return out;
}

std::string Profile::table() const {
    std::ostringstream os;
    char line[256];
    std::snprintf(line, sizeof line, "%-18s %8s %10s %9s %9s %10s %9s %8s %7s %6s %5s\n", "context", "calls",
                  "total ms", "median ms", "max ms", "instr/call", "max instr", "ports", "max", "turned", "late");
    os << line;
    for (const ProfileContext &c : contexts()) {
        std::string name = c.vector ? "INT " + hex2(*c.vector) + " " + c.handler : "main line";
        // The %-18s below pads but does not cut, so a longer name would push the later columns out
        // of line.
        if (name.size() > 18) name.resize(18);
        std::snprintf(line, sizeof line, "%-18s %8llu %10s %9s %9s %10llu %9llu %8llu %7llu %6llu %5llu\n",
                      name.c_str(), (unsigned long long)c.invocations, ms(c.time_ns.total).c_str(),
                      ms(c.time_ns.median).c_str(), ms(c.time_ns.longest).c_str(),
                      (unsigned long long)c.instructions.median, (unsigned long long)c.instructions.longest,
                      (unsigned long long)c.ports.median, (unsigned long long)c.ports.longest,
                      (unsigned long long)c.turned_away, (unsigned long long)c.late);
        os << line;
        if (c.vector) continue;
        std::snprintf(line, sizeof line, "%-18s %8s %10s\n", "  waiting", "", ms(c.idle_ns).c_str());
        os << line;
        std::snprintf(line, sizeof line, "%-18s %8llu %10s %9s %9s %10llu %9llu %8llu %7llu\n", "  busy stretches",
                      (unsigned long long)c.stretches, ms(c.stretch_time_ns.total).c_str(),
                      ms(c.stretch_time_ns.median).c_str(), ms(c.stretch_time_ns.longest).c_str(),
                      (unsigned long long)c.stretch_instructions.median,
                      (unsigned long long)c.stretch_instructions.longest, (unsigned long long)c.stretch_ports.median,
                      (unsigned long long)c.stretch_ports.longest);
        os << line;
    }
    return os.str();
}

std::string Profile::json() const {
    std::ostringstream os;
    auto fig = [&](const char *name, const ProfileFigures &f) {
        os << "\"" << name << "\": {\"total\": " << f.total << ", \"median\": " << f.median
           << ", \"longest\": " << f.longest << "}";
    };
    os << "{\"contexts\": [";
    bool first = true;
    for (const ProfileContext &c : contexts()) {
        os << (first ? "\n  " : ",\n  ") << "{\"context\": ";
        first = false;
        // Without the cast the uint8_t would be written as a character, not a number.
        if (c.vector) os << "\"interrupt\", \"vector\": " << unsigned(*c.vector);
        else os << "\"main\"";
        os << ", \"handler\": \"" << json_text(c.handler) << "\", \"invocations\": " << c.invocations
           << ", \"turned_away\": " << c.turned_away << ", \"late\": " << c.late << ", ";
        fig("time_ns", c.time_ns);
        os << ", ";
        fig("instructions", c.instructions);
        os << ", ";
        fig("ports", c.ports);
        if (!c.vector) {
            os << ", \"idle_ns\": " << c.idle_ns << ", \"stretches\": {\"count\": " << c.stretches << ", ";
            fig("time_ns", c.stretch_time_ns);
            os << ", ";
            fig("instructions", c.stretch_instructions);
            os << ", ";
            fig("ports", c.stretch_ports);
            os << ", \"each_time_ns\": [";
            for (std::size_t i = 0; i < c.stretch_times_ns.size(); ++i) os << (i ? ", " : "") << c.stretch_times_ns[i];
            os << "]}";
        }
        os << "}";
    }
    os << "\n]}\n";
    return os.str();
}

}  // namespace vm
