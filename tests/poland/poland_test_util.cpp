/*
 * Turns hexadecimal text into bytes and back, and runs the compiler and the calculator on buffers
 * whose guard bytes show stray writes. Code from compile passes through run_text to run_code,
 * while run_list takes a ready list. Both kinds of run end in on_block, which sets up the block,
 * points the message hook at collect and checks the guards. The collected text is shared by the
 * whole process, so runs must not overlap or nest.
 */
#include "poland_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <functional>

#include "poland.h"

namespace poland_test {

namespace {

constexpr uint8_t guard_byte = 0xA5;
constexpr size_t guard_bytes = 64;

int hex_digit(char ch)
{
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Global because kop_calcmsg is a plain function pointer, with no argument through which a per-run
// buffer could be passed.
std::string collected;

void collect(const char *msg)
{
    collected += msg;
}

// Runs one calculator call on a guarded block of block_bytes, collecting
// its messages.
ran on_block(const bytes &init, int block_bytes, const std::function<int32_t(char *)> &call)
{
    // Layout: guard, block, guard. With the default 516 bytes the block is area[64..579] and the
    // back guard area[580..643].
    std::vector<char> area(guard_bytes + static_cast<size_t>(block_bytes) + guard_bytes,
                           static_cast<char>(guard_byte));
    char *block = area.data() + guard_bytes;
    std::memset(block, 0, static_cast<size_t>(block_bytes));
    // Precondition: init is no longer than block_bytes, as the copy has no bound of its own and
    // would run on into the back guard.
    std::copy(init.begin(), init.end(), block);
    collected.clear();
    void (*saved)(const char *) = kop_calcmsg;
    kop_calcmsg = collect;
    ran r;
    r.result = call(block);
    kop_calcmsg = saved;
    r.messages = collected;
    r.data.assign(block, block + block_bytes);
    r.guard_ok = true;
    for (size_t k = 0; k < guard_bytes; ++k)
        if (static_cast<uint8_t>(area[k]) != guard_byte ||
            static_cast<uint8_t>(area[guard_bytes + static_cast<size_t>(block_bytes) + k]) != guard_byte)
            r.guard_ok = false;
    return r;
}

}  // namespace

const std::string error1_sjis =
    "error1 \x82\xb1\x82\xcc\x83\x81\x83\x62\x83\x5a\x81\x5b\x83\x57\x82\xaa\x8f\x6f\x82\xbd"
    "\x82\xe7\x8a\x4a\x94\xad\x92\x53\x93\x96\x82\xc9\x98\x41\x97\x8d\x89\xba\x82\xb3\x82\xa2\n";
const std::string error2_sjis =
    "error2 \x82\xb1\x82\xcc\x83\x81\x83\x62\x83\x5a\x81\x5b\x83\x57\x82\xaa\x8f\x6f\x82\xbd"
    "\x82\xe7\x8a\x4a\x94\xad\x92\x53\x93\x96\x82\xc9\x98\x41\x97\x8d\x89\xba\x82\xb3\x82\xa2\n";

bytes from_hex(const std::string &hex)
{
    bytes out;
    int high = -1;
    for (char ch : hex) {
        if (ch == ' ' || ch == ',')
            continue;
        // Digits pair up across blanks: 2C gives high = 2, then 2 * 16 + 12 = 44.
        int d = hex_digit(ch);
        if (d < 0) {
            ADD_FAILURE() << "not hexadecimal: " << hex;
            return out;
        }
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + d));
            high = -1;
        }
    }
    if (high >= 0)
        ADD_FAILURE() << "odd number of digits: " << hex;
    return out;
}

std::string to_hex(const bytes &b)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t v : b) {
        if (!out.empty())
            out += ' ';
        out += digits[v >> 4];
        out += digits[v & 15];
    }
    return out;
}

compiled compile(const std::string &text)
{
    // Room for five bytes of code per byte of text and the end mark; the rest
    // is a guard.
    size_t room = 5 * text.size() + 1;
    std::vector<char> buf(room + guard_bytes, static_cast<char>(guard_byte));
    compiled c;
    c.length = kop_poland(text.c_str(), buf.data());
    // The end mark follows what was written, so find it from the guard side:
    // the first guard byte lies just past it.
    size_t end = room + guard_bytes;
    while (end > 0 && static_cast<uint8_t>(buf[end - 1]) == guard_byte)
        --end;
    c.guard_ok = end <= room;
    c.end_mark = end > 0 && buf[end - 1] == code_endmark;
    // Drops the end mark: nine bytes of code and the mark give end = 10 and nine bytes here. A
    // buffer left untouched gives end = 0 and an empty result.
    c.written.assign(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(end > 0 ? end - 1 : 0));
    return c;
}

listed compile_list(const std::string &text)
{
    // A writable copy, since kop_polands puts NULs into the text it is given; the terminator added
    // here is cut off again below.
    std::vector<char> src(text.begin(), text.end());
    src.push_back(0);
    std::vector<char> buf(6 * text.size() + 2 + guard_bytes, static_cast<char>(guard_byte));
    listed l;
    l.length = kop_polands(src.data(), buf.data());
    l.list.assign(buf.begin(), buf.begin() + l.length);
    l.text.assign(src.begin(), src.end() - 1);
    return l;
}

ran run_code(const bytes &code, const bytes &init, int block_bytes)
{
    // compile leaves the end mark out of written, so the 0 appended here is what the calculator
    // meets after the last item.
    bytes terminated = code;
    terminated.push_back(0);
    return on_block(init, block_bytes, [&](char *block) {
        return kop_calc(reinterpret_cast<const char *>(terminated.data()), block);
    });
}

ran run_text(const std::string &text, const bytes &init, int block_bytes)
{
    compiled c = compile(text);
    // Does not stop the run: a text that fails to compile is reported and whatever was written is
    // still calculated.
    EXPECT_GT(c.length, 0) << "does not compile: " << text;
    return run_code(c.written, init, block_bytes);
}

ran run_list(const bytes &list, int num, const bytes &init, int block_bytes)
{
    return on_block(init, block_bytes, [&](char *block) {
        return kop_calcs(reinterpret_cast<const char *>(list.data()), static_cast<int16_t>(num), block);
    });
}

}  // namespace poland_test
