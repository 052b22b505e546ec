#include "vm/dos/fcb.h"

#include <string_view>

#include "platform/sjis.h"

namespace vm::dosvm {

namespace {

constexpr std::size_t fcb_off_drive = 0, fcb_off_name = 1, fcb_off_ext = 9, fcb_off_block = 12;
constexpr std::size_t name_width = 8, ext_width = 3;

bool is_separator(uint8_t c) { return std::string_view(":.;,=+ \t").find(char(c)) != std::string_view::npos; }

bool is_terminator(uint8_t c) {
    return c < 0x20 || c == ' ' || std::string_view(":.;,=+<>/\"[]\\|").find(char(c)) != std::string_view::npos;
}

uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }

}  // namespace

ParsedName parse_fcb_name(std::string_view text, uint8_t control, FcbImage &fcb,
                          const std::function<bool(int drive)> &drive_exists) {
    std::size_t at = 0;
    auto peek = [&](std::size_t k = 0) -> uint8_t { return at + k < text.size() ? uint8_t(text[at + k]) : 0; };
    auto skip_blanks = [&] {
        while (peek() == ' ' || peek() == '\t') ++at;
    };
    if (!(control & parse_keep_drive)) fcb[fcb_off_drive] = 0;
    if (!(control & parse_keep_name)) std::fill_n(fcb.begin() + fcb_off_name, name_width, uint8_t(' '));
    if (!(control & parse_keep_extension)) std::fill_n(fcb.begin() + fcb_off_ext, ext_width, uint8_t(' '));
    std::fill(fcb.begin() + fcb_off_block, fcb.end(), uint8_t(0));

    skip_blanks();
    if ((control & parse_skip_separator) && is_separator(peek()) && at < text.size()) {
        ++at;
        skip_blanks();
    }
    ParsedName out;
    if (!is_terminator(peek()) && peek(1) == ':') {
        int drive = upper(peek()) - 'A' + 1;
        fcb[fcb_off_drive] = uint8_t(drive);
        if (!drive_exists(drive)) out.result = parse_bad_drive;
        at += 2;
    }
    bool wild = false;
    // One field: up to `width` characters into fcb[off...]; the rest of the
    // word is taken and dropped.
    auto field = [&](std::size_t off, std::size_t width) {
        std::size_t put = 0;
        bool star = false;
        while (at < text.size() && !is_terminator(peek())) {
            uint8_t c = peek();
            if (sjis::iskanji(c) && at + 1 < text.size() && sjis::iskanji2(peek(1))) {
                if (!star && put + 2 <= width) {
                    fcb[off + put++] = c;
                    fcb[off + put++] = peek(1);
                }
                at += 2;
                continue;
            }
            ++at;
            if (c == '*') {
                wild = true;
                while (!star && put < width) fcb[off + put++] = '?';
                star = true;
                continue;
            }
            if (c == '?') wild = true;
            if (!star && put < width) fcb[off + put++] = upper(c);
        }
        while (put < width) fcb[off + put++] = ' ';
    };
    if (!is_terminator(peek())) field(fcb_off_name, name_width);
    if (peek() == '.' && at < text.size()) {
        ++at;
        field(fcb_off_ext, ext_width);
    }
    if (out.result != parse_bad_drive && wild) out.result = parse_wildcards;
    out.consumed = at;
    return out;
}

}  // namespace vm::dosvm
