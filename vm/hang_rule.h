// The hang rule: a wait that nothing can ever end is stopped with a report
// instead of spinning for ever.
//
// A loop can go on for ever only if nothing it looks at ever changes. What
// it reads comes from memory, which (with no DMA) only the program and its
// interrupt handlers write, and from ports, some of which change with time
// (the GDC's status, the 8259's request register) and some not (a mask, a
// switch). So a loop that reads no port of the first kind, and in whose
// turn no routine ran (an interrupt handler, or a BIOS or DOS service,
// which may give back the clock or a key), waits for an interrupt; it is
// hung when none can reach the CPU any more: the flag is clear, or every
// request that is pending or that a device will still raise is masked or
// held back behind a level in service that no EOI will end.
//
// Two judges ask that question. The judge of host waits sees each turn of a
// host loop through the platform's wait primitive (Machine::wait). The
// judge of guest loops watches what a processor runs, since guest code has
// no wait primitive to say that it waits (vm/cpu/cpu.cpp): at a HLT, and for a
// stretch of code that comes back to the same state having read nothing
// that changes with time.
//
// The machine keeps what the bus counts for them: the reads that may change
// with time (Machine::varying_reads) and the last accesses, for the report.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/compat_source_location.h"

namespace vm {

class Machine;

// One of the last accesses the program made, for a hang report: a port
// access, a far memory access of host code (the platform's peek, poke
// and block copies), or a data access of guest code the processor watched. Kept small and plain, as it is written on every
// access and read only when a report is made.
struct RecentAccess {
    enum class Kind : uint8_t { none, port_in, port_out, memory_read, memory_write };
    // The width of a single access; a block of memory has none and its
    // `value` is its length in bytes.
    static constexpr uint8_t width_block = 0;
    Kind kind = Kind::none;
    uint8_t width = 8;    // 8, 16 or 32, or width_block
    uint32_t where = 0;   // the port, or the linear address
    uint32_t value = 0;
};

// The program's last few accesses, oldest first when read.
class RecentAccesses {
public:
    static constexpr std::size_t kept = 6;

    void note(const RecentAccess &a) {
        ring_[next_] = a;
        next_ = (next_ + 1) % kept;
    }
    // A memory access of `width` bits (8, 16 or 32) at a linear address.
    void note_memory(uint32_t addr, bool write, uint8_t width, uint32_t value) {
        note({write ? RecentAccess::Kind::memory_write : RecentAccess::Kind::memory_read, width, addr, value});
    }
    // A block copied from or into memory (or filled).
    void note_memory_block(uint32_t addr, bool write, std::size_t bytes) {
        note({write ? RecentAccess::Kind::memory_write : RecentAccess::Kind::memory_read,
              RecentAccess::width_block, addr, uint32_t(bytes)});
    }
    // As text for a report: ports as "in 00A0h = 20h", memory by its linear
    // address as "read 00528h = 00h"; "none" when nothing was noted.
    std::string text() const;

private:
    std::array<RecentAccess, kept> ring_{};
    std::size_t next_ = 0;
};

// Whether an interrupt can still reach the CPU (the hang rule's question).
struct InterruptOutlook {
    bool coming = false;
    std::string why_not;   // when none can: why, in a few words
};

// The judge of host waits: asks at each turn of a host loop's wait whether
// it can ever end, and holds the devices' word on what requests are still
// to come, which the judge of guest loops asks too.
class WaitJudge {
public:
    explicit WaitJudge(Machine &machine) : machine_(machine) {}
    WaitJudge(const WaitJudge &) = delete;
    WaitJudge &operator=(const WaitJudge &) = delete;

    // A device that raises interrupt requests by itself (the vertical sync
    // once armed, the keyboard with keys to hand over) says whether a
    // request on `irq` is still to come. One that `asks_front_end` (the
    // keyboard with nothing queued) is asked last, and only while its line
    // can reach the CPU: asking lets the front end act. The id removes it.
    uint32_t add_request_source(int irq, std::string name, std::function<bool()> coming, bool asks_front_end = false);
    void remove_request_source(uint32_t id);

    // Can an interrupt reach the CPU, now or later, with no further step of
    // the program? Not when the interrupt flag is clear (`flag_set` says
    // whether the loop has it set at some point of its turn); otherwise when
    // a request is pending that masks and priority let through, or one that
    // a device will still raise on a line that can reach the CPU.
    InterruptOutlook interrupt_outlook(bool flag_set);

    // The interrupt flag was set: a loop that enables interrupts at some
    // point of its turn (a DOS call does while it runs) can see them come.
    void flag_was_set() { enabled_since_wait_ = true; }
    // A turn of a wait loop is over, before time jumps to the next event:
    // ends the run when nothing read since the last turn can change with
    // time and no interrupt can reach the CPU. `where` names the loop.
    void judge_turn(compat::source_location where);
    // The wait is over; the next turn begins.
    void begin_turn();

private:
    // interrupt_outlook's answer; the reasons, when none can come, go to
    // `why` if it is not null.
    bool interrupt_coming(bool flag_set, std::string *why);

    struct RequestSource {
        int irq;
        std::string name;
        std::function<bool()> coming;
        bool asks_front_end;
        bool live;
    };
    Machine &machine_;
    std::vector<RequestSource> request_sources_;
    bool enabled_since_wait_ = false;
    uint64_t varying_reads_at_last_wait_ = ~uint64_t(0);
};

// The judge of guest loops. When a slice of guest code read nothing that
// changes with time, ran no routine, and no interrupt can reach the CPU,
// the next slice is watched: it is a hang when the code comes back to where
// that slice began with every register and every byte of memory as they
// were. A processor in the same state with nothing new to read does the
// same again, for ever. A turn longer than a slice (slices end at the
// machine's events, which go on while the program spins) is watched on
// through the slices after, while they stay quiet, up to `watch_longest`
// instructions. A loop that counts or moves data is not caught (its state
// differs each turn) and ends, or is caught by the run's time limit.
class LoopJudge {
public:
    // A processor's registers but its IP, in an order of its own.
    using Registers = std::array<uint32_t, 16>;

    explicit LoopJudge(Machine &machine) : machine_(machine) {}
    LoopJudge(const LoopJudge &) = delete;
    LoopJudge &operator=(const LoopJudge &) = delete;

    // Whether the slice about to run is to be watched; if so the processor
    // begins the watch with where it starts and its registers there.
    bool watch_due() const { return watch_next_; }
    void begin_watch(uint16_t cs, uint16_t ip, const Registers &registers);
    bool watching() const { return watching_; }
    // The watched slice's start as a linear address.
    uint32_t watch_start() const { return start_; }
    // At each instruction of the watched slice: where it is and IF as the
    // code has it there. The report names the lowest address the turn
    // runs in the start's code segment: a loop's head, wherever the slice
    // happened to begin.
    void note_instruction(uint16_t cs, uint16_t ip, bool interrupt_flag) {
        ++watched_steps_;
        if (interrupt_flag) saw_flag_ = true;
        if (cs == start_cs_ && ip < place_ip_) place_ip_ = ip;
    }
    // The code is back at the watch's start: true (and the processor ends
    // the slice) when the registers are as they were.
    bool came_back(const Registers &registers);
    // The slice ended some other way than the judge's (a failure in a hook).
    void abandon() { watching_ = false; }
    // After each slice: `quiet` when it read nothing that changes with
    // time, ran no routine and ended by itself; `flag` is IF now. Ends the
    // run when the watched slice proved a hang; a watch whose turn has not
    // come back yet goes on into the next slice (watching() stays true).
    void slice_ended(bool quiet, bool flag);

    // The most instructions one watch follows before it gives up: four
    // turns of a whole 64 KB segment of one-byte instructions.
    static constexpr uint64_t watch_longest = uint64_t(1) << 18;

private:
    // After a watch that found nothing, the next is put off by up to this
    // many quiet slices, doubling each time.
    static constexpr int backoff_max = 255;

    void finish_watch(bool quiet, bool flag);
    bool hang_suspected(bool flag);

    Machine &machine_;
    bool watch_next_ = false;
    bool watching_ = false;
    bool recurred_ = false;
    bool saw_flag_ = false;
    uint32_t start_ = 0;
    uint16_t start_cs_ = 0, place_ip_ = 0;
    uint64_t watched_steps_ = 0;
    Registers registers_{};
    std::vector<uint8_t> memory_;
    int skip_ = 0;
    int backoff_ = 0;
};

}  // namespace vm
