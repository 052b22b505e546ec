// The tokenizer: one token a call, what it leaves in the current-token cell
// and where it leaves the text pointer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "poland_int.h"

namespace {

struct token {
    int mode;
    int32_t value;  // d.l for constants, the offset for variables, else unused
    int end;        // in_p after the call, as an offset into the text
    bool operator==(const token &) const = default;
};

std::ostream &operator<<(std::ostream &os, const token &t)
{
    return os << "{" << t.mode << ", " << t.value << ", " << t.end << "}";
}

// Every token of text up to and including the first end token.
std::vector<token> tokens(const std::string &text)
{
    std::vector<token> out;
    in_p = text.c_str();
    for (;;) {
        gchar();
        token t{op.mode, 0, static_cast<int>(in_p - text.c_str())};
        if (op.mode >= code_cconst && op.mode <= code_lconst)
            t.value = op.d.l;
        else if (op.mode >= code_cvar && op.mode <= code_lvar)
            t.value = static_cast<uint16_t>(op.d.i);
        out.push_back(t);
        if (op.mode == code_end || out.size() > 64)
            return out;
    }
}

struct tokens_case {
    const char *text;
    std::vector<token> expected;
};

class Tokens : public testing::TestWithParam<tokens_case> {};

TEST_P(Tokens, Read)
{
    EXPECT_EQ(tokens(GetParam().text), GetParam().expected) << "text: " << GetParam().text;
}

// Each token is {mode, value, in_p after it}; the list ends with the end token.
INSTANTIATE_TEST_SUITE_P(Numbers, Tokens, testing::Values(
    tokens_case{"  12", {{4, 12, 4}, {0, 0, 4}}},
    tokens_case{"\t\n12", {{4, 12, 4}, {0, 0, 4}}},
    tokens_case{"12c", {{2, 12, 3}, {0, 0, 3}}},
    tokens_case{"12i", {{3, 12, 3}, {0, 0, 3}}},
    tokens_case{"12L", {{4, 12, 3}, {0, 0, 3}}},
    tokens_case{"12C 12I 12l", {{2, 12, 3}, {3, 12, 7}, {4, 12, 11}, {0, 0, 11}}},
    tokens_case{"300c", {{2, 300, 4}, {0, 0, 4}}},  // the parser refuses it: beyond a char
    tokens_case{"0x1F", {{4, 31, 4}, {0, 0, 4}}},
    tokens_case{"0XffI", {{3, 255, 5}, {0, 0, 5}}},
    tokens_case{"0x1c", {{4, 28, 4}, {0, 0, 4}}},
    tokens_case{"0x1cc", {{4, 0x1cc, 5}, {0, 0, 5}}},
    tokens_case{"0x10000", {{4, 65536, 7}, {0, 0, 7}}},
    tokens_case{"0xFFFFFFFF", {{4, -1, 10}, {0, 0, 10}}},
    tokens_case{"012", {{4, 12, 3}, {0, 0, 3}}},
    tokens_case{"4294967295", {{4, -1, 10}, {0, 0, 10}}},
    tokens_case{"12ab", {{4, 12, 2}, {0, 0, 2}}}));

// Chosen: digits are read whole whatever their number, and the token keeps
// the value's low 32 bits (the parser refuses one beyond its width); "0x"
// without digits is 0.
INSTANTIATE_TEST_SUITE_P(NumberLimits, Tokens, testing::Values(
    tokens_case{"4294967296", {{4, 0, 10}, {0, 0, 10}}},
    tokens_case{"12345678901234567890",
                {{4, static_cast<int32_t>(12345678901234567890ull & 0xFFFFFFFFu), 20}, {0, 0, 20}}},
    tokens_case{"0000000000000000000000000000000000000007L", {{4, 7, 41}, {0, 0, 41}}},
    tokens_case{"0x123456789", {{4, 0x23456789, 11}, {0, 0, 11}}},
    tokens_case{"0x00000000000000000000ABCDEF", {{4, 0xABCDEF, 28}, {0, 0, 28}}},
    tokens_case{"0x", {{4, 0, 2}, {0, 0, 2}}},
    tokens_case{"0xi", {{3, 0, 3}, {0, 0, 3}}},
    tokens_case{"0xg", {{4, 0, 2}, {0, 0, 2}}}));

INSTANTIATE_TEST_SUITE_P(Variables, Tokens, testing::Values(
    tokens_case{"c10", {{5, 10, 3}, {0, 0, 3}}},
    tokens_case{"I0", {{6, 0, 2}, {0, 0, 2}}},
    tokens_case{"l", {{7, 0, 1}, {0, 0, 1}}},
    tokens_case{"C512 i65535 L7", {{5, 512, 4}, {6, 65535, 11}, {7, 7, 14}, {0, 0, 14}}},
    tokens_case{"cc", {{5, 0, 1}, {5, 0, 2}, {0, 0, 2}}},
    // The token keeps the low 16 bits of an offset's digits; the parser
    // refuses one beyond them.
    tokens_case{"i65536", {{6, 0, 6}, {0, 0, 6}}},
    tokens_case{"c70000", {{5, 4464, 6}, {0, 0, 6}}},
    tokens_case{"l000000000000000000000000004", {{7, 4, 28}, {0, 0, 28}}}));

INSTANTIATE_TEST_SUITE_P(Operators, Tokens, testing::Values(
    tokens_case{"+ - * / %", {{10, 0, 1}, {11, 0, 3}, {12, 0, 5}, {13, 0, 7}, {14, 0, 9}, {0, 0, 9}}},
    tokens_case{"== <= >= < > !=", {{15, 0, 2}, {16, 0, 5}, {17, 0, 8}, {18, 0, 10}, {19, 0, 12}, {20, 0, 15}, {0, 0, 15}}},
    tokens_case{"& && | ||", {{21, 0, 1}, {22, 0, 4}, {23, 0, 6}, {24, 0, 9}, {0, 0, 9}}},
    tokens_case{"= += -= ! ++ --", {{25, 0, 1}, {26, 0, 4}, {27, 0, 7}, {28, 0, 9}, {30, 0, 12}, {31, 0, 15}, {0, 0, 15}}},
    tokens_case{"()", {{34, 0, 1}, {35, 0, 2}, {0, 0, 2}}},
    tokens_case{"+=", {{26, 0, 2}, {0, 0, 2}}},
    tokens_case{"+ =", {{10, 0, 1}, {25, 0, 3}, {0, 0, 3}}},
    tokens_case{"<>", {{18, 0, 1}, {19, 0, 2}, {0, 0, 2}}},
    tokens_case{"&&&", {{22, 0, 2}, {21, 0, 3}, {0, 0, 3}}},
    tokens_case{"+++", {{30, 0, 2}, {10, 0, 3}, {0, 0, 3}}},
    tokens_case{"---=", {{31, 0, 2}, {27, 0, 4}, {0, 0, 4}}},
    tokens_case{"===", {{15, 0, 2}, {25, 0, 3}, {0, 0, 3}}},
    tokens_case{"!!=", {{28, 0, 1}, {20, 0, 3}, {0, 0, 3}}},
    tokens_case{"|||", {{24, 0, 2}, {23, 0, 3}, {0, 0, 3}}},
    tokens_case{"1-1", {{4, 1, 1}, {11, 0, 2}, {4, 1, 3}, {0, 0, 3}}}));

// A byte that starts no token is the end token and stays unread.
INSTANTIATE_TEST_SUITE_P(EndTokens, Tokens, testing::Values(
    tokens_case{"", {{0, 0, 0}}},
    tokens_case{"\r1", {{0, 0, 0}}},
    tokens_case{",1", {{0, 0, 0}}},
    tokens_case{"1;", {{4, 1, 1}, {0, 0, 1}}},
    tokens_case{"  .", {{0, 0, 2}}},
    tokens_case{"[", {{0, 0, 0}}},
    tokens_case{"x", {{0, 0, 0}}},
    tokens_case{"\x82\xa0", {{0, 0, 0}}},
    tokens_case{"\x7f", {{0, 0, 0}}}));

TEST(Tokenizer, EndTokenRepeatsWithoutMoving)
{
    const char *text = "12ab";
    in_p = text;
    gchar();
    for (int call = 0; call < 3; ++call) {
        gchar();
        EXPECT_EQ(op.mode, code_end);
        EXPECT_EQ(in_p, text + 2);
    }
}

TEST(Tokenizer, OperatorsAndEndLeaveTheValueAlone)
{
    for (const char *text : {"+", "&&", "(", "", ";"}) {
        in_p = text;
        op.d.l = 0x5A5A5A5A;
        gchar();
        int32_t value = op.d.l;  // a copy: the packed member is not aligned
        EXPECT_EQ(value, 0x5A5A5A5A) << "text: " << text;
    }
}

}  // namespace
