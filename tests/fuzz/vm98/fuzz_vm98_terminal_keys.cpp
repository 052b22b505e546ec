// Bytes from a terminal, cut anywhere: every key decoded is valid --keys
// notation, and what is left pending is only the start of a sequence.
#include <cstddef>
#include <cstdint>
#include <string>

#include "apps/vm98/frontends/terminal.h"
#include "vm/frontend/keynames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t cut = data[0] % size;   // where the first read ends
    const std::string bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
    std::string pending = bytes.substr(0, cut);
    auto check = [](const std::vector<vm98::TerminalKey> &keys) {
        for (const auto &k : keys)
            if (k.kind == vm98::TerminalKey::Kind::keys) vm::keynames::parse(k.notation);   // throws on a bad one
    };
    check(vm98::decode_terminal_keys(pending, false));
    if (pending.size() >= 16) __builtin_trap();   // at most a cut escape sequence or UTF-8 character
    pending += bytes.substr(cut);
    check(vm98::decode_terminal_keys(pending, true));
    if (!pending.empty()) __builtin_trap();
    return 0;
}
