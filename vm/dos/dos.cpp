#include "vm/dos/dos.h"

#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/dos.h"
#include "vm/dos/command/command.h"
#include "vm/dos/interface.h"

namespace vm::dosvm {

namespace {

// Each machine has at most one DOS; the entries below find it from the
// machine the platform functions reach.
std::vector<std::pair<const Machine *, Dos *>> &dos_of_machine() {
    static std::vector<std::pair<const Machine *, Dos *>> table;
    return table;
}

Dos &current_dos() {
    Dos *d = Dos::of(Machine::current());
    if (d == nullptr) throw std::logic_error("an INT 21h with no DOS on the machine");
    return *d;
}

void int21_entry(cpu::regs &r) { current_dos().int21(r); }

// INT 20h ends the program with status 0.
void int20_entry(cpu::regs &) { current_dos().terminate(0, Termination::normal); }

// INT 22h is where a program's end returns to; nothing calls it as an interrupt.
void int22_entry(cpu::regs &) {}

// DOS's own INT 23h: Ctrl-C ends the program.
void int23_entry(cpu::regs &) { current_dos().terminate(0, Termination::control_c); }

void int24_entry(cpu::regs &r) { current_dos().default_critical(r); }

}  // namespace

Dos::Dos(Machine &machine) : machine_(machine), drives_(machine), arena_(machine) {
    // The command interpreter comes with DOS.
    add_program(command_com, command_main, "the command interpreter: COMMAND [/C line]");
    auto &t = dos_of_machine();
    t.erase(std::remove_if(t.begin(), t.end(), [&](auto &p) { return p.first == &machine; }), t.end());
    t.emplace_back(&machine, this);
}

Dos::~Dos() {
    auto &t = dos_of_machine();
    t.erase(std::remove_if(t.begin(), t.end(), [&](auto &p) { return p.second == this; }), t.end());
}

Dos *Dos::of(const Machine *machine) {
    for (auto &p : dos_of_machine())
        if (p.first == machine) return p.second;
    return nullptr;
}

void Dos::boot(const BootConfig &config) {
    version_ = config.version;
    machine_.set_vector(vector_terminate_call, machine_.place_code(seg_dos_code, int20_entry, "DOS INT 20h"));
    machine_.set_vector(dos::vector_dos, machine_.place_code(seg_dos_code, int21_entry, "DOS INT 21h"));
    machine_.set_vector(vector_terminate_addr, machine_.place_code(seg_dos_code, int22_entry, "DOS INT 22h"));
    machine_.set_vector(dos::vector_break, machine_.place_code(seg_dos_code, int23_entry, "DOS INT 23h"));
    machine_.set_vector(dos::vector_critical, machine_.place_code(seg_dos_code, int24_entry, "DOS INT 24h"));

    // The list of lists and the disk driver's header.
    uint32_t lol = machine_.linear(seg_dos_data, off_list_of_lists);
    machine_.write16(lol - lol_before_first_mcb, seg_first_mcb);
    machine_.write8(lol + lol_off_block_devices, uint8_t(drive_count));
    machine_.write8(lol + lol_off_lastdrive, uint8_t(drive_count));
    uint32_t dev = machine_.linear(seg_dos_data, off_disk_device);
    machine_.write16(dev + dev_off_next, 0xFFFF);
    machine_.write16(dev + dev_off_next + 2, 0xFFFF);
    machine_.write16(dev + dev_off_attribute, dev_attribute_block);
    machine_.write8(dev + dev_off_units, uint8_t(drive_count));

    // The file table: CON for the standard handles, AUX and PRN.
    for (auto &f : sft_) f = OpenFile{};
    auto device = [&](int i, Device d, const char *key, uint16_t info, int refs) {
        sft_[std::size_t(i)] = OpenFile{};
        sft_[std::size_t(i)].device = d;
        sft_[std::size_t(i)].key = key;
        sft_[std::size_t(i)].info = info;
        sft_[std::size_t(i)].access = 2;
        sft_[std::size_t(i)].refs = refs;
    };
    device(0, Device::con, "CON", devinfo_device | devinfo_eof_open | devinfo_stdin | devinfo_stdout, 3);
    device(1, Device::aux, "AUX", devinfo_device | devinfo_eof_open, 1);
    device(2, Device::prn, "PRN", devinfo_device | devinfo_eof_open, 1);

    // The arena with the resident shell: its PSP block, then its environment.
    arena_.init(seg_first_mcb);
    shell_psp_ = arena_.allocate(shell_block_paragraphs, mcb_owner_dos).value;
    machine_.write16((uint32_t(shell_psp_ - 1) << 4) + mcb_off_owner, shell_psp_);
    std::string env;
    comspec_default_ = config.comspec.empty();
    comspec_ = comspec_default_ ? default_comspec() : config.comspec;
    env += "COMSPEC=" + comspec_ + '\0';
    env += "PATH=" + config.path + '\0';
    for (const auto &[name, value] : config.env) env += name + "=" + value + '\0';
    env += '\0';
    uint16_t env_paras = std::max<uint16_t>(env_min_paragraphs, uint16_t((env.size() + 15) / 16));
    shell_env_ = arena_.allocate(env_paras, shell_psp_).value;
    uint32_t e = uint32_t(shell_env_) << 4;
    for (uint32_t i = 0; i < uint32_t(env_paras) * 16; ++i) machine_.write8(e + i, 0);
    std::copy(env.begin(), env.end(), machine_.memory() + e);

    build_psp(shell_psp_, shell_psp_, shell_env_, "");
    uint32_t psp = uint32_t(shell_psp_) << 4;
    const uint8_t handles[] = {0, 0, 0, 1, 2};
    for (uint16_t h = 0; h < psp_handles; ++h)
        machine_.write8(psp + psp_off_handles + h, h < sizeof handles ? handles[h] : handle_unused);
    current_psp_ = shell_psp_;
    dta_ = cpu::make_far(shell_psp_, psp_off_tail);
    last_exit_ = {};
    last_error_ = 0;
    in_critical_ = false;
    load_depth_ = 0;
    pending_input_.clear();
    idle_peeks_ = 0;
    searches_.clear();
    drives_.publish();
}

std::string Dos::default_comspec() const {
    for (int d = 0; d < drive_count; ++d)
        if (drives_[d].kind == DriveKind::hard_disk) return std::string(1, char('A' + d)) + ":\\COMMAND.COM";
    return "A:\\COMMAND.COM";
}

void Dos::settle_comspec() {
    if (!comspec_default_) return;
    std::string now = default_comspec();
    if (now == comspec_) return;
    // Only the drive letter differs: the string keeps its place and length.
    uint32_t e = uint32_t(shell_env_) << 4;
    static constexpr std::string_view key = "COMSPEC=";
    if (std::equal(key.begin(), key.end(), machine_.memory() + e)) machine_.write8(e + uint32_t(key.size()), uint8_t(now[0]));
    comspec_ = now;
}

std::optional<std::filesystem::path> Dos::host_path(const std::string &dos_path) {
    auto p = parse_path(dos_path, drives_);
    if (p.error != 0 || p.path.device != Device::none) return std::nullopt;
    const Drive &d = drives_[p.path.drive];
    if (!d.volume) return std::nullopt;
    return d.volume->host_path(p.path.parts);
}

uint16_t Dos::make_directory(const std::string &dos_path) {
    auto p = parse_path(dos_path, drives_);
    if (p.error != 0) return p.error == error_file_not_found ? error_path_not_found : p.error;
    if (p.path.device != Device::none || p.path.is_root()) return error_access_denied;
    const Drive &d = drives_[p.path.drive];
    if (!d.ready()) return error_path_not_found;
    if (d.write_protected) return error_access_denied;
    return d.volume->make_directory(p.path.parts);
}

uint16_t Dos::change_directory(const std::string &dos_path) {
    auto p = parse_path(dos_path, drives_);
    if (p.error != 0) return p.error == error_file_not_found ? error_path_not_found : p.error;
    if (p.path.device != Device::none) return error_path_not_found;
    if (folder_path_bytes(p.path.parts, p.path.parts.size()) > folder_path_max_bytes) return error_path_not_found;
    Media m = check_media(p.path.drive, Area::directory, false);
    if (m == Media::failed) return error_fail_on_int24;
    if (m == Media::ignored) return error_path_not_found;
    Drive &d = drives_[p.path.drive];
    if (!d.volume->is_folder(p.path.parts)) return error_path_not_found;
    d.cwd.clear();
    d.cwd_given.clear();
    for (const auto &n : p.path.parts) {
        d.cwd.push_back(n.key);
        d.cwd_given.push_back(n.given);
    }
    return 0;
}

}  // namespace vm::dosvm
