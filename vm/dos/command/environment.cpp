// SET, PATH and PROMPT: the interpreter's own environment, and the prompt
// PROMPT's text describes.
//
// The environment is the block at PSP:2Ch, as DOS built it for this
// interpreter: its strings, then the word 0001h and the program's path.
// A change that does not fit in the block moves the environment to a
// larger block of its own (the interpreter's, freed with it); only when DOS
// has no memory for one does it end in "Out of environment space".
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "vm/dos/command/internal.h"
#include "vm/dos/loader.h"
#include "vm/dos/memory.h"
#include "vm/dos/names.h"

namespace vm::dosvm::shell {

namespace {

constexpr uint16_t environment_room_bytes = 256;   // left free when the environment moves
constexpr std::size_t environment_max = 0x8000;    // limit: 32 KB, as DOS takes it

struct Environment {
    uint16_t seg = 0;
    uint16_t bytes = 0;                  // the block's size
    std::vector<std::string> strings;    // "NAME=value"
    std::string program_path;
};

Environment read_environment() {
    Environment env;
    env.seg = cpu::peekw(dos::getpsp(), psp_off_env);
    if (env.seg == 0) return env;
    uint32_t size = uint32_t(cpu::peekw(uint16_t(env.seg - 1), mcb_off_size)) * 16;
    env.bytes = uint16_t(std::min<uint32_t>(size, environment_max));
    std::vector<unsigned char> block(env.bytes);
    cpu::read_far(env.seg, 0, block.data(), block.size());
    env.strings = environment_strings(block.data(), block.size());
    // After the strings' final 0: the word 0001h and the path.
    std::size_t at = 0;
    for (const auto &s : env.strings) at += s.size() + 1;
    at = env.strings.empty() ? 2 : at + 1;
    if (at + 2 < block.size() && block[at] == 1 && block[at + 1] == 0) {
        const char *p = reinterpret_cast<const char *>(block.data() + at + 2);
        env.program_path.assign(p, strnlen(p, block.size() - at - 2));
    }
    return env;
}

bool write_environment(Environment &env) {
    std::string block = environment_block(env.strings, env.program_path);
    if (block.size() > environment_max) return false;
    if (block.size() > env.bytes) {
        uint16_t seg = 0;
        uint16_t paragraphs = uint16_t((block.size() + environment_room_bytes + 15) / 16);
        if (dos::allocmem(paragraphs, &seg) != 0) return false;
        if (env.seg != 0) dos::freemem(env.seg);
        cpu::pokew(dos::getpsp(), psp_off_env, seg);
        env.seg = seg;
        env.bytes = uint16_t(paragraphs * 16);
    }
    block.resize(env.bytes, '\0');
    cpu::write_far(env.seg, 0, block.data(), block.size());
    return true;
}

// The string of `name` (upper case), or end().
std::vector<std::string>::iterator find_name(std::vector<std::string> &strings, const std::string &name) {
    return std::find_if(strings.begin(), strings.end(), [&](const std::string &s) {
        return s.size() > name.size() && s[name.size()] == '=' && s.compare(0, name.size(), name) == 0;
    });
}

// NAME=value, or removes NAME when value is empty.
int set_variable(const std::string &name, const std::string &value) {
    Environment env = read_environment();
    auto it = find_name(env.strings, name);
    if (it != env.strings.end()) env.strings.erase(it);
    if (!value.empty()) env.strings.push_back(name + "=" + value);
    if (!write_environment(env)) {
        out_line("Out of environment space");
        return status_failed;
    }
    return status_ok;
}

std::string trimmed(const std::string &s) {
    std::size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    std::size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

}  // namespace

std::optional<std::string> variable(const std::string &name) {
    Environment env = read_environment();
    auto it = find_name(env.strings, dos_upper(name));
    if (it == env.strings.end()) return std::nullopt;
    return it->substr(name.size() + 1);
}

// SET                 lists the environment
// SET NAME=value      sets it (the name upper-cased, the value as typed)
// SET NAME=           removes it
int cmd_set(const std::string &args) {
    std::string text = trimmed(args);
    if (text.empty()) {
        for (const auto &s : read_environment().strings) out_line(s);
        return status_ok;
    }
    std::size_t eq = text.find('=');
    if (eq == std::string::npos || trimmed(text.substr(0, eq)).empty()) {
        out_line("Syntax error");
        return status_failed;
    }
    return set_variable(dos_upper(trimmed(text.substr(0, eq))), text.substr(eq + 1));
}

// PATH                shows it ("No Path" when none)
// PATH ;              removes it
// PATH dirs           sets it, upper-cased
int cmd_path(const std::string &args) {
    std::string text = trimmed(args);
    if (!text.empty() && (text[0] == '=')) text = trimmed(text.substr(1));
    if (text.empty()) {
        auto p = variable("PATH");
        out_line(p && !p->empty() ? "PATH=" + *p : std::string("No Path"));
        return status_ok;
    }
    if (text == ";") return set_variable("PATH", "");
    return set_variable("PATH", dos_upper(text));
}

// PROMPT              the default prompt again
// PROMPT text         the prompt's text ($ codes, see prompt())
int cmd_prompt(const std::string &args) {
    std::string text = trimmed(args);
    if (!text.empty() && text[0] == '=') text = text.substr(1);
    return set_variable("PROMPT", text);
}

// The prompt: PROMPT's text, or $P$G without one. $P drive and folder, $N
// drive, $G >, $L <, $B |, $Q =, $$ $, $T time, $D date, $V version,
// $_ a new line, $H a backspace, $E ESC; any other $ code shows nothing.
std::string prompt() {
    auto text = variable("PROMPT");
    std::string form = text && !text->empty() ? *text : std::string("$P$G");
    std::string s;
    for (std::size_t i = 0; i < form.size(); ++i) {
        if (form[i] != '$' || i + 1 >= form.size()) {
            s += form[i];
            continue;
        }
        char code = char(std::toupper(uint8_t(form[++i])));
        int drive = current_drive();
        switch (code) {
        case 'P': {
            auto dir = current_dir(drive);
            s += std::string(1, char('A' + drive)) + ":\\" + dir.value_or("");
            break;
        }
        case 'N': s += char('A' + drive); break;
        case 'G': s += '>'; break;
        case 'L': s += '<'; break;
        case 'B': s += '|'; break;
        case 'Q': s += '='; break;
        case '$': s += '$'; break;
        case 'T': s += time_text(); break;
        case 'D': s += date_text(); break;
        case 'V': {
            uint16_t v = dos::version();
            s += format("MS-DOS Version %d.%02d", v >> 8, v & 0xFF);
            break;
        }
        case '_': s += "\r\n"; break;
        case 'H': s += "\b \b"; break;
        case 'E': s += '\x1b'; break;
        default: break;
        }
    }
    return s;
}

}  // namespace vm::dosvm::shell
