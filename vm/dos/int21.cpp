// INT 21h: the entry, the dispatch by AH, and the services too small for a
// file of their own (drives, vectors, version, PSP, memory, list of lists).
#include "vm/dos/interface.h"

#include <cstdio>

#include "vm/dos/dos.h"
#include "vm/hex.h"

namespace vm::dosvm {

void Dos::int21(cpu::regs &r) {
    if (critical_.in_handler() && !allowed_in_critical(r.ah())) {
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

void Dos::fail(cpu::regs &r, uint16_t error) {
    last_error_ = error;
    r.ax = error;
    r.set_carry(true);
}

void Dos::dispatch(cpu::regs &r) {
    uint8_t ah = r.ah();
    switch (ah) {
    case fn::read_echo:
    case fn::write_char:
    case fn::direct_io:
    case fn::read_raw:
    case fn::read_no_echo:
    case fn::write_string:
    case fn::buffered_input:
    case fn::input_status:
    case fn::flush_and_read:
        console_.services(r);
        return;
    case fn::select_disk:
        if (drives_.valid(r.dl())) drives_.set_current(r.dl());
        // The number of drive letters: the largest of 5, LASTDRIVE and the drives present.
        r.set_al(uint8_t(drive_count));
        return;
    case fn::current_disk:
        r.set_al(uint8_t(drives_.current()));
        return;
    case fn::set_dta:
        loader_.set_dta(cpu::make_far(r.ds, r.dx));
        return;
    case fn::get_dta:
        r.es = loader_.dta().seg;
        r.bx = loader_.dta().off;
        return;
    case fn::set_vector:
        machine_.set_vector(r.al(), cpu::make_far(r.ds, r.dx));
        return;
    case fn::get_vector: {
        cpu::far_ptr v = machine_.vector(r.al());
        r.es = v.seg;
        r.bx = v.off;
        return;
    }
    case fn::get_date: {
        // The machine has no calendar clock: DOS's date after boot without
        // one, 1 January 1980, and the days the machine has run since.
        Date d = date_of_days(clock_at(machine_.now()).days);
        r.cx = d.year;
        r.set_dh(d.month);
        r.set_dl(d.day);
        r.set_al(d.weekday);
        return;
    }
    case fn::get_time: {
        Clock c = clock_at(machine_.now());
        r.set_ch(c.hours);
        r.set_cl(c.minutes);
        r.set_dh(c.seconds);
        r.set_dl(c.hundredths);
        return;
    }
    case fn::set_date:
    case fn::set_time:
        // The clock is the machine's virtual time: it cannot be set.
        r.set_al(0xFF);
        return;
    case fn::set_verify:
        verify_ = r.al() & 1;
        return;
    case fn::get_verify:
        r.set_al(verify_);
        return;
    case fn::get_version:
        // AL major, AH minor; BH OEM (NEC), BL:CX serial.
        r.set_al(uint8_t(version_ >> 8));
        r.set_ah(uint8_t(version_));
        r.bx = 0x0000;
        r.cx = 0x0000;
        return;
    case fn::allocate:
    case fn::free:
    case fn::resize:
        memory_services(r);
        return;
    case fn::exec:
        finish(r, loader_.exec(r));
        return;
    case fn::terminate:
        terminate(0, Termination::normal);
    case fn::exit:
        terminate(r.al(), Termination::normal);
    case fn::return_code:
        r.ax = return_code();
        // DOS reports a code once; a second call gives 0.
        loader_.forget_return_code();
        succeed(r);
        return;
    case fn::set_psp:
        loader_.set_current_psp(r.bx);
        return;
    case fn::get_psp_old:
    case fn::get_psp:
        r.bx = loader_.current_psp();
        return;
    case fn::list_of_lists:
        list_of_lists(r);
        return;
    case fn::extended_error:
        extended_error(r);
        return;
    default:
        break;
    }
    if (ah == fn::disk_free) return files_.disk_free(r);
    if ((ah >= fn::make_dir && ah <= fn::get_cwd) || ah == fn::find_first || ah == fn::find_next ||
        ah == fn::rename || ah == fn::file_time || ah == fn::create_new) {
        finish(r, file_service(r));
        return;
    }
    fail(r, error_invalid_function);
}

uint16_t Dos::file_service(cpu::regs &r) {
    uint16_t psp = loader_.current_psp();
    switch (r.ah()) {
    case fn::make_dir: return files_.make_directory(r);
    case fn::remove_dir: return files_.remove_directory(r);
    case fn::change_dir: return files_.change_directory(r);
    case fn::create: return files_.create(r, psp, false);
    case fn::create_new: return files_.create(r, psp, true);
    case fn::open: return files_.open(r, psp);
    case fn::close: return files_.close(r, psp);
    case fn::read: return files_.read(r, psp);
    case fn::write: return files_.write(r, psp);
    case fn::unlink: return files_.remove(r);
    case fn::seek: return files_.seek(r, psp);
    case fn::attributes: return files_.attributes(r);
    case fn::ioctl: return files_.ioctl(r, psp);
    case fn::dup: return files_.duplicate(r, psp, false);
    case fn::dup2: return files_.duplicate(r, psp, true);
    case fn::get_cwd: return files_.get_directory(r);
    case fn::find_first: return files_.find_first(r, loader_.dta());
    case fn::find_next: return files_.find_next(r, loader_.dta());
    case fn::rename: return files_.rename(r);
    case fn::file_time: return files_.file_time(r, psp);
    default: return error_invalid_function;
    }
}

void Dos::memory_services(cpu::regs &r) {
    switch (r.ah()) {
    case fn::allocate: {
        auto res = arena_.allocate(r.bx, loader_.current_psp());
        if (res.error) {
            if (res.error == error_not_enough_memory) r.bx = res.value;
            fail(r, res.error);
        } else {
            r.ax = res.value;
            succeed(r);
        }
        return;
    }
    case fn::free: {
        uint16_t e = arena_.free(r.es);
        if (e) {
            fail(r, e);
        } else {
            succeed(r);
        }
        return;
    }
    case fn::resize: {
        auto res = arena_.resize(r.es, r.bx);
        if (res.error) {
            if (res.error == error_not_enough_memory) r.bx = res.value;
            fail(r, res.error);
        } else {
            succeed(r);
        }
        return;
    }
    default:
        fail(r, error_invalid_function);
    }
}

void Dos::list_of_lists(cpu::regs &r) {
    r.es = seg_dos_data;
    r.bx = off_list_of_lists;
}

void Dos::extended_error(cpu::regs &r) {
    // AX the last error; BH class, BL suggested action, CH locus, kept
    // minimal: class 0Dh (unknown) unless a disk gave it, action 4 (abort),
    // locus 2 (block device) for disk errors.
    r.ax = last_error_;
    bool disk = last_error_ >= error_file_not_found && last_error_ <= error_no_more_files;
    r.set_bh(last_error_ == 0 ? 0 : 0x0D);
    r.set_bl(last_error_ == 0 ? 0 : 0x04);
    r.set_ch(disk ? 0x02 : 0x01);
}

}  // namespace vm::dosvm
