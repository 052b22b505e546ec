// COMMAND.COM: the command line taken apart (redirections, the command
// word), the internal commands dispatched, programs run, and the prompt.
// The commands live in copy.cpp and commands.cpp, the shared
// parts in io.cpp.
//
// All its state lives in locals of command_main, so every load starts
// afresh and a nested COMMAND.COM shares nothing with its parent.
#include "vm/dos/command/command.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/sjis.h"
#include "vm/dos/command/internal.h"
#include "vm/dos/names.h"
#include "vm/dos/programs.h"

namespace vm::dosvm {

namespace {

using namespace shell;

// ---- redirection and dispatch -----------------------------------------------

struct Redirect {
    std::string out_file;
    bool append = false;
    std::string in_file;
};

// Takes "> file", ">> file" and "< file" out of the line.
std::string take_redirections(const std::string &line, Redirect &r) {
    std::string rest;
    for (std::size_t i = 0; i < line.size();) {
        char c = line[i];
        if (sjis::iskanji(uint8_t(c)) && i + 1 < line.size()) {
            rest += line.substr(i, 2);
            i += 2;
            continue;
        }
        if (c != '>' && c != '<') {
            rest += c;
            ++i;
            continue;
        }
        bool append = c == '>' && i + 1 < line.size() && line[i + 1] == '>';
        i += append ? 2 : 1;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::string file;
        while (i < line.size() && !std::strchr(" \t<>|", line[i])) file += line[i++];
        if (c == '>') {
            r.out_file = file;
            r.append = append;
        } else {
            r.in_file = file;
        }
    }
    return rest;
}

// The entries standard output and input had before a redirection, kept
// aside as DOS's COMMAND.COM keeps them: as bytes of its own, not as
// handles, so that a program it runs inherits only the handles it would
// have without the redirection.
struct SavedHandles {
    int out = -1;
    int in = -1;
};

// The interpreter's job file table (the PSP's far pointer at 34h).
cpu::far_ptr job_file_table() {
    uint16_t psp = dos::getpsp();
    return cpu::make_far(cpu::peekw(psp, psp_off_handle_ptr + 2), cpu::peekw(psp, psp_off_handle_ptr));
}

// Moves the file open on handle `h` onto the standard handle `onto`; the
// entry `onto` had is handed back, still counted as open.
int take_over(int h, int onto) {
    cpu::far_ptr jft = job_file_table();
    uint8_t kept = cpu::peekb(jft.seg, uint16_t(jft.off + onto));
    cpu::pokeb(jft.seg, uint16_t(jft.off + onto), cpu::peekb(jft.seg, uint16_t(jft.off + h)));
    cpu::pokeb(jft.seg, uint16_t(jft.off + h), handle_unused);
    return kept;
}

// Closes what the standard handle `onto` has and puts the kept entry back.
void give_back(int onto, int kept) {
    close_file(onto);
    cpu::far_ptr jft = job_file_table();
    cpu::pokeb(jft.seg, uint16_t(jft.off + onto), uint8_t(kept));
}

bool apply(const Redirect &r, SavedHandles &saved) {
    if (!r.out_file.empty()) {
        int h = -1;
        if (r.append) {
            h = open_file(r.out_file, open_write);
            if (h >= 0) seek_end(h);
        }
        if (h < 0) h = create_file(r.out_file);
        if (h < 0) {
            out_line("File creation error");
            return false;
        }
        saved.out = take_over(h, handle_stdout);
    }
    if (!r.in_file.empty()) {
        int h = open_file(r.in_file, open_read);
        if (h < 0) {
            out_line("File not found");
            return false;
        }
        saved.in = take_over(h, handle_stdin);
    }
    return true;
}

void restore(SavedHandles &saved) {
    if (saved.out >= 0) give_back(handle_stdout, saved.out);
    if (saved.in >= 0) give_back(handle_stdin, saved.in);
    saved = {};
}

struct Shell {
    bool leave = false;
};

// The command word ends at a blank or at the first character that cannot
// belong to a name: "CD\", "ECHO.", "DIR/W".
int run_command(Shell &shell, const std::string &text) {
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return status_ok;
    std::size_t end = start;
    while (end < text.size() && !std::strchr(" \t/\\.,;=+", text[end])) {
        if (sjis::iskanji(uint8_t(text[end])) && end + 1 < text.size()) ++end;
        ++end;
    }
    // A program named with its path ("A:\TOOLS\X.EXE", "SUB\PROG") keeps it.
    std::string name = dos_upper(text.substr(start, end - start));
    std::string rest = text.substr(end);
    if (name.size() == 2 && name[1] == ':' && rest.find_first_not_of(" \t") == std::string::npos)
        return change_drive(name[0]);
    auto args = [&] {
        std::size_t a = rest.find_first_not_of(" \t");
        return a == std::string::npos ? std::string() : rest.substr(a);
    };
    if (name == "COPY") return cmd_copy(args());
    if (name == "DIR") return cmd_dir(args());
    if (name == "TYPE") return cmd_type(args());
    if (name == "MD" || name == "MKDIR") return cmd_md(args());
    if (name == "RD" || name == "RMDIR") return cmd_rd(args());
    if (name == "DEL" || name == "ERASE") return cmd_del(args());
    if (name == "CD" || name == "CHDIR") return cmd_cd(args());
    if (name == "ECHO") return cmd_echo(rest);
    if (name == "VER") return cmd_ver();
    if (name == "CLS") return cmd_cls();
    if (name == "SET") return cmd_set(rest);
    if (name == "PATH") return cmd_path(rest);
    if (name == "PROMPT") return cmd_prompt(rest);
    if (name == "VOL") return cmd_vol(args());
    if (name == "DATE") return cmd_date(args());
    if (name == "TIME") return cmd_time(args());
    if (name == "REN" || name == "RENAME") return cmd_ren(args());
    if (name == "REM") return status_ok;
    if (name == "EXIT") {
        shell.leave = true;
        return status_ok;
    }
    // A program: its name runs to the first blank, path and extension included.
    std::size_t word_end = text.find_first_of(" \t/", start);
    std::string program = text.substr(start, word_end == std::string::npos ? std::string::npos : word_end - start);
    std::string tail = word_end == std::string::npos ? std::string() : text.substr(word_end);
    bool found = false;
    int status = run_program(program, tail, &found);
    if (!found) out_line("Bad command or file name");
    return status;
}

int run_line(Shell &shell, const std::string &line) {
    if (line.size() > line_max_bytes) {
        out_line("Line too long");
        return status_failed;
    }
    Redirect r;
    std::string command = take_redirections(line, r);
    SavedHandles saved;
    if (!apply(r, saved)) {
        restore(saved);
        return status_failed;
    }
    int status = run_command(shell, command);
    restore(saved);
    return status;
}

// INT 23h while the prompt is up. DOS has written "^C": the line typed so
// far is dropped, a fresh prompt shown, and DOS reads the line again when
// the handler returns. A program the interpreter started inherits this
// vector; its Ctrl-C ends it (carry set on return asks DOS to), and the
// interpreter goes on.
void break_handler(cpu::regs &r) {
    uint16_t own_psp = uint16_t(cpu::get_vect(dos::vector_break).seg - program_code_seg_offset);
    if (dos::getpsp() != own_psp) {
        r.set_carry(true);
        return;
    }
    out(prompt());
}

// The line after the argument `i` ("/C..."): as typed, from the PSP's
// command tail, whose blanks and tabs argv has dropped; argv joined by
// blanks where it is not the tail's words (the entry called by a host
// program with its own).
std::string slash_c_line(int argc, char **argv, int i) {
    uint16_t psp = dos::getpsp();
    std::size_t len = std::min<std::size_t>(cpu::peekb(psp, psp_off_tail), tail_max_bytes);
    std::string tail(len, '\0');
    cpu::read_far(psp, psp_off_tail + 1, tail.data(), len);
    tail = tail.substr(0, tail.find('\r'));
    std::vector<std::size_t> starts;
    std::vector<std::string> words;
    for (std::size_t at = 0;;) {
        at = tail.find_first_not_of(" \t", at);
        if (at == std::string::npos) break;
        std::size_t end = std::min(tail.find_first_of(" \t", at), tail.size());
        starts.push_back(at);
        words.push_back(tail.substr(at, end - at));
        at = end;
    }
    bool from_tail = words.size() == std::size_t(argc - 1);
    for (std::size_t k = 0; from_tail && k < words.size(); ++k) from_tail = words[k] == argv[k + 1];
    if (from_tail) return tail.substr(starts[std::size_t(i - 1)] + 2);
    // "/C" written against its command is part of the line.
    std::string line = std::string(argv[i]).substr(2);
    for (int j = i + 1; j < argc; ++j) {
        if (!line.empty()) line += ' ';
        line += argv[j];
    }
    return line;
}

int interpret(int argc, char **argv) {
    Shell shell;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.size() >= 2 && a[0] == '/' && std::toupper(uint8_t(a[1])) == 'C') return run_line(shell, slash_c_line(argc, argv, i));
    }
    // DOS puts the vector back from the PSP when the interpreter ends.
    cpu::set_vect(dos::vector_break, cpu::code_address(break_handler));
    while (!shell.leave) {
        out(prompt());
        std::string line;
        read_line(line);
        run_line(shell, line);
        if (!shell.leave) out_line();
    }
    return status_ok;
}

}  // namespace

int command_main(int argc, char **argv) {
    // A transfer buffer in a block of its own goes with the interpreter,
    // also when it is ended (Ctrl-C, a critical error's abort).
    try {
        int status = interpret(argc, argv);
        release_transfer();
        return status;
    } catch (...) {
        try {
            release_transfer();
        } catch (...) {   // the run is ending: its own end goes on
        }
        throw;
    }
}

}  // namespace vm::dosvm
