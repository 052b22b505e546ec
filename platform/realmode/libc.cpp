// What the compiler and the freestanding headers expect of a C and C++
// library, for a program without one: the <cstring> functions the system's
// code calls (and the compiler's own block moves call), and operator new
// and delete over the heap in DGROUP. <cstring> is not included here: its
// C++ overloads of strchr and the like would hide the C functions defined.
#include <cstddef>
#include <new>

#include "platform/realmode/realmode.h"

extern "C" {

// Laid out by the linker script: the heap between the zeroed data and the
// stack.
extern char __heap_start[], __heap_end[];

// Doublewords, then the bytes left over: a REP MOVSD moves four bytes in
// the time REP MOVSB takes for one.
void *memcpy(void *dst, const void *src, std::size_t n) {
    void *d = dst;
    std::size_t dwords = n / 4;
    asm volatile("rep movsl\n\tmovl %3, %%ecx\n\trep movsb"
                 : "+D"(d), "+S"(src), "+c"(dwords)
                 : "rm"(n % 4)
                 : "memory");
    return dst;
}

void *memmove(void *dst, const void *src, std::size_t n) {
    auto *d = static_cast<uint8_t *>(dst);
    auto *s = static_cast<const uint8_t *>(src);
    if (d <= s || d >= s + n) return memcpy(dst, src, n);
    // Overlapping, the destination above: backwards, with the direction
    // flag set only for this one instruction.
    uint8_t *dl = d + n - 1;
    const uint8_t *sl = s + n - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(dl), "+S"(sl), "+c"(n) : : "memory");
    return dst;
}

void *memset(void *dst, int c, std::size_t n) {
    void *d = dst;
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
    return dst;
}

int memcmp(const void *a, const void *b, std::size_t n) {
    auto *p = static_cast<const uint8_t *>(a);
    auto *q = static_cast<const uint8_t *>(b);
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
    }
    return 0;
}

std::size_t strlen(const char *s) {
    std::size_t n = 0;
    while (s[n] != '\0') ++n;
    return n;
}

char *strcpy(char *dst, const char *src) {
    char *d = dst;
    while ((*d++ = *src++) != '\0') {
    }
    return dst;
}

char *strcat(char *dst, const char *src) {
    strcpy(dst + strlen(dst), src);
    return dst;
}

int strcmp(const char *a, const char *b) {
    for (;; ++a, ++b) {
        auto x = uint8_t(*a), y = uint8_t(*b);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

int strncmp(const char *a, const char *b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        auto x = uint8_t(a[i]), y = uint8_t(b[i]);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
    return 0;
}

char *strchr(const char *s, int c) {
    for (;; ++s) {
        if (*s == char(c)) return const_cast<char *>(s);
        if (*s == '\0') return nullptr;
    }
}

char *strrchr(const char *s, int c) {
    const char *found = nullptr;
    for (;; ++s) {
        if (*s == char(c)) found = s;
        if (*s == '\0') return const_cast<char *>(found);
    }
}

char *strpbrk(const char *s, const char *set) {
    for (; *s != '\0'; ++s) {
        for (const char *p = set; *p != '\0'; ++p) {
            if (*s == *p) return const_cast<char *>(s);
        }
    }
    return nullptr;
}

}  // extern "C"

// ---- the heap ---------------------------------------------------------------
//
// Blocks in address order, each behind a header of its size (the header
// included) and whether it is in use; first fit, a free block split when the
// rest can hold a block of its own, neighbours merged when freed.

namespace realmode {

namespace {

struct Block {
    uint16_t bytes;
    uint16_t used;
};

constexpr uint16_t block_align = 4;
constexpr uint16_t header_bytes = sizeof(Block);

bool s_heap_ready = false;

Block *first() { return reinterpret_cast<Block *>(__heap_start); }
Block *next(Block *b) { return reinterpret_cast<Block *>(reinterpret_cast<char *>(b) + b->bytes); }
bool in_heap(Block *b) { return reinterpret_cast<char *>(b) < __heap_end; }

void heap_init() {
    s_heap_ready = true;
    first()->bytes = uint16_t(__heap_end - __heap_start);
    first()->used = 0;
}

}  // namespace

void *heap_alloc(std::size_t bytes) {
    if (!s_heap_ready) heap_init();
    std::size_t need = (bytes + header_bytes + block_align - 1) & ~std::size_t(block_align - 1);
    if (need > std::size_t(__heap_end - __heap_start)) return nullptr;
    for (Block *b = first(); in_heap(b); b = next(b)) {
        if (b->used || b->bytes < need) continue;
        if (b->bytes - need >= header_bytes + block_align) {
            Block *rest = reinterpret_cast<Block *>(reinterpret_cast<char *>(b) + need);
            rest->bytes = uint16_t(b->bytes - need);
            rest->used = 0;
            b->bytes = uint16_t(need);
        }
        b->used = 1;
        return b + 1;
    }
    return nullptr;
}

void heap_free(void *p) {
    if (p == nullptr) return;
    static_cast<Block *>(p)[-1].used = 0;
    for (Block *b = first(); in_heap(b); b = next(b)) {
        if (b->used) continue;
        while (in_heap(next(b)) && !next(b)->used) b->bytes = uint16_t(b->bytes + next(b)->bytes);
    }
}

}  // namespace realmode

// No exceptions: every form of new answers null when the heap is full.
void *operator new(std::size_t bytes) { return realmode::heap_alloc(bytes); }
void *operator new[](std::size_t bytes) { return realmode::heap_alloc(bytes); }
void *operator new(std::size_t bytes, const std::nothrow_t &) noexcept { return realmode::heap_alloc(bytes); }
void *operator new[](std::size_t bytes, const std::nothrow_t &) noexcept { return realmode::heap_alloc(bytes); }
void operator delete(void *p) noexcept { realmode::heap_free(p); }
void operator delete[](void *p) noexcept { realmode::heap_free(p); }
void operator delete(void *p, std::size_t) noexcept { realmode::heap_free(p); }
void operator delete[](void *p, std::size_t) noexcept { realmode::heap_free(p); }
