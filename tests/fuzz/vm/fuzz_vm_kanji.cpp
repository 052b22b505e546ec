// Shift-JIS text that converts to UTF-8 converts back, and the text it
// gives converts to the same UTF-8 again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vm/view/kanji.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    std::string_view sjis(reinterpret_cast<const char *>(data), size);
    auto utf8 = vm::kanji::sjis_to_utf8(sjis);
    if (!utf8) return 0;
    auto back = vm::kanji::utf8_to_sjis(*utf8);
    if (!back) std::abort();
    auto again = vm::kanji::sjis_to_utf8(*back);
    if (!again || *again != *utf8) std::abort();
    (void)vm::kanji::utf8_to_sjis(sjis);  // any bytes as UTF-8: must not crash
    return 0;
}
