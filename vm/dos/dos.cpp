#include "vm/dos/dos.h"

#include <unistd.h>

#include <string_view>

#include "platform/dos.h"
#include "vm/dos/command/command.h"
#include "vm/dos/country.h"
#include "vm/dos/interface.h"

namespace vm::dosvm {

namespace {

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

void int24_entry(cpu::regs &r) { current_dos().critical().default_handler(r); }

}  // namespace

Dos::Dos(Machine &machine)
    : machine_(machine),
      drives_(machine),
      arena_(machine),
      files_(machine, drives_,
             FileTable::Links{
                 [this](int drive, Area area, bool write, uint8_t code) {
                     return critical_.raise(drive, area, write, code);
                 },
                 [this](uint8_t *data, std::size_t n, bool raw, cpu::regs &entry) {
                     return console_.read(data, n, raw, entry);
                 },
                 [this] { return console_.ready(fn::ioctl); },
                 [this](const uint8_t *data, std::size_t n) { console_.write(data, n); },
             }),
      fcbs_(machine, drives_, files_),
      console_(*this),
      loader_(*this),
      critical_(*this),
      drive_data_(machine, drives_, files_) {
    // The command interpreter comes with DOS.
    add_program(command_com, command_main, "the command interpreter: COMMAND [/C line]");
    machine_.set_dos(this);
}

Dos::~Dos() {
    if (machine_.dos() == this) machine_.set_dos(nullptr);
}

Dos *Dos::of(const Machine *machine) { return machine == nullptr ? nullptr : machine->dos(); }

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
    place_country_tables(machine_);
    drive_data_.reset();
    break_check_ = 0;
    switch_char_ = '/';

    // The file table: CON for the standard handles, AUX and PRN.
    files_.reset();
    fcbs_.reset();

    // The arena with the resident shell: its PSP block, then its environment.
    arena_.init(seg_first_mcb);
    shell_psp_ = arena_.allocate(shell_block_paragraphs, mcb_owner_dos).value;
    machine_.write16((uint32_t(shell_psp_ - 1) << 4) + mcb_off_owner, shell_psp_);
    // The shell's environment holds its strings only: no program path.
    comspec_default_ = config.comspec.empty();
    comspec_ = comspec_default_ ? default_comspec() : config.comspec;
    std::vector<std::string> strings{"COMSPEC=" + comspec_, "PATH=" + config.path};
    for (const auto &[name, value] : config.env) strings.push_back(name + "=" + value);
    shell_env_ = loader_.place_environment(environment_block(strings, std::nullopt), shell_psp_, env_min_paragraphs).value;

    loader_.build_psp(shell_psp_, shell_psp_, shell_env_, "");
    files_.give_standard_handles(shell_psp_);
    loader_.reset(shell_psp_);
    last_error_ = 0;
    critical_.reset();
    console_.reset();
    drives_.publish();
}

std::string Dos::default_comspec() const {
    for (int d = 0; d < drive_count; ++d)
        if (drives_[d].kind == DriveKind::hard_disk) return std::string(1, char('A' + d)) + ":\\COMMAND.COM";
    return "A:\\COMMAND.COM";
}

// Does nothing for a COMSPEC that the configuration gave, or when the first hard disk is still the
// same.
void Dos::settle_comspec() {
    if (!comspec_default_) return;
    std::string now = default_comspec();
    if (now == comspec_) return;
    // Only the drive letter differs: the string keeps its place and length.
    uint32_t e = uint32_t(shell_env_) << 4;
    static constexpr std::string_view key = "COMSPEC=";
    // The letter is the byte right after the key, at offset 8. It is changed only while the
    // environment still starts with COMSPEC=, so a block that has been rewritten is not damaged;
    // comspec_ follows in either case.
    if (std::equal(key.begin(), key.end(), machine_.memory() + e)) machine_.write8(e + uint32_t(key.size()), uint8_t(now[0]));
    comspec_ = now;
}

}  // namespace vm::dosvm
