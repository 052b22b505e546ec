// INT 21h: the entry, the dispatch table, and the services too small for a
// file of their own (drives, vectors, date and time, version, verify, PSP,
// memory, list of lists, extended error).
#include "vm/dos/interface.h"

#include <array>
#include <cstdio>

#include "vm/dos/country.h"
#include "vm/dos/dos.h"
#include "vm/hex.h"

namespace vm::dosvm {

void Dos::int21(cpu::regs &r) {
    const Service *service = service_of(r.ah());
    if (critical_.in_handler() && (service == nullptr || !service->in_critical)) {
        machine_.stop(StopKind::rule, "INT 21h function " + hex2(r.ah()) +
                                          "h called from inside the critical-error handler (only 01h-0Ch, 30h and "
                                          "59h are allowed there)");
    }
    // DOS works with interrupts enabled (STI at its entry), so the vertical
    // sync goes on during long calls; IRET gives the caller its own flag back.
    machine_.set_interrupt_flag(true);
    Listings::Call call(drives_.listings());
    dispatch(r);
}

void Dos::dispatch(cpu::regs &r) {
    const Service *service = service_of(r.ah());
    if (service == nullptr) return fail(r, error_invalid_function);
    uint16_t error = service->run(*this, r);
    if (service->reply == Reply::carry) finish(r, error);
}

Clock clock_at(uint64_t virtual_ns) {
    uint64_t cs = virtual_ns / (10 * ns_per_ms);
    return Clock{uint16_t(cs / 8640000), uint8_t(cs / 360000 % 24), uint8_t(cs / 6000 % 60), uint8_t(cs / 100 % 60),
                 uint8_t(cs % 100)};
}

Date date_of_days(uint16_t days) {
    Date d;
    d.weekday = uint8_t((days + 2) % 7);   // 1 January 1980 was a Tuesday
    uint32_t left = days;
    auto leap = [](uint16_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    for (;;) {
        uint32_t in_year = leap(d.year) ? 366 : 365;
        if (left < in_year) break;
        left -= in_year;
        ++d.year;
    }
    static constexpr uint8_t month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (;;) {
        uint32_t in_month = month_days[d.month - 1] + (d.month == 2 && leap(d.year) ? 1 : 0);
        if (left < in_month) break;
        left -= in_month;
        ++d.month;
    }
    d.day = uint8_t(1 + left);
    return d;
}

// ---- the dispatch table ----------------------------------------------------------
//
// One row a function (AH): its handler, how it replies, and whether a
// critical-error handler may call it. A function with no row fails with 1
// (invalid function). The handlers of `Reply::carry` return 0 or the DOS
// error; those of `Reply::registers` answer in the registers alone and
// leave the flags as they came (their return is not looked at).

const Dos::Service *Dos::service_of(uint8_t function) {
    using R = cpu::regs;
    constexpr bool critical_ok = true, not_in_critical = false;
    constexpr Reply carry = Reply::carry, regs = Reply::registers;
    using F = FcbFiles;
    static constexpr Service table[] = {
        // function           handler                                                         reply  inside INT 24h
        {fn::terminate,       [](Dos &d, R &) -> uint16_t { d.terminate(0, Termination::normal); }, regs, not_in_critical},
        {fn::read_echo,       [](Dos &d, R &r) { return d.console_service(r); },              regs,  critical_ok},
        {fn::write_char,      [](Dos &d, R &r) { return d.console_service(r); },              regs,  critical_ok},
        {fn::aux_input,       [](Dos &, R &) { return error_invalid_function; },              carry, critical_ok},
        {fn::aux_output,      [](Dos &, R &) { return error_invalid_function; },              carry, critical_ok},
        {fn::printer_output,  [](Dos &, R &) { return error_invalid_function; },              carry, critical_ok},
        {fn::direct_io,       [](Dos &d, R &r) { return d.console_service(r); },              regs,  critical_ok},
        {fn::read_raw,        [](Dos &d, R &r) { return d.console_service(r); },              regs,  critical_ok},
        {fn::read_no_echo,    [](Dos &d, R &r) { return d.console_service(r); },              regs,  critical_ok},
        {fn::write_string,    [](Dos &d, R &r) { return d.console_service(r); },              regs,  critical_ok},
        {fn::buffered_input,  [](Dos &d, R &r) { return d.console_service(r); },              regs,  critical_ok},
        {fn::input_status,    [](Dos &d, R &r) { return d.console_service(r); },              regs,  critical_ok},
        {fn::flush_and_read,  [](Dos &d, R &r) { return d.console_service(r); },              regs,  critical_ok},
        {fn::select_disk,     [](Dos &d, R &r) { return d.select_disk(r); },                  regs,  not_in_critical},
        {fn::fcb_open,        [](Dos &d, R &r) { return d.fcb(r, &F::open); },                regs,  not_in_critical},
        {fn::fcb_close,       [](Dos &d, R &r) { return d.fcb(r, &F::close); },               regs,  not_in_critical},
        {fn::fcb_find_first,  [](Dos &d, R &r) { return d.fcb(r, &F::find_first); },          regs,  not_in_critical},
        {fn::fcb_find_next,   [](Dos &d, R &r) { return d.fcb(r, &F::find_next); },           regs,  not_in_critical},
        {fn::fcb_delete,      [](Dos &d, R &r) { return d.fcb(r, &F::remove); },              regs,  not_in_critical},
        {fn::fcb_read,        [](Dos &d, R &r) { return d.fcb(r, &F::read); },                regs,  not_in_critical},
        {fn::fcb_write,       [](Dos &d, R &r) { return d.fcb(r, &F::write); },               regs,  not_in_critical},
        {fn::fcb_create,      [](Dos &d, R &r) { return d.fcb(r, &F::create); },              regs,  not_in_critical},
        {fn::fcb_rename,      [](Dos &d, R &r) { return d.fcb(r, &F::rename); },              regs,  not_in_critical},
        {fn::current_disk,    [](Dos &d, R &r) { return d.current_disk(r); },                 regs,  not_in_critical},
        {fn::default_drive_data, [](Dos &d, R &r) { d.drive_data_.allocation(r, 0); return uint16_t(0); }, regs, not_in_critical},
        {fn::drive_data,      [](Dos &d, R &r) { d.drive_data_.allocation(r, r.dl()); return uint16_t(0); }, regs, not_in_critical},
        {fn::default_dpb,     [](Dos &d, R &r) { d.drive_data_.parameter_block(r, 0); return uint16_t(0); }, regs, not_in_critical},
        {fn::set_dta,         [](Dos &d, R &r) { return d.set_dta(r); },                      regs,  not_in_critical},
        {fn::fcb_read_random, [](Dos &d, R &r) { return d.fcb(r, &F::read_random); },         regs,  not_in_critical},
        {fn::fcb_write_random, [](Dos &d, R &r) { return d.fcb(r, &F::write_random); },        regs,  not_in_critical},
        {fn::fcb_file_size,   [](Dos &d, R &r) { return d.fcb(r, &F::file_size); },           regs,  not_in_critical},
        {fn::fcb_set_random,  [](Dos &d, R &r) { return d.fcb(r, &F::set_random_record); },   regs,  not_in_critical},
        {fn::set_vector,      [](Dos &d, R &r) { return d.set_vector(r); },                   regs,  not_in_critical},
        {fn::fcb_read_block,  [](Dos &d, R &r) { return d.fcb(r, &F::read_block); },          regs,  not_in_critical},
        {fn::fcb_write_block, [](Dos &d, R &r) { return d.fcb(r, &F::write_block); },         regs,  not_in_critical},
        {fn::parse_name,      [](Dos &d, R &r) { return d.parse_name(r); },                   regs,  not_in_critical},
        {fn::get_date,        [](Dos &d, R &r) { return d.get_date(r); },                     regs,  not_in_critical},
        {fn::set_date,        [](Dos &, R &r) { return refuse_clock(r); },                    regs,  not_in_critical},
        {fn::get_time,        [](Dos &d, R &r) { return d.get_time(r); },                     regs,  not_in_critical},
        {fn::set_time,        [](Dos &, R &r) { return refuse_clock(r); },                    regs,  not_in_critical},
        {fn::set_verify,      [](Dos &d, R &r) { return d.set_verify(r); },                   regs,  not_in_critical},
        {fn::get_dta,         [](Dos &d, R &r) { return d.get_dta(r); },                      regs,  not_in_critical},
        {fn::get_version,     [](Dos &d, R &r) { return d.get_version(r); },                  regs,  critical_ok},
        {fn::keep_resident,   [](Dos &d, R &r) -> uint16_t { d.loader_.keep_resident(r.al(), r.dx); }, regs, not_in_critical},
        {fn::drive_dpb,       [](Dos &d, R &r) { d.drive_data_.parameter_block(r, r.dl()); return uint16_t(0); }, regs, not_in_critical},
        {fn::break_flag,      [](Dos &d, R &r) { return d.break_flag(r); },                   regs,  not_in_critical},
        {fn::get_vector,      [](Dos &d, R &r) { return d.get_vector(r); },                   regs,  not_in_critical},
        {fn::disk_free,       [](Dos &d, R &r) { d.files_.disk_free(r); return uint16_t(0); }, regs, not_in_critical},
        {fn::switch_char,     [](Dos &d, R &r) { return d.switch_char(r); },                  regs,  not_in_critical},
        {fn::country,         [](Dos &d, R &r) { return country_info(d.machine_, r); },       carry, not_in_critical},
        {fn::make_dir,        [](Dos &d, R &r) { return d.files_.make_directory(r); },        carry, not_in_critical},
        {fn::remove_dir,      [](Dos &d, R &r) { return d.files_.remove_directory(r); },      carry, not_in_critical},
        {fn::change_dir,      [](Dos &d, R &r) { return d.files_.change_directory(r); },      carry, not_in_critical},
        {fn::create,          [](Dos &d, R &r) { return d.files_.create(r, d.current_psp(), false); }, carry, not_in_critical},
        {fn::open,            [](Dos &d, R &r) { return d.files_.open(r, d.current_psp()); }, carry, not_in_critical},
        {fn::close,           [](Dos &d, R &r) { return d.files_.close(r, d.current_psp()); }, carry, not_in_critical},
        {fn::read,            [](Dos &d, R &r) { return d.files_.read(r, d.current_psp()); }, carry, not_in_critical},
        {fn::write,           [](Dos &d, R &r) { return d.files_.write(r, d.current_psp()); }, carry, not_in_critical},
        {fn::unlink,          [](Dos &d, R &r) { return d.files_.remove(r); },                carry, not_in_critical},
        {fn::seek,            [](Dos &d, R &r) { return d.files_.seek(r, d.current_psp()); }, carry, not_in_critical},
        {fn::attributes,      [](Dos &d, R &r) { return d.files_.attributes(r); },            carry, not_in_critical},
        {fn::ioctl,           [](Dos &d, R &r) { return d.ioctl(r); }, carry, not_in_critical},
        {fn::dup,             [](Dos &d, R &r) { return d.files_.duplicate(r, d.current_psp(), false); }, carry, not_in_critical},
        {fn::dup2,            [](Dos &d, R &r) { return d.files_.duplicate(r, d.current_psp(), true); }, carry, not_in_critical},
        {fn::get_cwd,         [](Dos &d, R &r) { return d.files_.get_directory(r); },         carry, not_in_critical},
        {fn::allocate,        [](Dos &d, R &r) { return d.allocate(r); },                     carry, not_in_critical},
        {fn::free,            [](Dos &d, R &r) { return d.arena_.free(r.es); },               carry, not_in_critical},
        {fn::resize,          [](Dos &d, R &r) { return d.resize(r); },                       carry, not_in_critical},
        {fn::exec,            [](Dos &d, R &r) { return d.exec(r); },                         carry, not_in_critical},
        {fn::exit,            [](Dos &d, R &r) -> uint16_t { d.terminate(r.al(), Termination::normal); }, regs, not_in_critical},
        {fn::return_code,     [](Dos &d, R &r) { return d.return_code(r); },                  carry, not_in_critical},
        {fn::find_first,      [](Dos &d, R &r) { return d.files_.find_first(r, d.loader_.dta()); }, carry, not_in_critical},
        {fn::find_next,       [](Dos &d, R &r) { return d.files_.find_next(r, d.loader_.dta()); }, carry, not_in_critical},
        {fn::set_psp,         [](Dos &d, R &r) { return d.set_psp(r); },                      regs,  not_in_critical},
        {fn::get_psp_old,     [](Dos &d, R &r) { return d.get_psp(r); },                      regs,  not_in_critical},
        {fn::list_of_lists,   [](Dos &, R &r) { return list_of_lists(r); },                   regs,  not_in_critical},
        {fn::get_verify,      [](Dos &d, R &r) { return d.get_verify(r); },                   regs,  not_in_critical},
        {fn::rename,          [](Dos &d, R &r) { return d.files_.rename(r); },                carry, not_in_critical},
        {fn::file_time,       [](Dos &d, R &r) { return d.files_.file_time(r, d.current_psp()); }, carry, not_in_critical},
        {fn::alloc_strategy,  [](Dos &d, R &r) { return d.alloc_strategy(r); },               carry, not_in_critical},
        {fn::extended_error,  [](Dos &d, R &r) { return d.extended_error(r); },               regs,  critical_ok},
        {fn::create_unique,   [](Dos &d, R &r) { return d.create_unique(r); },                carry, not_in_critical},
        {fn::create_new,      [](Dos &d, R &r) { return d.files_.create(r, d.current_psp(), true); }, carry, not_in_critical},
        {fn::truename,        [](Dos &d, R &r) { return d.truename(r); },                     carry, not_in_critical},
        {fn::get_psp,         [](Dos &d, R &r) { return d.get_psp(r); },                      regs,  not_in_critical},
        {fn::extended_country, [](Dos &d, R &r) { return extended_country_info(d.machine_, r); }, carry, not_in_critical},
        {fn::code_page,       [](Dos &, R &r) { return code_page(r); },                       carry, not_in_critical},
        {fn::set_handle_count, [](Dos &d, R &r) { return d.loader_.set_handle_count(r); },    carry, not_in_critical},
        {fn::commit,          [](Dos &d, R &r) { return d.commit(r); },                       carry, not_in_critical},
    };
    // The row of each function number, found once.
    static const std::array<const Service *, 256> rows = [] {
        std::array<const Service *, 256> at{};
        for (const Service &s : table) at[s.function] = &s;
        return at;
    }();
    return rows[function];
}

// ---- the small services -----------------------------------------------------------

uint16_t Dos::console_service(cpu::regs &r) {
    console_.services(r);
    return 0;
}

uint16_t Dos::select_disk(cpu::regs &r) {
    if (drives_.valid(r.dl())) drives_.set_current(r.dl());
    // The number of drive letters: the largest of 5, LASTDRIVE and the drives present.
    r.set_al(uint8_t(drive_count));
    return 0;
}

uint16_t Dos::current_disk(cpu::regs &r) {
    r.set_al(uint8_t(drives_.current()));
    return 0;
}

uint16_t Dos::set_dta(cpu::regs &r) {
    loader_.set_dta(cpu::make_far(r.ds, r.dx));
    return 0;
}

uint16_t Dos::get_dta(cpu::regs &r) {
    r.es = loader_.dta().seg;
    r.bx = loader_.dta().off;
    return 0;
}

uint16_t Dos::set_vector(cpu::regs &r) {
    machine_.set_vector(r.al(), cpu::make_far(r.ds, r.dx));
    return 0;
}

uint16_t Dos::get_vector(cpu::regs &r) {
    cpu::far_ptr v = machine_.vector(r.al());
    r.es = v.seg;
    r.bx = v.off;
    return 0;
}

uint16_t Dos::get_date(cpu::regs &r) {
    // The machine has no calendar clock: DOS's date after boot without
    // one, 1 January 1980, and the days the machine has run since.
    Date d = date_of_days(clock_at(machine_.now()).days);
    r.cx = d.year;
    r.set_dh(d.month);
    r.set_dl(d.day);
    r.set_al(d.weekday);
    return 0;
}

uint16_t Dos::get_time(cpu::regs &r) {
    Clock c = clock_at(machine_.now());
    r.set_ch(c.hours);
    r.set_cl(c.minutes);
    r.set_dh(c.seconds);
    r.set_dl(c.hundredths);
    return 0;
}

uint16_t Dos::refuse_clock(cpu::regs &r) {
    // The clock is the machine's virtual time: it cannot be set.
    r.set_al(0xFF);
    return 0;
}

uint16_t Dos::set_verify(cpu::regs &r) {
    verify_ = r.al() & 1;
    return 0;
}

uint16_t Dos::get_verify(cpu::regs &r) {
    r.set_al(verify_);
    return 0;
}

uint16_t Dos::get_version(cpu::regs &r) {
    // AL major, AH minor; BH OEM (NEC), BL:CX serial.
    r.set_al(uint8_t(version_ >> 8));
    r.set_ah(uint8_t(version_));
    r.bx = 0x0000;
    r.cx = 0x0000;
    return 0;
}

uint16_t Dos::exec(cpu::regs &r) {
    // DOS 5's 4B05h (the state of a program about to start, for a loader
    // that starts it itself): taken, there being nothing to prepare.
    if (r.al() == exec_set_state && version_ >= version_5) return 0;
    return loader_.exec(r);
}

uint16_t Dos::return_code(cpu::regs &r) {
    r.ax = loader_.return_code();
    // DOS reports a code once; a second call gives 0.
    loader_.forget_return_code();
    return 0;
}

uint16_t Dos::set_psp(cpu::regs &r) {
    loader_.set_current_psp(r.bx);
    return 0;
}

uint16_t Dos::get_psp(cpu::regs &r) {
    r.bx = loader_.current_psp();
    return 0;
}

uint16_t Dos::allocate(cpu::regs &r) {
    auto res = arena_.allocate(r.bx, loader_.current_psp());
    if (res.error) {
        // Not enough memory: BX the largest block there is.
        if (res.error == error_not_enough_memory) r.bx = res.value;
        return res.error;
    }
    r.ax = res.value;
    return 0;
}

uint16_t Dos::resize(cpu::regs &r) {
    auto res = arena_.resize(r.es, r.bx);
    if (res.error == error_not_enough_memory) r.bx = res.value;
    return res.error;
}

uint16_t Dos::parse_name(cpu::regs &r) {
    // The text is read as far as a name can reach (a command line's length);
    // the parse stops at its first terminator.
    static constexpr std::size_t text_max_bytes = 128;
    std::string text;
    for (std::size_t i = 0; i < text_max_bytes; ++i) text += char(machine_.read8(machine_.linear(r.ds, uint16_t(r.si + i))));
    uint32_t at = machine_.linear(r.es, r.di, fcb_parsed_bytes);
    FcbImage fcb;
    for (std::size_t i = 0; i < fcb.size(); ++i) fcb[i] = machine_.read8(at + uint32_t(i));
    auto parsed = parse_fcb_name(text, r.al(), fcb, [&](int d) { return drives_.valid(d - 1); });
    for (std::size_t i = 0; i < fcb.size(); ++i) machine_.write8(at + uint32_t(i), fcb[i]);
    r.si = uint16_t(r.si + parsed.consumed);
    r.set_al(parsed.result);
    return 0;
}

uint16_t Dos::break_flag(cpu::regs &r) {
    // The flag is kept; Ctrl-C is looked for in the console functions either way.
    if (r.al() == 0x00) {
        r.set_dl(break_check_);
    } else if (r.al() == 0x01) {
        break_check_ = r.dl() & 1;
    } else if (r.al() == 0x05 && version_ >= version_4) {
        r.set_dl(boot_drive);
    } else if (r.al() == 0x06 && version_ >= version_5) {
        // The true version, as 30h gives it; revision 0, not in ROM or HMA.
        r.set_bl(uint8_t(version_ >> 8));
        r.set_bh(uint8_t(version_));
        r.dx = 0;
    } else {
        r.set_al(0xFF);
    }
    return 0;
}

uint16_t Dos::switch_char(cpu::regs &r) {
    switch (r.al()) {
    case 0x00: r.set_dl(switch_char_); break;
    case 0x01: switch_char_ = r.dl(); break;
    case 0x02: r.set_dl(0xFF); break;   // device names need no \DEV\ before them
    case 0x03: break;                    // taken, with no effect
    default: r.set_al(0xFF); return 0;
    }
    r.set_al(0x00);
    return 0;
}

uint16_t Dos::alloc_strategy(cpu::regs &r) {
    if (r.al() == 0x00) {
        r.ax = arena_.strategy();
        return 0;
    }
    if (r.al() == 0x01) {
        arena_.set_strategy(r.bl());
        return 0;
    }
    // DOS 5's link of upper memory: there is none, so it is not linked and
    // can only be set so.
    if (r.al() == 0x02 && version_ >= version_5) {
        r.set_al(0);
        return 0;
    }
    if (r.al() == 0x03 && version_ >= version_5) return r.bx == 0 ? 0 : error_invalid_function;
    return error_invalid_function;
}

uint16_t Dos::ioctl(cpu::regs &r) {
    switch (r.al()) {
    case 0x0B:
    case 0x0D:
    case 0x0F: return drive_data_.ioctl(r);
    default: return files_.ioctl(r, current_psp());
    }
}

uint16_t Dos::commit(cpu::regs &r) {
    // Every write has reached the volume when its call returns: nothing
    // is left to flush.
    return files_.sft_of(loader_.current_psp(), r.bx) < 0 ? error_invalid_handle : 0;
}

uint16_t Dos::list_of_lists(cpu::regs &r) {
    r.es = seg_dos_data;
    r.bx = off_list_of_lists;
    return 0;
}

namespace {

// 59h's class, suggested action and locus of each error, as DOS 3.3 gives
// them. Class: 1 out of resource, 3 authorization, 5 hardware, 7
// application, 8 not found, 9 bad format, 0Bh media, 0Ch already exists,
// 0Dh unknown. Action: 2 retry later, 3 ask again, 4 abort after cleanup,
// 5 abort at once, 7 retry after the user acts. Locus: 1 unknown, 2 block
// device, 5 memory.
struct ErrorInfo {
    uint16_t error;
    uint8_t error_class, action, locus;
};
constexpr ErrorInfo error_infos[] = {
    {error_invalid_function, 0x07, 0x04, 0x01}, {error_file_not_found, 0x08, 0x03, 0x02},
    {error_path_not_found, 0x08, 0x03, 0x02},   {error_too_many_files, 0x01, 0x04, 0x01},
    {error_access_denied, 0x03, 0x03, 0x02},    {error_invalid_handle, 0x07, 0x04, 0x01},
    {error_arena_trashed, 0x07, 0x05, 0x05},    {error_not_enough_memory, 0x01, 0x04, 0x05},
    {error_invalid_block, 0x07, 0x04, 0x05},    {error_bad_environment, 0x07, 0x04, 0x05},
    {error_bad_format, 0x09, 0x03, 0x01},       {error_invalid_access, 0x07, 0x04, 0x01},
    {error_invalid_data, 0x09, 0x04, 0x01},     {error_invalid_drive, 0x08, 0x03, 0x02},
    {error_current_directory, 0x03, 0x03, 0x02}, {error_not_same_device, 0x0D, 0x03, 0x02},
    {error_no_more_files, 0x08, 0x03, 0x02},    {0x13, 0x0B, 0x07, 0x02},   // write protected
    {0x15, 0x05, 0x07, 0x02},                   // drive not ready
    {error_file_exists, 0x0C, 0x03, 0x02},      {error_fail_on_int24, 0x0D, 0x04, 0x01},
};
// The other disk errors of a critical error (14h-1Fh: unknown unit to
// general failure) are the medium's; anything else unknown.
constexpr ErrorInfo disk_error_info{0, 0x0B, 0x04, 0x02};
constexpr ErrorInfo unknown_error_info{0, 0x0D, 0x04, 0x01};
constexpr uint16_t first_disk_error = 0x13, last_disk_error = 0x1F;

}  // namespace

uint16_t Dos::extended_error(cpu::regs &r) {
    // AX the last error; BH class, BL suggested action, CH locus.
    r.ax = last_error_;
    ErrorInfo info = last_error_ >= first_disk_error && last_error_ <= last_disk_error ? disk_error_info
                                                                                      : unknown_error_info;
    for (const ErrorInfo &e : error_infos)
        if (e.error == last_error_) info = e;
    if (last_error_ == 0) info = {};
    r.set_bh(info.error_class);
    r.set_bl(info.action);
    r.set_ch(info.locus);
    return 0;
}

void Dos::fail(cpu::regs &r, uint16_t error) {
    last_error_ = error;
    r.ax = error;
    r.set_carry(true);
}

}  // namespace vm::dosvm
