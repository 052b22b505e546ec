/*
 * Translates key text into a list of KeyActions, each typed byte paired with the key that would
 * give it. parse reads a small notation of plain bytes, backslash escapes and <NAME> forms, while
 * typed_bytes takes its input literally. Both send plain bytes through a ByteKeys object, which
 * remembers whether a Shift-JIS trail byte is due, so one object has to see the bytes of a string
 * in order. Names are looked up in constant tables after upper-casing, and text that cannot be
 * understood throws std::invalid_argument.
 */
#include "vm/frontend/keynames.h"

#include "platform/sjis.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>
#include <string>

namespace vm::keynames {

namespace {

// Letters in alphabetical order, as key codes.
constexpr std::array<uint8_t, 26> letter_scan = {
    scan_a, scan_b, scan_c, scan_d, scan_e, scan_f, scan_g, scan_h, scan_i, scan_j, scan_k, scan_l, scan_m,
    scan_n, scan_o, scan_p, scan_q, scan_r, scan_s, scan_t, scan_u, scan_v, scan_w, scan_x, scan_y, scan_z,
};

// Two characters may share a scan code, as '-' and '=' do: the shift state is not recorded, and
// the character code sent along tells them apart.
struct CharKey {
    char c;
    uint8_t scan;
};

// Signs of the JIS keyboard, unshifted and shifted, by the key that gives
// them.
constexpr CharKey sign_keys[] = {
    {'-', scan_minus}, {'=', scan_minus}, {'^', scan_caret}, {'~', scan_caret}, {'\\', scan_yen},
    {'|', scan_yen}, {'@', scan_at}, {'`', scan_at}, {'[', scan_lbracket}, {'{', scan_lbracket},
    {';', scan_semicolon}, {'+', scan_semicolon}, {':', scan_colon}, {'*', scan_colon},
    {']', scan_rbracket}, {'}', scan_rbracket}, {',', scan_comma}, {'<', scan_comma},
    {'.', scan_period}, {'>', scan_period}, {'/', scan_slash}, {'?', scan_slash},
    {'_', scan_underscore}, {' ', scan_space}, {'!', scan_1}, {'"', scan_2}, {'#', scan_3},
    {'$', scan_4}, {'%', scan_5}, {'&', scan_6}, {'\'', scan_7}, {'(', scan_8}, {')', scan_9},
    {'\r', scan_return}, {'\t', scan_tab}, {'\b', scan_bs}, {'\x1b', scan_esc}, {'\x7f', scan_del},
};

constexpr uint8_t char_none = 0x00;  // the character code of keys that give none

// Named keys typed with <NAME>.
struct NamedKey {
    std::string_view name;
    uint8_t scan;
    // The character code typed along with the key; scan_code ignores it, as a press or release
    // carries only the scan code.
    uint8_t code;
};

constexpr NamedKey named_keys[] = {
    {"RETURN", scan_return, '\r'}, {"ESC", scan_esc, 0x1B},        {"BS", scan_bs, 0x08},
    {"TAB", scan_tab, '\t'},       {"SPACE", scan_space, ' '},      {"COPY", scan_copy, char_none},
    {"F1", scan_f1, char_none},    {"F2", scan_f2, char_none},      {"F3", scan_f3, char_none},
    {"F4", scan_f4, char_none},    {"F5", scan_f5, char_none},      {"F6", scan_f6, char_none},
    {"F7", scan_f7, char_none},    {"F8", scan_f8, char_none},      {"F9", scan_f9, char_none},
    {"F10", scan_f10, char_none},  {"UP", scan_up, char_none},      {"DOWN", scan_down, char_none},
    {"LEFT", scan_left, char_none}, {"RIGHT", scan_right, char_none}, {"INS", scan_ins, char_none},
    {"DEL", scan_del, char_none},  {"HOME", scan_home, char_none},  {"HELP", scan_help, char_none},
    {"ROLLUP", scan_rollup, char_none}, {"ROLLDOWN", scan_rolldown, char_none},
    {"XFER", scan_xfer, char_none}, {"NFER", scan_nfer, char_none},
    {"VF1", scan_vf1, char_none},  {"VF2", scan_vf2, char_none},    {"VF3", scan_vf3, char_none},
    {"VF4", scan_vf4, char_none},  {"VF5", scan_vf5, char_none},
};

// Keys only held, never typed.
constexpr NamedKey held_only_keys[] = {
    {"SHIFT", scan_shift, 0}, {"CAPS", scan_caps, 0}, {"KANA", scan_kana, 0},
    {"GRPH", scan_grph, 0},   {"CTRL", scan_ctrl, 0}, {"STOP", scan_stop, 0},
};

std::string upper(std::string_view s) {
    std::string u(s);
    // The cast matters: std::toupper is undefined for negative values, which bytes from 80h up
    // would be where char is signed.
    for (auto &c : u) c = char(std::toupper(uint8_t(c)));
    return u;
}

// Matches exactly, so the caller passes a name already through upper(). Null means only that the
// name is not in named_keys; it may still be a held-only key.
const NamedKey *find_named(std::string_view upper_name) {
    for (const auto &k : named_keys)
        if (k.name == upper_name) return &k;
    return nullptr;
}

[[noreturn]] void unknown(std::string_view name) {
    throw std::invalid_argument("unknown key name: " + std::string(name));
}

// Gives 0 to 15, or -1 for a character that is no hex digit, which parse turns into an error.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = char(std::toupper(uint8_t(c)));
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// <NAME>: a typed key, CTRL+letter, STOP, or a held key's press/release.
KeyAction named_action(std::string_view name) {
    std::string u = upper(name);
    // "<+SHIFT>" presses and "<-SHIFT>" releases. scan_code resolves the rest, so letters, digits
    // and typed-key names can be held as well, and an unknown name throws there. A sign alone is
    // not taken as a prefix and ends up as an unknown name.
    if (u.size() > 1 && (u[0] == '+' || u[0] == '-')) {
        uint8_t scan = scan_code(std::string_view(u).substr(1));
        return u[0] == '+' ? KeyAction::pressed(scan) : KeyAction::released(scan);
    }
    // STOP needs its own case: it is listed only among the held keys, so find_named would miss it.
    // "<+STOP>" was handled above as an ordinary press.
    if (u == "STOP") return KeyAction::stop_key();
    // CTRL+C has 'C' at index 5: it types the C key with code 'C' - 'A' + 1 = 3.
    if (u.size() == 6 && u.starts_with("CTRL+") && u[5] >= 'A' && u[5] <= 'Z')
        return KeyAction::typed(letter_scan[u[5] - 'A'], uint8_t(u[5] - 'A' + 1));
    if (const NamedKey *k = find_named(u)) return KeyAction::typed(k->scan, k->code);
    unknown(name);
}

// Plain bytes as typed keys, one after another. The byte after a Shift-JIS
// lead byte is its trail byte: both come from the FEP, not from a key,
// whatever sign the trail byte's value is.
class ByteKeys {
public:
    KeyAction operator()(uint8_t c) {
        // The action is built before the flag changes, since the flag still describes this byte.
        // For 83h 5Ch, the second byte goes out with scan_none instead of the yen key.
        KeyAction a = KeyAction::typed(trail_next_ ? uint8_t(scan_none) : scan_for_char(c), c);
        // A trail byte may itself lie in the lead-byte range; the first test stops it from opening
        // another pair.
        trail_next_ = !trail_next_ && sjis::iskanji(c);
        return a;
    }
    // A named key came between: the next byte starts afresh.
    void restart() { trail_next_ = false; }

private:
    // True only between a lead byte and the byte that follows it.
    bool trail_next_ = false;
};

}  // namespace

// Upper and lower case give the same key, and a character without a key gives scan_none rather
// than an error.
uint8_t scan_for_char(uint8_t c) {
    if (c >= 'a' && c <= 'z') return letter_scan[c - 'a'];
    if (c >= 'A' && c <= 'Z') return letter_scan[c - 'A'];
    if (c >= '1' && c <= '9') return uint8_t(scan_1 + (c - '1'));
    if (c == '0') return scan_0;
    if (c >= 0x01 && c <= 0x1A && c != '\r' && c != '\t' && c != '\b') return letter_scan[c - 1];  // CTRL+letter
    for (const auto &k : sign_keys)
        if (uint8_t(k.c) == c) return k.scan;
    return scan_none;
}

uint8_t scan_code(std::string_view name) {
    std::string u = upper(name);
    // Only letters and digits may stand for themselves. A single sign such as "-" falls through to
    // the tables, matches nothing there and throws.
    if (u.size() == 1) {
        char c = u[0];
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return scan_for_char(uint8_t(c));
    }
    for (const auto &k : held_only_keys)
        if (k.name == u) return k.scan;
    if (const NamedKey *k = find_named(u)) return k->scan;
    unknown(name);
}

// No notation is read here: '<' and '\' are typed as they stand, and each input byte gives exactly
// one action.
std::vector<KeyAction> typed_bytes(std::string_view bytes) {
    std::vector<KeyAction> out;
    ByteKeys typed_byte;
    for (char c : bytes) out.push_back(typed_byte(uint8_t(c)));
    return out;
}

std::vector<KeyAction> parse(std::string_view s) {
    std::vector<KeyAction> out;
    ByteKeys typed_byte;
    std::size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '<') {
            // The name runs to the nearest '>', so it cannot contain one. Outside a name, '>' is
            // an ordinary typed byte.
            std::size_t end = s.find('>', i + 1);
            if (end == std::string_view::npos) throw std::invalid_argument("unterminated key name: " + std::string(s.substr(i)));
            if (end == i + 1) {
                out.push_back(typed_byte('<'));  // "<>" is the sign itself
                i = end + 1;
                continue;
            }
            typed_byte.restart();
            out.push_back(named_action(s.substr(i + 1, end - i - 1)));
            i = end + 1;
            continue;
        }
        if (c != '\\') {
            out.push_back(typed_byte(uint8_t(c)));
            ++i;
            continue;
        }
        if (i + 1 >= s.size()) throw std::invalid_argument("a lone backslash at the end of the keys");
        char e = s[i + 1];
        // Steps past the backslash and the escape letter, so in the 'x' case i is already at the
        // first hex digit.
        i += 2;
        switch (e) {
        case 'r': out.push_back(typed_byte('\r')); break;
        case 'n': out.push_back(typed_byte('\n')); break;
        case 't': out.push_back(typed_byte('\t')); break;
        case 'e': out.push_back(typed_byte(0x1B)); break;
        case '\\': out.push_back(typed_byte('\\')); break;
        case '"': out.push_back(typed_byte('"')); break;
        case '<': out.push_back(typed_byte('<')); break;
        case 'x': {
            // Exactly two digits are taken, and running out of text counts as a bad digit.
            // "\x83\x5C" types 83h, then 5Ch as its trail byte, just as the raw bytes do in
            // typed_bytes.
            int hi = i < s.size() ? hex_digit(s[i]) : -1;
            int lo = i + 1 < s.size() ? hex_digit(s[i + 1]) : -1;
            if (hi < 0 || lo < 0) throw std::invalid_argument("bad \\x escape in the keys: " + std::string(s.substr(i - 2, 4)));
            out.push_back(typed_byte(uint8_t(hi * 16 + lo)));
            i += 2;
            break;
        }
        default: throw std::invalid_argument(std::string("unknown escape in the keys: \\") + e);
        }
    }
    return out;
}

}  // namespace vm::keynames
