// The run-time's formatter against the host's snprintf, which follows the
// same C rules for every conversion the formatter knows.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/crt.h"

namespace {

// crt::sprintf without the compiler's format check, for what the host's
// rules call wrong and the run-time defines.
int unchecked(char *buf, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = crt::vsprintf(buf, format, args);
    va_end(args);
    return n;
}

template <typename... Args>
void same_as_host(const char *format, Args... args) {
    char ours[256] = {};
    char host[256] = {};
    int n = crt::sprintf(ours, format, args...);
    int m = std::snprintf(host, sizeof host, format, args...);
    EXPECT_EQ(std::string(ours), std::string(host)) << "format \"" << format << "\"";
    EXPECT_EQ(n, m) << "format \"" << format << "\"";
}

TEST(CrtFormat, IntegersAsTheHostFormatsThem) {
    same_as_host("%d %i %d %d", 0, 42, -42, INT32_MIN);
    same_as_host("%5d|%-5d|%05d|%+d|% d|%+05d|%-+6d|", 42, 42, -42, 7, 7, -3, 9);
    same_as_host("%.3d|%.0d|%5.3d|%-8.4d|%08.3d|", 7, 0, -5, 12, 4);
    same_as_host("%u %u %x %X %o", 0u, 4000000000u, 0xBEEFu, 0xBEEFu, 8u);
    same_as_host("%#x %#X %#o %#o %#x %#.3o", 255u, 255u, 8u, 0u, 0u, 8u);
    same_as_host("%02X:%02X:%04X", 0x0Bu, 0x01u, 0x0002u);
    same_as_host("%hd %hu %hhd %hhu %hx", 70000, 70000, 300, 300, 0x12345);
    same_as_host("%*d|%-*d|%.*d|%*.*d", 6, 9, 6, 9, 4, 5, 6, 3, 1);
    same_as_host("%*d", -6, 9);
}

TEST(CrtFormat, TextAsTheHostFormatsIt) {
    same_as_host("%s|%8s|%-8s|%.2s|%8.2s|%.0s|", "abc", "abc", "abc", "abc", "abc", "abc");
    same_as_host("%c%c|%3c|%-3c|", 'a', 'b', 'z', 'y');
    same_as_host("100%% %s%s%04d.tmp", "A:\\", "tmp", 7);
    same_as_host("\x1b[%d;%dH", 12, 40);
    // Shift-JIS bytes pass unchanged, trail bytes that look like '%' too.
    same_as_host("\x83\x4e%s\x82\xa0", "\x95\x5c");
}

// The one difference on purpose: `l` means the program's 32-bit long, so
// "%ld" takes an int32_t where the host's snprintf would read 64 bits.
TEST(CrtFormat, LongIsThirtyTwoBits) {
    char ours[64];
    unchecked(ours, "%ld %lu %lX", int32_t(-2000000000), uint32_t(4000000000u), uint32_t(0x12AB34CD));
    EXPECT_STREQ(ours, "-2000000000 4000000000 12AB34CD");
}

TEST(CrtFormat, UnknownConversionsStayAsWritten) {
    char ours[64];
    int n = unchecked(ours, "a%qb%5yc", 1);
    EXPECT_STREQ(ours, "a%qb%5yc");
    EXPECT_EQ(n, 8);
}

}  // namespace
