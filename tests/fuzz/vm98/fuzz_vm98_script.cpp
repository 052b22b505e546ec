// Script text from outside: the parser either gives commands or refuses
// the text with a UsageError naming the line; nothing else escapes it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "apps/vm98/options.h"
#include "apps/vm98/frontends/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    try {
        for (const vm98::ScriptCommand &c : vm98::parse_script(text, "fuzz"))
            if (c.line < 1) __builtin_trap();
    } catch (const vm98::UsageError &e) {
        if (std::string(e.what()).rfind("fuzz:", 0) != 0) __builtin_trap();
    }
    return 0;
}
