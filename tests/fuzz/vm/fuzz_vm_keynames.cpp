// Any --keys text either parses or is refused with std::invalid_argument;
// every typed byte of plain text keeps its value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "vm/frontend/keynames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    try {
        auto actions = vm::keynames::parse(text);
        if (text.find_first_of("<\\") == std::string_view::npos) {
            if (actions.size() != text.size()) std::abort();
            for (std::size_t i = 0; i < text.size(); ++i)
                if (actions[i].code != uint8_t(text[i])) std::abort();
        }
    } catch (const std::invalid_argument &) {
    }
    return 0;
}
