#include "vm/frontend/session.h"

#include <cstdio>
#include <stdexcept>

#include "vm/dos/console.h"
#include "vm/dos/dos.h"
#include "vm/devices/keyboard.h"
#include "vm/frontend/keynames.h"
#include "vm/devices/pic.h"
#include "vm/devices/text_vram.h"
#include "vm/devices/vsync.h"

namespace vm {

namespace {

int drive_index(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
    int d = letter - 'A';
    if (d < 0 || d >= dosvm::drive_count) throw std::invalid_argument(std::string("no drive ") + letter + ":");
    return d;
}

// "0.5 s", "20 s": a time in seconds with the digits it needs.
std::string seconds_text(Time t) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g s", double(t) / double(ns_per_s));
    return text;
}

RunEnd end_of(StopKind k) {
    switch (k) {
    case StopKind::waiting_for_input: return RunEnd::waiting_for_input;
    case StopKind::timeout: return RunEnd::timeout;
    case StopKind::stopped: return RunEnd::stopped;
    case StopKind::rule: break;
    }
    return RunEnd::rule;
}

}  // namespace

Session::Session(const SessionConfig &config)
    : config_(config), pc_(std::make_unique<Pc98>(config.machine)),
      dos_(std::make_unique<dosvm::Dos>(pc_->machine())), console_(std::make_unique<dosvm::Console>(*pc_)) {
    pc_->machine().make_current();
    dos_->set_version(config.dos_version);
    dos_->set_programs_from_files(config.programs_from_files);
    dos_->set_console_output([this](const uint8_t *data, std::size_t n) { console_->write(data, n); });
    dos_->set_input_wanted([this] { return wants_input(); });
    pc_->keyboard().set_input_wanted([this] { return wants_input(); });
    boot();
}

Session::~Session() = default;

void Session::boot() {
    dosvm::BootConfig boot;
    boot.version = config_.dos_version;
    boot.comspec = config_.comspec;
    boot.path = config_.path;
    boot.env = config_.env;
    dos_->boot(boot);
    for (int n = 0; n < 256; ++n) vectors_at_boot_[std::size_t(n)] = pc_->machine().vector(uint8_t(n));
}

bool Session::wants_input() {
    // Keys already given to the keyboard arrive by themselves, unless the
    // program has masked their interrupt: then nothing ever comes.
    if (pc_->keyboard().queued() > 0) {
        if (pc_->pic().master().imr() & (1u << irq_keyboard))
            pc_->machine().stop(StopKind::rule, "the program waits for a key with the keyboard interrupt masked");
        return true;
    }
    return front_end_ != nullptr && front_end_->input_wanted(*this);
}

void Session::add_floppy(char drive, std::optional<std::filesystem::path> folder) {
    dos_->drives().add_floppy(drive_index(drive), std::move(folder));
}

int Session::add_hard_disk(char drive, const HardDisk &disk) {
    return dos_->drives().add_hard_disk(drive_index(drive), disk.folder, disk.total_bytes, disk.free_bytes);
}

void Session::insert(char drive, const std::filesystem::path &folder) { dos_->drives().insert(drive_index(drive), folder); }
void Session::eject(char drive) { dos_->drives().eject(drive_index(drive)); }
void Session::protect(char drive, bool on) { dos_->drives().protect(drive_index(drive), on); }

void Session::inject_fault(char drive, bool on_write, uint8_t error_code) {
    dos_->drives()[drive_index(drive)].fault = dosvm::InjectedFault{on_write, error_code};
}

void Session::set_current_drive(char drive) {
    int d = drive_index(drive);
    if (!dos_->drives().valid(d)) throw std::invalid_argument(std::string("no drive ") + drive + ":");
    dos_->drives().set_current(d);
}

uint16_t Session::set_current_directory(const std::string &dos_path) {
    pc_->machine().make_current();
    return dos_->change_directory(dos_path);
}

uint16_t Session::make_directory(const std::string &dos_path) { return dos_->make_directory(dos_path); }

std::optional<std::filesystem::path> Session::host_path(const std::string &dos_path) { return dos_->host_path(dos_path); }

void Session::type(std::string_view bytes) {
    for (const auto &a : keynames::typed_bytes(bytes)) pc_->keyboard().push(a);
}

void Session::type_keys(std::string_view notation) {
    for (const auto &a : keynames::parse(notation)) pc_->keyboard().push(a);
}

void Session::press(uint8_t scan_code) { pc_->keyboard().press(scan_code); }
void Session::release(uint8_t scan_code) { pc_->keyboard().release(scan_code); }

void Session::let_frames_pass(uint32_t frames) {
    uint64_t target = pc_->frames() + frames;
    while (pc_->frames() < target) {
        Time next = pc_->vsync().next_retrace();
        Time now = pc_->machine().now();
        pc_->machine().advance(next > now ? next - now : 1);
    }
}

std::string Session::screen_text() const {
    std::string text = pc_->text().screen_text_utf8();
    return text;
}

RunResult Session::run(const std::string &program, const std::vector<std::string> &args, FrontEnd *front_end) {
    Machine &m = pc_->machine();
    m.make_current();
    RunResult result;

    // The program's DOS path: as given, or in the current directory.
    auto parsed = dosvm::parse_path(program, dos_->drives());
    if (parsed.error != 0 || parsed.path.is_root()) throw std::invalid_argument("not a program path: " + program);
    const dosvm::Program *p = dos_->builtin(parsed.path.parts.back().key);
    // Not a built-in: a program file on the drive, run by the processor.
    if (p == nullptr) {
        const auto &drive = dos_->drives()[parsed.path.drive];
        auto attr = drive.ready() ? drive.volume->attributes(parsed.path.parts)
                                  : dosvm::Result<uint8_t>::failed(dos::error_file_not_found);
        if (!attr.ok() || (attr.value & dos::attr_directory))
            throw std::invalid_argument("no built-in program or program file named " + program);
    }

    // The command tail as COMMAND.COM passes it: a blank, then the arguments.
    std::string tail;
    for (const auto &a : args) tail += " " + a;
    if (tail.size() > dosvm::tail_max_bytes) tail.resize(dosvm::tail_max_bytes);

    front_end_ = front_end;
    struct Detach {
        Session &s;
        ~Detach() { s.front_end_ = nullptr; }
    } detach{*this};
    auto frames = pc_->vsync().on_frame([this](uint64_t) {
        if (front_end_) front_end_->frame(*this);
    });
    dos_->settle_comspec();
    try {
        if (config_.time_limit != 0) m.set_time_limit(m.now() + config_.time_limit);
        // Programs start with interrupts enabled, as the shell runs. A
        // request left pending is delivered here, and its handler can meet
        // the time limit or break a rule like any code of the run.
        m.set_interrupt_flag(true);
        auto res = p ? dos_->load_and_run(*p, parsed.path.text(), tail)
                     : dos_->load_and_run_file(parsed.path, tail);
        if (res.error != 0) {
            result.end = RunEnd::not_loaded;
            result.reason = "DOS could not load " + program + ": error " + std::to_string(res.error);
        } else {
            result.end = RunEnd::exited;
            result.status = res.exit.status;
            result.termination = uint8_t(res.exit.how);
        }
    } catch (const MachineStop &stop) {
        result.end = end_of(stop.kind);
        result.reason = stop.what();
        // The machine states the time it noticed the limit; the run's
        // report states the limit as it was set.
        if (stop.kind == StopKind::timeout && config_.time_limit != 0 && m.time_limit() == 0)
            result.reason = "the run's time limit of " + seconds_text(config_.time_limit) + " of virtual time passed";
        // The programs that were running are gone: the machine starts
        // afresh, with the vectors as DOS had them at boot.
        for (int n = 0; n < 256; ++n) m.set_vector(uint8_t(n), vectors_at_boot_[std::size_t(n)]);
        boot();
    }
    m.set_time_limit(0);
    result.screen = screen_text();
    return result;
}

}  // namespace vm
