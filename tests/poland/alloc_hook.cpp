// Replaces the global allocation functions so that a test can tell nothrow
// blocks (the parser's nodes) from every other block: each block carries a
// header with its kind, and release reads it back.
#include "alloc_hook.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

enum kind : unsigned { plain_block = 0x504C4E21u, nothrow_block = 0x4E4F5448u };

struct alignas(std::max_align_t) header {
    unsigned kind;
};

long live = 0;
long calls = 0;
long fail_at = 0;

void *take(std::size_t size, kind k)
{
    auto *h = static_cast<header *>(std::malloc(sizeof(header) + (size ? size : 1)));
    if (h == nullptr)
        return nullptr;
    h->kind = k;
    return h + 1;
}

void give(void *p)
{
    if (p == nullptr)
        return;
    header *h = static_cast<header *>(p) - 1;
    if (h->kind == nothrow_block)
        --live;
    std::free(h);
}

}  // namespace

namespace alloc_hook {

long nothrow_live() { return live; }
long nothrow_calls() { return calls; }

void reset(long fail_call)
{
    calls = 0;
    fail_at = fail_call;
}

}  // namespace alloc_hook

void *operator new(std::size_t size)
{
    void *p = take(size, plain_block);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void *operator new[](std::size_t size)
{
    return operator new(size);
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    ++calls;
    if (calls == fail_at)
        return nullptr;
    void *p = take(size, nothrow_block);
    if (p != nullptr)
        ++live;
    return p;
}

void operator delete(void *p) noexcept { give(p); }
void operator delete(void *p, std::size_t) noexcept { give(p); }
void operator delete[](void *p) noexcept { give(p); }
void operator delete[](void *p, std::size_t) noexcept { give(p); }
