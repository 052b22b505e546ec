// Loading and running programs: exec (4Bh), the PSP and environment, the
// program's module state, and the checks DOS's real counterpart would only
// punish with a crash when the program has ended.
#include "vm/dos/loader.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <span>
#include <utility>

#include "platform/dgroup.h"
#include "platform/dos.h"
#include "vm/cpu/cpu.h"
#include "vm/dos/fcb.h"
#include "vm/dos/dos.h"
#include "vm/dos/interface.h"
#include "vm/dos/program_file.h"
#include "vm/hex.h"
#include "vm/pc98.h"

namespace vm::dosvm {

namespace {

// The module state as the program image gives it, taken when the machine
// library starts, before any of the system's code has run.
const std::vector<uint8_t> &dgroup_image() {
    static const std::vector<uint8_t> image = [] {
        auto b = dgroup::bytes();
        return std::vector<uint8_t>(b.begin(), b.end());
    }();
    return image;
}
[[maybe_unused]] const std::vector<uint8_t> &dgroup_at_start = dgroup_image();

constexpr std::size_t environment_max_bytes = 0x8000;   // limit: 32 KB of environment
constexpr uint8_t exec_load_and_run = 0x00;
constexpr uint8_t exec_load_only = 0x01;
constexpr uint8_t exec_load_overlay = 0x03;
constexpr uint16_t param_off_env = 0x00;
constexpr uint16_t param_off_tail = 0x02;
constexpr uint16_t param_off_fcb1 = 0x06;
constexpr uint16_t param_off_fcb2 = 0x0A;
constexpr uint16_t param_off_start_sp = 0x0E;   // 4B01h's answer: SS:SP, then CS:IP
constexpr uint16_t param_off_start_ip = 0x12;
constexpr uint16_t param_bytes_load_only = 0x16;
constexpr uint16_t overlay_off_segment = 0x00;  // 4B03h's block: load segment, relocation factor
constexpr uint16_t overlay_off_factor = 0x02;
constexpr uint16_t resident_min_paragraphs = 6;   // 31h keeps at least this much

// ---- a suspended program's routines ------------------------------------------
//
// All programs share one set of module state (DGROUP), which a load swaps:
// while a child runs, the parent's bytes are put aside. The parent's
// interrupt routines still run then (its vertical-sync tick, its
// critical-error handler), and on the real machine each would load its own
// data segment. So while a child runs, every routine in the parent's code
// segment is reached through a trampoline at the same far address that puts
// the parent's module state in place for the routine's duration.

// Slot I's trampoline. A plain function pointer carries no context: it
// finds its loader through the current machine.
template <int I>
void trampoline(cpu::regs &r) {
    Dos::of(Machine::current())->loader().run_suspended(I, r);
}

template <int... I>
constexpr std::array<cpu::int_handler, sizeof...(I)> make_trampolines(std::integer_sequence<int, I...>) {
    return {&trampoline<I>...};
}
constexpr auto trampoline_fns = make_trampolines(std::make_integer_sequence<int, Loader::trampoline_slots>{});

constexpr uint16_t code_first_off = 0x0010;   // where the machine places a segment's first routine
constexpr uint16_t code_stride = 0x0010;

}  // namespace

// Puts trampolines in place of a program's routines while it is suspended,
// and the routines back when it runs again.
class Loader::Suspended {
public:
    Suspended(Loader &loader, uint16_t code_seg, std::vector<uint8_t> *state)
        : loader_(loader), machine_(loader.machine_), seg_(code_seg) {
        if (seg_ == 0) return;
        for (uint16_t off = code_first_off; off != 0; off = uint16_t(off + code_stride)) {
            cpu::far_ptr at = cpu::make_far(seg_, off);
            cpu::int_handler fn = machine_.code_at(at);
            if (fn == nullptr) break;
            routines_.push_back({fn, machine_.code_name(at)});
        }
        std::vector<int> free;
        for (int i = 0; i < Loader::trampoline_slots && free.size() < routines_.size(); ++i)
            if (loader_.trampolines_[std::size_t(i)].fn == nullptr) free.push_back(i);
        if (routines_.empty() || free.size() < routines_.size()) {
            routines_.clear();  // no room: the routines stay as they are
            return;
        }
        machine_.drop_code_segment(seg_);
        for (std::size_t k = 0; k < routines_.size(); ++k) {
            slots_.push_back(free[k]);
            loader_.trampolines_[std::size_t(free[k])] = {routines_[k].fn, state};
            machine_.place_code(seg_, trampoline_fns[std::size_t(free[k])], routines_[k].name);
        }
    }
    ~Suspended() {
        if (routines_.empty()) return;
        machine_.drop_code_segment(seg_);
        for (const auto &r : routines_) machine_.place_code(seg_, r.fn, r.name);
        for (int s : slots_) loader_.trampolines_[std::size_t(s)] = {};
    }
    Suspended(const Suspended &) = delete;
    Suspended &operator=(const Suspended &) = delete;

private:
    struct Routine {
        cpu::int_handler fn;
        std::string name;
    };
    Loader &loader_;
    Machine &machine_;
    uint16_t seg_;
    std::vector<Routine> routines_;
    std::vector<int> slots_;
};

void Loader::run_suspended(int slot, cpu::regs &r) {
    Trampoline t = trampolines_[std::size_t(slot)];
    auto live = dgroup::bytes();
    if (t.state == nullptr || t.state == state_in_place_ || t.state->size() != live.size()) {
        t.fn(r);
        return;
    }
    // The two states change places for the routine's duration, and back:
    // the bytes put aside wait in the suspended program's buffer meanwhile.
    struct Swap {
        std::span<uint8_t> live;
        std::vector<uint8_t> *theirs;
        std::vector<uint8_t> *before;
        std::vector<uint8_t> *&in_place;
        Swap(std::span<uint8_t> l, std::vector<uint8_t> *t, std::vector<uint8_t> *&p)
            : live(l), theirs(t), before(p), in_place(p) {
            exchange();
            in_place = theirs;
        }
        ~Swap() {
            exchange();
            in_place = before;
        }
        void exchange() {
            uint8_t held[512];
            for (std::size_t at = 0; at < live.size(); at += sizeof held) {
                std::size_t n = std::min(sizeof held, live.size() - at);
                std::memcpy(held, live.data() + at, n);
                std::memcpy(live.data() + at, theirs->data() + at, n);
                std::memcpy(theirs->data() + at, held, n);
            }
        }
    } swap(live, t.state, state_in_place_);
    t.fn(r);
}

std::vector<std::string> argv_of(const std::string &full_path, const std::string &tail) {
    std::vector<std::string> argv{full_path};
    std::string word;
    for (char c : tail) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) argv.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) argv.push_back(word);
    return argv;
}

std::string environment_block(const std::vector<std::string> &strings,
                              const std::optional<std::string> &program_path) {
    std::string env;
    for (const auto &s : strings) env += s + '\0';
    if (strings.empty()) env += '\0';
    env += '\0';
    if (!program_path) return env;
    env += '\x01';
    env += '\0';
    env += *program_path + '\0';
    return env;
}

std::vector<std::string> environment_strings(const unsigned char *bytes, std::size_t max) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < max && bytes[i] != 0) {
        std::string s;
        while (i < max && bytes[i] != 0) s += char(bytes[i++]);
        out.push_back(s);
        ++i;
    }
    return out;
}

Loader::Loader(Dos &dos) : dos_(dos), machine_(dos.machine()) {}

void Loader::reset(uint16_t shell_psp) {
    current_psp_ = shell_psp;
    dta_ = cpu::make_far(shell_psp, psp_off_tail);
    last_exit_ = {};
    pending_termination_ = Termination::normal;
    load_depth_ = 0;
}

void Loader::terminate(uint8_t status, Termination how) {
    pending_termination_ = how;
    throw ProgramExit{status};
}

void Loader::keep_resident(uint8_t status, uint16_t paragraphs) {
    resident_paragraphs_ = std::max(paragraphs, resident_min_paragraphs);
    terminate(status, Termination::resident);
}

const Program *Loader::builtin(const std::string &key) const {
    if (std::find(programs_from_files_.begin(), programs_from_files_.end(), key) != programs_from_files_.end())
        return nullptr;
    return find_program(key);
}

uint16_t Loader::exec(cpu::regs &r) {
    if (r.al() == exec_load_only || r.al() == exec_load_overlay) return load_without_running(r);
    if (r.al() != exec_load_and_run) return error_invalid_function;
    auto p = dos_.files().resolve(r.ds, r.dx);
    if (p.error) return p.error;
    if (p.path.device != Device::none || p.path.is_root() || has_wildcards(p.path.parts.back().key))
        return error_file_not_found;
    // COMSPEC's COMMAND.COM is DOS's own interpreter, resident: no file has
    // to stand there, and the disk is not looked at (a kindness over a real
    // DOS, which loads it from that file). A COMSPEC of another name is an
    // ordinary program.
    const Program *program = nullptr;
    auto shell = parse_path(dos_.comspec(), dos_.drives());
    if (shell.error == 0 && !shell.path.is_root() && shell.path.parts.back().key == command_com &&
        shell.path.text() == p.path.text())
        program = find_program(command_com);
    if (!program) {
        int drive = p.path.drive;
        if (uint16_t e = dos_.files().lookup_media(drive, false, error_file_not_found)) return e;
        auto attr = dos_.drives()[drive].volume->attributes(p.path.parts);
        if (!attr.ok()) return attr.error;
        if (attr.value & attr_directory) return error_file_not_found;
        program = builtin(p.path.parts.back().key);
    }

    uint32_t params = machine_.linear(r.es, r.bx, 14);
    uint16_t env = machine_.read16(params + param_off_env);
    std::string tail = exec_tail(params);
    // limit: each program runs inside its parent's exec on the host's
    // stack, so programs nest at most max_program_nesting deep; a deeper
    // exec fails as a real DOS's does when memory runs out (error 8).
    if (load_depth_ >= max_program_nesting) return error_not_enough_memory;
    auto fcbs = exec_fcbs(params);
    exec_fcbs_ = fcbs;
    const cpu::far_ptr terminate_address = machine_.vector(vector_terminate_addr);
    point_terminate_address_at_caller();
    auto res = program ? load_and_run(*program, p.path.text(), tail, env)
                       : load_and_run_file(p.path, tail, env);
    if (res.error) machine_.set_vector(vector_terminate_addr, terminate_address);   // nothing ran
    exec_fcbs_.reset();   // not taken when the load failed early
    return res.error;
}

void Loader::point_terminate_address_at_caller() {
    // DOS sets INT 22h to where its caller goes on, and the child's PSP
    // keeps it at 0Ah: a program's end returns there. A built-in program
    // returns through the host's own stack, and INT 22h stays DOS's.
    if (machine_.program_code_segment() != 0 || machine_.guest() == nullptr) return;
    if (auto caller = machine_.guest()->caller_return()) machine_.set_vector(vector_terminate_addr, *caller);
}

std::string Loader::exec_tail(uint32_t params) const {
    uint16_t tail_off = machine_.read16(params + param_off_tail);
    uint16_t tail_seg = machine_.read16(params + param_off_tail + 2);
    uint32_t tail_at = machine_.linear(tail_seg, tail_off, psp_bytes - psp_off_tail);
    // limit: a length byte above 126 is taken as 126, the room the PSP has.
    std::size_t len = std::min<std::size_t>(machine_.read8(tail_at), tail_max_bytes);
    std::string tail;
    for (std::size_t i = 0; i < len; ++i) {
        uint8_t b = machine_.read8(tail_at + 1 + uint32_t(i));
        if (b == '\r') break;
        tail += char(b);
    }
    return tail;
}

std::array<FcbImage, 2> Loader::exec_fcbs(uint32_t params) const {
    // The parameter block's two FCBs become the child's.
    std::array<FcbImage, 2> fcbs{};
    for (std::size_t k = 0; k < fcbs.size(); ++k) {
        uint32_t at = params + (k == 0 ? param_off_fcb1 : param_off_fcb2);
        cpu::far_ptr from = cpu::make_far(machine_.read16(at + 2), machine_.read16(at));
        uint32_t src = machine_.linear(from.seg, from.off, fcb_parsed_bytes);
        for (std::size_t i = 0; i < fcb_parsed_bytes; ++i) fcbs[k][i] = machine_.read8(src + uint32_t(i));
    }
    return fcbs;
}

void Loader::build_psp(uint16_t psp, uint16_t parent, uint16_t env, const std::string &tail) {
    uint32_t a = uint32_t(psp) << 4;
    for (uint32_t i = 0; i < psp_bytes; ++i) machine_.write8(a + i, 0);
    machine_.write8(a + psp_off_int20, 0xCD);
    machine_.write8(a + psp_off_int20 + 1, vector_terminate_call);
    uint16_t size = machine_.read16((uint32_t(psp - 1) << 4) + mcb_off_size);
    machine_.write16(a + psp_off_top_seg, uint16_t(psp + size));
    auto put_vector = [&](uint16_t off, uint8_t n) {
        cpu::far_ptr v = machine_.vector(n);
        machine_.write16(a + off, v.off);
        machine_.write16(a + off + 2, v.seg);
    };
    put_vector(psp_off_int22, vector_terminate_addr);
    put_vector(psp_off_int23, dos::vector_break);
    put_vector(psp_off_int24, dos::vector_critical);
    machine_.write16(a + psp_off_parent, parent);
    // The job file table: the parent's handles are inherited.
    uint32_t mine = a + psp_off_handles;
    // The parent's first 20, wherever its table lies (67h may have moved it).
    auto theirs = dos_.files().handle_table(parent);
    for (uint16_t h = 0; h < psp_handles; ++h) {
        uint8_t i = psp == parent || h >= theirs.count ? handle_unused : machine_.read8(theirs.at + h);
        if (i != handle_unused && !dos_.files().inherit(i)) i = handle_unused;
        machine_.write8(mine + h, i);
    }
    machine_.write16(a + psp_off_env, env);
    machine_.write16(a + psp_off_handle_count, psp_handles);
    machine_.write16(a + psp_off_handle_ptr, psp_off_handles);
    machine_.write16(a + psp_off_handle_ptr + 2, psp);
    machine_.write16(a + psp_off_prev_psp, 0xFFFF);
    machine_.write16(a + psp_off_prev_psp + 2, 0xFFFF);
    if (psp != parent) {
        machine_.write16(a + psp_off_transfer_seg, uint16_t(psp + program_transfer_seg_offset));
        machine_.write16(a + psp_off_transfer_paras, program_transfer_paragraphs);
    }
    machine_.write8(a + psp_off_dos_call, 0xCD);
    machine_.write8(a + psp_off_dos_call + 1, dos::vector_dos);
    machine_.write8(a + psp_off_dos_call + 2, 0xCB);
    for (uint16_t fcb : {psp_off_fcb1, psp_off_fcb2})
        for (uint32_t i = 1; i <= fcb_name_bytes; ++i) machine_.write8(a + fcb + i, ' ');
    std::size_t len = std::min<std::size_t>(tail.size(), tail_max_bytes);
    machine_.write8(a + psp_off_tail, uint8_t(len));
    for (std::size_t i = 0; i < len; ++i) machine_.write8(a + psp_off_tail + 1 + uint32_t(i), uint8_t(tail[i]));
    machine_.write8(a + psp_off_tail + 1 + uint32_t(len), '\r');
}

Result<uint16_t> Loader::build_environment(uint16_t source_env, const std::string &program_path, uint16_t owner) {
    std::vector<std::string> strings;
    if (source_env != 0) {
        uint32_t at = uint32_t(source_env) << 4;
        std::size_t max = std::min<std::size_t>(environment_max_bytes, memory_bytes - at);
        strings = environment_strings(machine_.memory() + at, max);
    }
    std::string block = environment_block(strings, program_path);
    if (block.size() > environment_max_bytes) return Result<uint16_t>::failed(error_bad_environment);
    return place_environment(block, owner, 0);
}

Result<uint16_t> Loader::place_environment(const std::string &block, uint16_t owner, uint16_t min_paragraphs) {
    uint16_t paragraphs = std::max(min_paragraphs, uint16_t((block.size() + 15) / 16));
    auto res = dos_.arena().allocate(paragraphs, owner);
    if (res.error) return Result<uint16_t>::failed(error_not_enough_memory);
    uint32_t at = uint32_t(res.value) << 4;
    std::fill_n(machine_.memory() + at, uint32_t(paragraphs) * 16, uint8_t(0));
    std::copy(block.begin(), block.end(), machine_.memory() + at);
    return success(res.value);
}

void Loader::check_exit(uint16_t psp, uint16_t env, uint16_t code_seg, const std::string &name) {
    // The program's block and what it kept are found through the chain:
    // one it wrote over tells nothing true of them.
    if (std::string why = dos_.arena().damage(); !why.empty())
        machine_.stop(StopKind::rule, name + " ended with DOS's memory chain broken: " + why +
                                          " (a real DOS stops with \"Memory allocation error\")");
    uint32_t block_end = (uint32_t(psp) + machine_.read16((uint32_t(psp - 1) << 4) + mcb_off_size)) << 4;
    for (int n = 0; n < 256; ++n) {
        cpu::far_ptr v = machine_.vector(uint8_t(n));
        // A host program's routines lie in its code segment; a guest's
        // anywhere in its block.
        bool theirs = code_seg != 0 ? v.seg == code_seg : v.linear() >= (uint32_t(psp) << 4) && v.linear() < block_end;
        if (theirs) {
            char num[4];
            std::snprintf(num, sizeof num, "%02X", n);
            machine_.stop(StopKind::rule, name + " ended with INT " + num + "h still pointing into its code (" +
                                              hex4(v.seg) + ":" + hex4(v.off) + ")");
        }
    }
    // The handle table 67h moved out of the PSP is DOS's block for it.
    uint16_t handles_seg = machine_.read16((uint32_t(psp) << 4) + psp_off_handle_ptr + 2);
    auto kept = dos_.arena().owned_by(psp, {psp, env, handles_seg});
    if (!kept.empty()) {
        std::string list;
        for (const auto &b : kept) {
            if (!list.empty()) list += ", ";
            list += std::to_string(b.size) + " paragraphs at " + hex4(b.seg());
        }
        machine_.stop(StopKind::rule, name + " ended without freeing DOS memory it allocated: " + list);
    }
}

// The parent's context, given back however the child ends.
struct Loader::ParentContext {
    Loader &loader;
    uint16_t psp;
    uint16_t code_seg;
    cpu::far_ptr dta;
    std::vector<uint8_t> module_state;
    explicit ParentContext(Loader &l)
        : loader(l), psp(l.current_psp_), code_seg(l.machine_.program_code_segment()), dta(l.dta_) {
        auto now = dgroup::bytes();
        module_state.assign(now.begin(), now.end());
        ++loader.load_depth_;
    }
    ~ParentContext() {
        loader.current_psp_ = psp;
        loader.machine_.set_program_code_segment(code_seg);
        loader.dta_ = dta;
        auto b = dgroup::bytes();
        if (module_state.size() == b.size()) std::copy(module_state.begin(), module_state.end(), b.begin());
        --loader.load_depth_;
    }
    ParentContext(const ParentContext &) = delete;
    ParentContext &operator=(const ParentContext &) = delete;
};

Result<Loader::ProgramBlock> Loader::allocate_program(const std::string &full_path, const std::string &tail,
                                                      uint16_t env_source, uint32_t min_paragraphs,
                                                      uint32_t max_paragraphs) {
    uint16_t parent = current_psp_;
    // The parent is the current PSP, a guest's value: reached as the
    // machine's memory is.
    if (env_source == 0) env_source = machine_.read16(machine_.linear(parent, psp_off_env, 2));
    auto env = build_environment(env_source, full_path, mcb_owner_dos);
    if (!env.ok()) return Result<ProgramBlock>::failed(env.error);
    uint32_t largest = dos_.arena().largest_free();
    if (largest < min_paragraphs) {
        dos_.arena().free(env.value);
        return Result<ProgramBlock>::failed(error_not_enough_memory);
    }
    auto block = dos_.arena().allocate(uint16_t(std::min(largest, max_paragraphs)), mcb_owner_dos);
    if (block.error) {
        dos_.arena().free(env.value);
        return Result<ProgramBlock>::failed(error_not_enough_memory);
    }
    ProgramBlock p{block.value, env.value};
    machine_.write16((uint32_t(p.psp - 1) << 4) + mcb_off_owner, p.psp);
    machine_.write16((uint32_t(p.env - 1) << 4) + mcb_off_owner, p.psp);
    build_psp(p.psp, parent, p.env, tail);
    place_fcbs(p.psp, tail);
    current_psp_ = p.psp;
    dta_ = cpu::make_far(p.psp, psp_off_tail);
    return success(p);
}

void Loader::place_fcbs(uint16_t psp, const std::string &tail) {
    std::array<FcbImage, 2> fcbs{};
    if (exec_fcbs_) {
        fcbs = *exec_fcbs_;
        exec_fcbs_.reset();
    } else {
        // Loaded with no parent's parameter block (a run from the session):
        // the first two words of the tail, as COMMAND.COM parses them.
        std::string_view rest(tail);
        for (FcbImage &f : fcbs) {
            auto parsed = parse_fcb_name(rest, parse_skip_separator, f,
                                         [&](int d) { return dos_.drives().valid(d - 1); });
            rest.remove_prefix(parsed.consumed);
        }
    }
    uint32_t a = uint32_t(psp) << 4;
    // 16 bytes each: the first at 5Ch, then the second at 6Ch.
    for (std::size_t i = 0; i < fcb_parsed_bytes; ++i) machine_.write8(a + psp_off_fcb1 + uint32_t(i), fcbs[0][i]);
    for (std::size_t i = 0; i < fcb_parsed_bytes; ++i) machine_.write8(a + psp_off_fcb2 + uint32_t(i), fcbs[1][i]);
}

ExitInfo Loader::end_program(uint16_t psp, [[maybe_unused]] uint16_t env, const std::string &name,
                                uint16_t code_seg) {
    // The end of the program, as DOS does it: files closed, the vectors
    // 22h-24h back from the PSP, the rules checked, its memory freed. A
    // program that stays resident keeps its files, its vectors and its
    // memory, its own block cut to what it asked for.
    bool resident = last_exit_.how == Termination::resident;
    if (resident && code_seg != 0)
        machine_.stop(StopKind::rule, name + " asked to stay resident (31h), which a built-in program cannot: its "
                                             "routines run only while it runs");
    if (!resident) dos_.files().close_all(psp);
    uint32_t a = uint32_t(psp) << 4;
    auto get_vector = [&](uint16_t off, uint8_t n) {
        machine_.set_vector(n, cpu::make_far(machine_.read16(a + off + 2), machine_.read16(a + off)));
    };
    get_vector(psp_off_int22, vector_terminate_addr);
    get_vector(psp_off_int23, dos::vector_break);
    get_vector(psp_off_int24, dos::vector_critical);
    // The environment is the one the PSP names now: a program may move its
    // own (COMMAND.COM does when SET needs room), so `env`, the block it
    // was loaded with, may be gone.
    if (resident) {
        if (std::string why = dos_.arena().damage(); !why.empty())
            machine_.stop(StopKind::rule, name + " stayed resident with DOS's memory chain broken: " + why);
        // More than the block has stays as much as it has.
        [[maybe_unused]] auto cut = dos_.arena().resize(psp, resident_paragraphs_);
        return last_exit_;
    }
    check_exit(psp, machine_.read16(a + psp_off_env), code_seg, name);
    dos_.arena().free_all(psp);
    if (code_seg != 0) machine_.drop_code_segment(code_seg);
    ExitInfo exit = last_exit_;
    return exit;
}

LoadResult Loader::load_and_run(const Program &program, const std::string &full_path, const std::string &tail,
                                  uint16_t env_source) {
    ParentContext saved(*this);
    Suspended parent_routines(*this, saved.code_seg, &saved.module_state);
    auto block = allocate_program(full_path, tail, env_source, program_block_paragraphs, program_block_paragraphs);
    if (!block.ok()) return {block.error, {}};
    auto [psp, env] = block.value;
    uint16_t code_seg = uint16_t(psp + program_code_seg_offset);
    machine_.set_program_code_segment(code_seg);
    const auto &image = dgroup_image();
    auto now = dgroup::bytes();
    if (image.size() == now.size()) std::copy(image.begin(), image.end(), now.begin());

    std::vector<std::string> args = argv_of(full_path, tail);
    std::vector<std::vector<char>> storage;
    std::vector<char *> argv;
    for (const auto &s : args) storage.emplace_back(s.begin(), s.end()), storage.back().push_back('\0');
    for (auto &s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);

    try {
        int rc = program.main(int(args.size()), argv.data());
        last_exit_ = {uint8_t(rc), Termination::normal};
    } catch (const ProgramExit &e) {
        last_exit_ = {e.status, pending_termination_};
    }
    pending_termination_ = Termination::normal;
    return {0, end_program(psp, env, program.name, code_seg)};
}

Result<Image> Loader::read_image(const DosPath &path) {
    std::vector<uint8_t> bytes;
    {
        const Drive &d = dos_.drives()[path.drive];
        if (!d.ready()) return Result<Image>::failed(error_file_not_found);
        auto opened = d.volume->open(path.parts, 0);
        if (!opened.ok()) return Result<Image>::failed(opened.error);
        VolumeFile &file = *opened.value.file;
        bytes.resize(file.size());
        auto n = file.read(0, bytes.data(), bytes.size());
        file.close();
        // A device error here is the program file that cannot be read.
        if (is_device_error(n.error)) return Result<Image>::failed(error_read_fault);
        if (!n.ok()) return Result<Image>::failed(n.error);
        bytes.resize(n.value);
    }
    return parse_image(bytes);
}

LoadResult Loader::load_and_run_file(const DosPath &path, const std::string &tail, uint16_t env_source) {
    const std::string full_path = path.text();
    auto parsed = read_image(path);
    if (!parsed.ok()) return {parsed.error, {}};
    const Image &img = parsed.value;
    if (machine_.board() == nullptr) return {error_bad_format, {}};

    ParentContext saved(*this);
    Suspended parent_routines(*this, saved.code_seg, &saved.module_state);
    auto block = allocate_program(full_path, tail, env_source, image_min_paragraphs(img), image_max_paragraphs(img));
    if (!block.ok()) return {block.error, {}};
    auto [psp, env] = block.value;
    // Guest code has no host routines of its own.
    machine_.set_program_code_segment(0);
    GuestStart start = place_image(img, psp);
    std::string name = full_path.substr(full_path.find_last_of('\\') + 1);
    try {
        machine_.board()->cpu().run(start);
    } catch (const ProgramExit &e) {
        last_exit_ = {e.status, pending_termination_};
    }
    pending_termination_ = Termination::normal;
    return {0, end_program(psp, env, name, 0)};
}

GuestStart Loader::place_image(const Image &img, uint16_t psp) {
    GuestStart start;
    uint32_t block_paragraphs = machine_.read16((uint32_t(psp - 1) << 4) + mcb_off_size);
    // AL and AH: whether the PSP's two FCBs name valid drives (FFh: not).
    uint32_t a = uint32_t(psp) << 4;
    auto drive_flag = [&](uint16_t fcb) -> uint8_t {
        uint8_t d = machine_.read8(a + fcb);
        return d == 0 || dos_.drives().valid(d - 1) ? 0x00 : 0xFF;
    };
    start.regs.ax = uint16_t((drive_flag(psp_off_fcb2) << 8) | drive_flag(psp_off_fcb1));
    start.regs.ds = start.regs.es = psp;
    start.regs.flags = cpu::flag_interrupt;
    if (!img.exe) {
        uint32_t at = (uint32_t(psp) << 4) + com_load_offset;
        std::copy(img.module.begin(), img.module.end(), machine_.memory() + at);
        start.cs = start.ss = psp;
        start.ip = com_load_offset;
        // The stack is the segment's top, or the block's when it is smaller;
        // a zero word on it returns to the PSP's INT 20h.
        uint32_t top = std::min<uint32_t>(0x10000, block_paragraphs * 16);
        start.sp = uint16_t(top - 2);
        machine_.write16((uint32_t(psp) << 4) + start.sp, 0);
        machine_.host_wrote(at, img.module.size());
        return start;
    }
    // The module follows the PSP, or ends where the block does when loaded high.
    uint32_t module_paragraphs = (uint32_t(img.module.size()) + 15) / 16;
    uint16_t base = loads_high(img) ? uint16_t(psp + block_paragraphs - module_paragraphs) : uint16_t(psp + psp_paragraphs);
    uint32_t at = uint32_t(base) << 4;
    std::copy(img.module.begin(), img.module.end(), machine_.memory() + at);
    for (const auto &r : img.relocations) {
        uint32_t w = at + uint32_t(r.seg) * 16 + r.off;
        machine_.write16(w, uint16_t(machine_.read16(w) + base));
    }
    machine_.host_wrote(at, img.module.size());
    start.cs = uint16_t(img.cs + base);
    start.ip = img.ip;
    start.ss = uint16_t(img.ss + base);
    start.sp = img.sp;
    return start;
}

uint16_t Loader::load_without_running(cpu::regs &r) {
    // The file as it stands on the disk, whatever program of that name is
    // built in: what is loaded is its bytes.
    auto p = dos_.files().resolve(r.ds, r.dx);
    if (p.error) return p.error;
    if (p.path.device != Device::none || p.path.is_root() || has_wildcards(p.path.parts.back().key))
        return error_file_not_found;
    if (uint16_t e = dos_.files().lookup_media(p.path.drive, false, error_file_not_found)) return e;
    auto parsed = read_image(p.path);
    if (!parsed.ok()) return parsed.error;
    const Image &img = parsed.value;

    if (r.al() == exec_load_overlay) {
        // At the block's segment, the caller's memory: no PSP, no
        // environment, no allocation; an .EXE's relocations get the factor.
        uint32_t block = machine_.linear(r.es, r.bx, 4);
        uint16_t seg = machine_.read16(block + overlay_off_segment);
        uint16_t factor = machine_.read16(block + overlay_off_factor);
        uint32_t at = machine_.linear(seg, 0, img.module.size());
        std::copy(img.module.begin(), img.module.end(), machine_.memory() + at);
        for (const auto &rel : img.relocations) {
            uint32_t w = at + uint32_t(rel.seg) * 16 + rel.off;
            machine_.write16(w, uint16_t(machine_.read16(w) + factor));
        }
        machine_.host_wrote(at, img.module.size());
        return 0;
    }

    // Built as 4B00h builds it, the current program its parent; it becomes
    // the current program, and its start goes into the parameter block:
    // SS:SP (its AX, the FCB drive flags, pushed there) and CS:IP.
    uint32_t params = machine_.linear(r.es, r.bx, param_bytes_load_only);
    uint16_t env = machine_.read16(params + param_off_env);
    std::string tail = exec_tail(params);
    exec_fcbs_ = exec_fcbs(params);
    point_terminate_address_at_caller();
    auto block = allocate_program(p.path.text(), tail, env, image_min_paragraphs(img), image_max_paragraphs(img));
    exec_fcbs_.reset();
    if (!block.ok()) return block.error;
    GuestStart start = place_image(img, block.value.psp);
    start.sp = uint16_t(start.sp - 2);
    machine_.write16(machine_.linear(start.ss, start.sp, 2), start.regs.ax);
    machine_.write16(params + param_off_start_sp, start.sp);
    machine_.write16(params + param_off_start_sp + 2, start.ss);
    machine_.write16(params + param_off_start_ip, start.ip);
    machine_.write16(params + param_off_start_ip + 2, start.cs);
    return 0;
}

uint16_t Loader::set_handle_count(cpu::regs &r) {
    const uint16_t psp = current_psp_;
    const uint16_t wanted = r.bx;
    auto table = dos_.files().handle_table(psp);
    uint32_t a = machine_.linear(psp, 0, psp_bytes);
    const uint32_t own = a + psp_off_handles;
    // Handles open at or past the new size would be lost.
    for (uint16_t h = wanted; h < table.count; ++h)
        if (machine_.read8(table.at + h) != handle_unused) return error_too_many_files;
    uint16_t old_seg = machine_.read16(a + psp_off_handle_ptr + 2);
    bool moved = table.at != own;
    auto copy = [&](uint32_t to, uint16_t count) {
        for (uint16_t h = 0; h < count; ++h)
            machine_.write8(to + h, h < table.count ? machine_.read8(table.at + h) : handle_unused);
    };
    if (wanted <= psp_handles) {
        // Never moved: nothing to do; else the table comes back into the PSP.
        if (!moved) return 0;
        copy(own, psp_handles);
        machine_.write16(a + psp_off_handle_count, psp_handles);
        machine_.write16(a + psp_off_handle_ptr, psp_off_handles);
        machine_.write16(a + psp_off_handle_ptr + 2, psp);
        dos_.arena().free(old_seg);
        return 0;
    }
    // A new block of the program's each time, the old one given back.
    auto block = dos_.arena().allocate(uint16_t((uint32_t(wanted) + 15) / 16), psp);
    if (block.error) return error_not_enough_memory;
    copy(uint32_t(block.value) << 4, wanted);
    machine_.write16(a + psp_off_handle_count, wanted);
    machine_.write16(a + psp_off_handle_ptr, 0);
    machine_.write16(a + psp_off_handle_ptr + 2, block.value);
    if (moved) dos_.arena().free(old_seg);
    return 0;
}

}  // namespace vm::dosvm
