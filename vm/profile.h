// A profile of where a program's time goes: its main line, and each
// interrupt the machine delivers, by vector. Built on the machine's own
// interrupt delivery (an interrupt acknowledged at the 8259 and the routine
// its vector leads to, host code or guest code alike), so both builds of a
// program are profiled by one rule.
//
// An invocation runs from the routine's entry to its return (IRET). What it
// costs is its own: the virtual time, guest instructions (the processor's
// count; host code has none) and port accesses inside it, less those of
// the interrupts that broke into it, which are counted as theirs. The main
// line is whatever no delivered interrupt holds.
//
//   turned away   an invocation that came while the same vector's routine
//                 was still running: the routine can only end itself, and
//                 its work for that period is not done
//   late          a request that was still waiting at the 8259 when the
//                 next request on its line came, and so was one with it:
//                 left pending past its period
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vm/machine.h"

namespace vm {

// Figures over a context's invocations.
struct ProfileFigures {
    uint64_t total = 0;
    uint64_t median = 0;
    uint64_t longest = 0;
};

struct ProfileContext {
    std::optional<uint8_t> vector;   // none: the main line
    std::string handler;             // whose routine: "program" or the name the machine gives it
    uint64_t invocations = 0;        // turned-away ones included
    uint64_t turned_away = 0;
    uint64_t late = 0;
    // Over the invocations that were not turned away (the main line: its one).
    ProfileFigures time_ns, instructions, ports;
    // The main line's time_ns is its busy time. The main line only: the
    // time it waited for interrupts (nobody's work), and its busy stretches, each from the end of one
    // wait to the start of the next (a step of a loop that paces itself by
    // waiting), their figures over the stretches.
    uint64_t idle_ns = 0;
    uint64_t stretches = 0;
    ProfileFigures stretch_time_ns, stretch_instructions, stretch_ports;
    // Each stretch, in order: for a tool that picks the steps it wants.
    std::vector<uint64_t> stretch_times_ns;
};

class Profile {
public:
    // Records `machine` from now until the profile is destroyed.
    explicit Profile(Machine &machine);
    ~Profile();
    Profile(const Profile &) = delete;
    Profile &operator=(const Profile &) = delete;

    // The machine's hooks. A routine was entered as routine number `entry`,
    // for an interrupt delivered through `vector` (none: a routine called
    // some other way, part of the context that called it).
    void routine_entered(uint32_t entry, std::optional<uint8_t> vector);
    // Routines above `innermost` (the entry of the innermost routine still
    // running, 0 for none) have returned or were given up.
    void routines_left(uint32_t innermost);
    // A request on the line of `vector` came while one there still waited.
    void request_while_pending(uint8_t vector);
    // The processor is about to wait `t` for an interrupt (HLT, or the
    // wait primitive of host code).
    void idle(Time t);

    // The main line first, then the vectors in order.
    std::vector<ProfileContext> contexts() const;
    // The same as a table a person reads, and as JSON.
    std::string table() const;
    std::string json() const;

private:
    struct Sample {
        uint64_t time_ns, instructions, ports;
    };
    struct Open {
        uint32_t entry;
        uint8_t vector;
        bool turned_away;
        Sample start;
        Sample inner{};   // taken by interrupts that broke into this one
    };
    struct PerVector {
        bool seen = false;
        std::string handler;
        uint64_t invocations = 0, turned_away = 0, late = 0;
        std::vector<Sample> samples;
    };

    Sample now() const;
    void end_stretch();
    std::string handler_name(uint8_t vector) const;
    void close(const Open &o);

    Machine &machine_;
    Sample start_;
    Sample inner_{};   // taken by interrupts from the main line
    uint64_t idle_ns_ = 0;
    Sample stretch_start_;
    Sample stretch_inner_{};   // taken by interrupts in the stretch so far
    std::vector<Sample> stretches_;
    std::vector<Open> open_;
    PerVector vectors_[256];
};

}  // namespace vm
