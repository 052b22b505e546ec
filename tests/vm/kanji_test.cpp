// Shift-JIS and JIS to and from UTF-8, against iconv's tables and our NEC rows.
#include <gtest/gtest.h>

#include "platform/sjis.h"
#include "vm/view/kanji.h"

namespace {

using vm::kanji::jis_to_utf8;
using vm::kanji::sjis_to_utf8;
using vm::kanji::utf8_to_jis;
using vm::kanji::utf8_to_sjis;

struct TextCase {
    const char *sjis;
    const char *utf8;
};

// Round trips: ASCII, half-width katakana, JIS row 8 box drawing, NEC row 13,
// ordinary kanji, and the NEC rows 9-11 only our table knows.
const TextCase round_trips[] = {
    {"A:\\GAME>", "A:\\GAME>"},
    {"\xB1\xB2\xDF", "ｱｲﾟ"},
    {"\x83\x68\x83\x89\x83\x43\x83\x75\x82\x60\x81\x46", "ドライブＡ："},
    {"\x84\x9F\x84\xA0", "─│"},
    {"\x87\x40", "①"},
    {"\x88\x9F", "亜"},
    {"\x85\x40", "!"},          // NEC row 9: the single-cell '!'
    {"\x86\x40", "▁"},          // NEC row 11: the lower 1/8 block
};

TEST(Kanji, RoundTripsTextBothWays) {
    for (const auto &c : round_trips) {
        auto u = sjis_to_utf8(c.sjis);
        ASSERT_TRUE(u) << c.utf8;
        EXPECT_EQ(*u, c.utf8);
        if (std::string_view(c.sjis) == "\x85\x40") continue;  // '!' encodes as the ASCII byte
        auto back = utf8_to_sjis(c.utf8);
        ASSERT_TRUE(back) << c.utf8;
        EXPECT_EQ(*back, c.sjis) << c.utf8;
    }
}

TEST(Kanji, RejectsWhatIsNoCharacter) {
    const char *bad_sjis[] = {"\x80", "\xA0", "\xFD", "\x82", "\x82\x20", "\x86\xA0\x41"};
    for (const char *s : bad_sjis) EXPECT_FALSE(sjis_to_utf8(s)) << std::hex << int(uint8_t(s[0]));
    EXPECT_FALSE(utf8_to_sjis("\xC3"));          // cut-off UTF-8
    EXPECT_FALSE(utf8_to_sjis("€"));             // no Shift-JIS code
}

// Host text as DOS takes it: '\' and the yen sign both 5Ch, kanji whose
// second byte is 5Ch kept whole, and text with no Shift-JIS form refused.
TEST(Kanji, HostTextBecomesShiftJis) {
    struct Case {
        const char *utf8;
        const char *sjis;   // null: refused
    };
    const Case cases[] = {
        {"md c:\\表", "md c:\\\x95\x5C"},
        {"c:¥GAME¥表", "c:\\GAME\\\x95\x5C"},
        {"ｱ①亜", "\xB1\x87\x40\x88\x9F"},
        {"▁", "\x86\x40"},
        {"", ""},
        {"€", nullptr},
        {"a😀", nullptr},
        {"\xC2", nullptr},      // the yen sign's first byte alone
        {"\xFF", nullptr},
    };
    for (const auto &k : cases) {
        auto got = vm::kanji::host_text_to_sjis(k.utf8);
        if (k.sjis == nullptr) {
            EXPECT_FALSE(got) << k.utf8;
        } else {
            ASSERT_TRUE(got) << k.utf8;
            EXPECT_EQ(*got, k.sjis) << k.utf8;
        }
    }
}

// Every JIS code of the standard rows agrees with iconv on the Shift-JIS
// bytes that the run-time's conversion gives; the NEC rows come from our
// table and are single characters.
TEST(Kanji, JisAgreesWithTheShiftJisConversion) {
    int converted = 0;
    for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
        for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
            uint16_t jis = uint16_t(j1 << 8 | j2);
            uint16_t s = sjis::jistojms(jis);
            const char bytes[3] = {char(s >> 8), char(s), 0};
            auto via_sjis = sjis_to_utf8(bytes);
            auto direct = jis_to_utf8(jis);
            ASSERT_EQ(bool(via_sjis), bool(direct)) << std::hex << jis;
            if (!direct) continue;
            EXPECT_EQ(*direct, *via_sjis);
            ++converted;
        }
    }
    EXPECT_GT(converted, 7000);  // all of JIS X 0208 and the NEC rows
    EXPECT_EQ(jis_to_utf8(0x2341), "Ａ");
    EXPECT_FALSE(jis_to_utf8(0x2020));
    EXPECT_FALSE(jis_to_utf8(0x217F));
}

TEST(Kanji, OneCharacterToJis) {
    EXPECT_EQ(utf8_to_jis("Ａ"), uint16_t{0x2341});
    EXPECT_EQ(utf8_to_jis("亜"), uint16_t{0x3021});
    EXPECT_FALSE(utf8_to_jis("A"));
    EXPECT_FALSE(utf8_to_jis("亜亜"));
}

TEST(Kanji, AnkCodesAsTheScreenShowsThem) {
    struct Case {
        uint8_t code;
        const char *utf8;
    } cases[] = {
        {'A', "A"}, {0x00, " "}, {0x7F, " "}, {0x80, "▁"}, {0x86, "▇"}, {0x87, "█"},
        {0x88, "▏"}, {0x8E, "▉"}, {0x8F, "┼"}, {0xA0, " "}, {0xA1, "｡"}, {0xDF, "ﾟ"},
    };
    for (const auto &c : cases) EXPECT_EQ(vm::kanji::ank_to_utf8(c.code), c.utf8) << std::hex << int(c.code);
}

}  // namespace
