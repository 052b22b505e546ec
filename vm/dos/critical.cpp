#include "vm/dos/critical.h"

#include <array>

#include "platform/dos.h"
#include "vm/dos/dos.h"
#include "vm/dos/interface.h"

namespace vm::dosvm {

uint8_t taken_answer(uint8_t answer, uint8_t ah, bool aborting) {
    if (answer > dos::critical_fail) answer = dos::critical_abort;
    if (answer == dos::critical_ignore && !(ah & critical_allow_ignore)) answer = dos::critical_fail;
    if (answer == dos::critical_retry && !(ah & critical_allow_retry)) answer = dos::critical_fail;
    if (answer == dos::critical_fail && !(ah & critical_allow_fail)) answer = dos::critical_abort;
    if (answer == dos::critical_abort && aborting) answer = dos::critical_fail;
    return answer;
}

std::string critical_message(uint8_t code, bool write, int drive) {
    static constexpr std::array<const char *, 13> names{
        "Write protect error", "Invalid unit", "Not ready", "Bad command", "Data error", "Bad call format",
        "Seek error", "Non-DOS disk", "Sector not found", "No paper", "Write fault", "Read fault",
        "General failure",
    };
    std::string s = names[code < names.size() ? code : device_general_failure];
    s += write ? " writing drive " : " reading drive ";
    s += char('A' + drive);
    return s;
}

uint8_t CriticalErrors::raise(int drive, Area area, bool write, uint8_t code) {
    dos_.set_last_error(extended_of_device_error(code));
    // A critical error while the handler runs is failed without asking it again.
    if (in_handler_) return dos::critical_fail;
    uint8_t ah = uint8_t(critical_allow_disk | (uint8_t(area) << critical_area_shift) | (write ? critical_write : 0));
    cpu::regs f{};
    f.ax = uint16_t((ah << 8) | uint8_t(drive));
    f.di = code > device_general_failure ? device_general_failure : code;
    f.bp = seg_dos_data;
    f.si = off_disk_device;
    struct InHandler {
        bool &flag;
        explicit InHandler(bool &f) : flag(f) { flag = true; }
        ~InHandler() { flag = false; }
    };
    {
        InHandler guard(in_handler_);
        dos_.machine().software_interrupt(dos::vector_critical, f);
    }
    uint8_t answer = taken_answer(f.al(), ah, false);
    // Abort ends the program as a hard error: status 0, termination type 2.
    if (answer == dos::critical_abort) dos_.terminate(0, Termination::critical_error);
    return answer;
}

void CriticalErrors::default_handler(cpu::regs &r) {
    bool write = (r.ah() & critical_write) != 0;
    // The handler is entered as an interrupt, with the flag clear; its
    // console dialogue goes through DOS's console input, whose entry sets it
    // (STI), so the keyboard's interrupt can deliver the answer. IRET gives
    // the caller its own flag back.
    dos_.machine().set_interrupt_flag(true);
    std::string text = "\r\n" + critical_message(uint8_t(r.di), write, r.al()) + "\r\n";
    dos_.console().write(reinterpret_cast<const uint8_t *>(text.data()), text.size());
    for (;;) {
        std::string prompt = critical_prompt;
        dos_.console().write(reinterpret_cast<const uint8_t *>(prompt.data()), prompt.size());
        uint8_t key = *dos_.console().next_byte(true, fn::read_raw);
        uint8_t upper = key >= 'a' && key <= 'z' ? uint8_t(key - 'a' + 'A') : key;
        static constexpr uint8_t crlf[] = {'\r', '\n'};
        if (upper >= 0x20 && upper < 0x7F) dos_.console().write(&key, 1);
        dos_.console().write(crlf, sizeof crlf);
        switch (upper) {
        case 'A': r.set_al(dos::critical_abort); return;
        case 'R': r.set_al(dos::critical_retry); return;
        case 'F': r.set_al(dos::critical_fail); return;
        default: break;  // asked again
        }
    }
}

}  // namespace vm::dosvm
