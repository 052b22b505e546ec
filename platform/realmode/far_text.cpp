// A text in another segment, as a pointer the program can read it through:
// in the real-mode build a data pointer reaches DGROUP only, so the text is
// copied into DGROUP. Copies are kept for the whole run, so that what
// getenv hands out stays valid; a text asked for again, unchanged, gives
// the same copy.
#include "platform/crt_detail.h"

namespace crt::detail {

namespace {

// Limit: 16 different texts and 2 KB of them in one run; past either, the
// text is not found (getenv answers as for a name that is not set).
constexpr int copies_max = 16;
constexpr uint16_t pool_bytes = 2048;

struct Copy {
    uint16_t seg, off;
    uint16_t at;   // in s_pool
};

Copy s_copies[copies_max] = {};
int s_copy_count = 0;
char s_pool[pool_bytes] = {};
uint16_t s_pool_used = 0;

// Whether the copy at `at` still matches the text at seg:off.
bool unchanged(uint16_t at, uint16_t seg, uint16_t off) {
    for (uint16_t i = 0;; i++) {
        char c = char(cpu::peekb(seg, uint16_t(off + i)));
        if (s_pool[at + i] != c) return false;
        if (c == '\0') return true;
    }
}

}  // namespace

const char *far_text(uint16_t seg, uint16_t off) {
    for (int i = 0; i < s_copy_count; i++) {
        const Copy &c = s_copies[i];
        if (c.seg == seg && c.off == off && unchanged(c.at, seg, off)) return s_pool + c.at;
    }
    if (s_copy_count == copies_max) return nullptr;
    uint16_t n = 0;
    while (cpu::peekb(seg, uint16_t(off + n)) != 0) {
        if (++n == 0) return nullptr;   // no end within the segment
    }
    if (s_pool_used + n + 1u > pool_bytes) return nullptr;
    uint16_t at = s_pool_used;
    cpu::read_far(seg, off, s_pool + at, uint16_t(n + 1));
    s_pool_used = uint16_t(s_pool_used + n + 1);
    s_copies[s_copy_count++] = Copy{seg, off, at};
    return s_pool + at;
}

}  // namespace crt::detail
