// poland: a tool for people who write expressions for the evaluator.
// Compiles text into postfix code or code lists, shows the bytes, and runs
// the code on a data block, reporting the result, the messages and the bytes
// that changed. Where a text does not compile it shows the column where
// reading stopped.
#include <CLI/CLI.hpp>
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "apps/near_words.h"
#include "poland_int.h"

namespace {

using bytes = std::vector<uint8_t>;

constexpr const char *version = "1.0";

constexpr int exit_compiled = 0;
constexpr int exit_not_compiled = 1;
constexpr int exit_usage = 2;

constexpr int default_block_bytes = 516;
// Upper bound for --size, 1048576 bytes; make_block checks it before it allocates.
constexpr int max_block_bytes = 1 << 20;

// A usage error found after the command line was read.
struct usage_error {
    std::string what;
};

// --- text helpers -------------------------------------------------------------

std::string hex(const uint8_t *p, size_t n)
{
    // The high four bits come first: 05h gives digits 0 and 5. The reserve counts two digits and
    // one blank for each byte.
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(3 * n);
    for (size_t k = 0; k < n; ++k) {
        if (k)
            out += ' ';
        out += digits[p[k] >> 4];
        out += digits[p[k] & 15];
    }
    return out;
}

std::string hex(const bytes &b)
{
    return hex(b.data(), b.size());
}

// "05 00 ff" or "0500ff"; blanks, commas and colons between bytes are allowed.
std::optional<bytes> parse_hex(const std::string &text)
{
    bytes out;
    // The first digit of a pair waits in high, and -1 means none is waiting. In "05 00" the 0
    // waits, then the 5 makes 0 * 16 + 5. Separators are skipped without a look at high, so "0 5"
    // also reads as the one byte 05.
    int high = -1;
    for (char ch : text) {
        if (ch == ' ' || ch == ',' || ch == ':')
            continue;
        int d = ch >= '0' && ch <= '9' ? ch - '0'
              : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
              : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
              : -1;
        if (d < 0)
            return std::nullopt;
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + d));
            high = -1;
        }
    }
    // A digit still waiting means an odd count, which refuses the whole text. A text without
    // digits passes and gives no bytes.
    if (high >= 0)
        return std::nullopt;
    return out;
}

// The length of the well-formed UTF-8 sequence at s[at], or 0 when the
// bytes there are none (a stray continuation byte, a sequence cut short,
// an overlong form, a surrogate, past U+10FFFF).
size_t utf8_sequence(std::string_view s, size_t at)
{
    unsigned char b = static_cast<unsigned char>(s[at]);
    size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 0;
    if (n == 0 || at + n > s.size())
        return 0;
    uint32_t cp = b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        unsigned char c = static_cast<unsigned char>(s[at + k]);
        if ((c & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// A JSON string of s. Bytes that are not UTF-8 (a Shift-JIS text, say)
// become the characters U+0080 to U+00FF of the same numbers, escaped, so
// the object stays valid JSON and each byte can be told back.
std::string json_string(std::string_view s)
{
    std::string out = "\"";
    for (size_t at = 0; at < s.size(); ++at) {
        char ch = s[at];
        unsigned char u = static_cast<unsigned char>(ch);
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20 || u == 0x7F) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04X", u);
                out += esc;
            } else if (u < 0x80) {
                out += ch;
            } else if (size_t n = utf8_sequence(s, at)) {
                out.append(s.substr(at, n));
                at += n - 1;
            } else {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04X", u);
                out += esc;
            }
        }
    }
    return out + "\"";
}

// The calculator's messages are Shift-JIS; a person reads them as UTF-8.
std::string sjis_to_utf8(const std::string &sjis)
{
    iconv_t cd = iconv_open("UTF-8", "CP932");
    // With no converter, or a message that is not valid CP932, the raw bytes are returned, so the
    // message still shows in some form.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return sjis;
    std::string in = sjis;
    // Four bytes for each input byte is ample: a half-width katakana is one byte in CP932 and
    // three in UTF-8. iconv counts dst_left down as it writes, so what remains of it is the unused
    // tail that resize cuts off.
    std::string out(4 * in.size() + 4, '\0');
    char *src = in.data();
    char *dst = out.data();
    size_t src_left = in.size();
    size_t dst_left = out.size();
    size_t done = iconv(cd, &src, &src_left, &dst, &dst_left);
    iconv_close(cd);
    if (done == static_cast<size_t>(-1))
        return sjis;
    out.resize(out.size() - dst_left);
    return out;
}

// --- compiling ----------------------------------------------------------------

struct compilation {
    int length = 0;      // kop_poland's result
    bytes code;          // the code, when it compiled
    size_t stop = 0;     // where the fault is, as a byte offset, when length is 0
    std::string reason;  // why, in words, when length is 0
};

std::string byte_name(uint8_t b)
{
    char name[16];
    if (b > 0x20 && b < 0x7F)
        std::snprintf(name, sizeof name, "'%c'", b);
    else
        std::snprintf(name, sizeof name, "byte %02Xh", b);
    return name;
}

// The words for the evaluator's reason; at is the fault in the text.
std::string reason_words(uint8_t why, const char *at, size_t code_bytes)
{
    switch (why) {
    case fail_no_token: {
        uint8_t b = static_cast<uint8_t>(*at);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'))
            return "unknown variable kind " + byte_name(b) + ": variables are c, i or l";
        return byte_name(b) + " starts no token";
    }
    case fail_no_operand: return "an operand is missing here";
    case fail_no_expression: return "there is no expression";
    case fail_unclosed: return "unclosed parenthesis: ')' is missing here";
    case fail_trailing: return "text after the end of the expression";
    case fail_too_deep:
        return "too deep: its values need more than the calculator's " + std::to_string(stack_cells) + " cells";
    case fail_nesting:
        return "parentheses nest deeper than " + std::to_string(paren_nesting_max);
    case fail_no_memory: return "out of memory";
    case fail_too_long: return "its code of " + std::to_string(code_bytes) + " bytes is longer than 32767";
    case fail_constant_range: return "a constant too large for its width (c 255, i 65535, l 4294967295)";
    case fail_offset_range: return "a variable's offset beyond 65535";
    default: return "it does not compile";
    }
}

compilation compile_text(const std::string &text)
{
    // Room for five bytes of code for each character and 8 to spare. kop_poland is not told the
    // size, so a change to the code format must keep within this bound.
    std::vector<char> buf(5 * text.size() + 8);
    compilation c;
    c.length = kop_poland(text.c_str(), buf.data());
    // kop_poland leaves the rest of its outcome in out_p, fail_p and fail_why, which are read here
    // before another call. The byte count is taken for failures too, since the words for
    // fail_too_long quote it while length is 0.
    size_t written = static_cast<size_t>(out_p - buf.data());
    if (c.length > 0) {
        c.code.assign(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(written));
    } else {
        c.stop = static_cast<size_t>(fail_p - text.c_str());
        c.reason = reason_words(fail_why, fail_p, written);
    }
    return c;
}

// The pieces of a code list's text, as kop_polands splits it.
struct piece {
    std::string text;
    size_t offset;  // in the whole text
};

std::vector<piece> split_pieces(const std::string &text)
{
    std::vector<piece> out;
    // Runs of commas are skipped, so no piece is ever empty: "1,,2" gives "1" at offset 0 and "2"
    // at offset 3. The offset lets a fault inside a piece be shown in the whole text.
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ',')
            ++at;
        if (at >= text.size())
            break;
        size_t end = text.find(',', at);
        if (end == std::string::npos)
            end = text.size();
        out.push_back({text.substr(at, end - at), at});
        at = end;
    }
    return out;
}

// One piece with its own trial compilation. A piece that compiles but is too long for an entry has
// entered false and c.length above 0; show_list tells the two kinds of failure apart by that
// length.
struct list_piece {
    piece where;
    compilation c;
    bool entered;  // it made an entry of the list
};

struct list_compilation {
    int length = 0;
    bytes list;
    std::vector<list_piece> pieces;
};

list_compilation compile_list(const std::string &text)
{
    list_compilation l;
    // Each piece on its own first, to say which ones fail and why; the
    // list's own limit as kop_polands keeps it: an entry (its length byte,
    // its code) that would take the list and its end past 32767 bytes is
    // left out.
    long used = 0;
    for (const piece &p : split_pieces(text)) {
        list_piece lp{p, compile_text(p.text), false};
        if (lp.c.length > entry_code_max_bytes)
            lp.c.reason = "its code of " + std::to_string(lp.c.length) + " bytes is longer than an entry's " +
                          std::to_string(entry_code_max_bytes);
        lp.entered = lp.c.length > 0 && lp.c.length <= entry_code_max_bytes;
        if (lp.entered && used + 1 + lp.c.length + 1 > INT16_MAX) {
            lp.entered = false;
            lp.c.reason = "the list is full: with this entry its code would pass 32767 bytes";
        }
        if (lp.entered)
            used += 1 + lp.c.length;
        l.pieces.push_back(lp);
    }
    std::vector<char> src(text.begin(), text.end());
    src.push_back(0);
    std::vector<char> buf(6 * text.size() + 8);
    l.length = kop_polands(src.data(), buf.data());
    l.list.assign(buf.begin(), buf.begin() + l.length);
    return l;
}

// Shows the line of text that holds offset, with a caret under it and the
// reason beside the caret.
void show_stop(const std::string &text, size_t offset, const std::string &what, const std::string &reason)
{
    // The search starts one before offset, so that a fault at a line feed belongs to the line it
    // ends. With "1+", a line feed, "2*" and offset 5, the line feed is found at 2, the line
    // starts at 3 and the column is 3. The second test covers a line feed at offset 0, where the
    // line would otherwise start beyond the fault.
    size_t line_start = text.rfind('\n', offset == 0 ? 0 : offset - 1);
    line_start = line_start == std::string::npos || line_start >= offset ? 0 : line_start + 1;
    size_t line_end = text.find('\n', offset);
    if (line_end == std::string::npos)
        line_end = text.size();
    std::string line = text.substr(line_start, line_end - line_start);
    // Tabs are copied into the padding, so the caret lines up whatever width the terminal gives a
    // tab.
    std::string pad;
    for (size_t k = line_start; k < offset; ++k)
        pad += text[k] == '\t' ? '\t' : ' ';
    std::cerr << "poland: " << what << " (column " << (offset - line_start + 1) << ")\n"
              << "  " << line << "\n"
              << "  " << pad << "^ " << reason << "\n";
}

void report_failure(const std::string &text, const compilation &c)
{
    show_stop(text, c.stop, "the text does not compile", c.reason);
}

// --- running ------------------------------------------------------------------

std::vector<std::string> messages;

// Each message as a line of its own, without its line feed.
void collect_message(const char *msg)
{
    // The lines gather in messages, which run_on_block clears before a run and print_run_text and
    // run_json read after it. Only one closing line feed is cut; those inside a message stay.
    std::string line = sjis_to_utf8(msg);
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    messages.push_back(line);
}

// The block must cover every variable that the code names: the calculator
// does not check, and the tool would write outside its block.
void check_block(const bytes &code, size_t block_bytes)
{
    // The walk steps from item to item by kop_opsiz, so a byte inside a constant is not taken for
    // a variable. It ends at code_end, which the callers append, or at an item that would run past
    // the code.
    for (size_t at = 0; at < code.size() && code[at] != code_end;) {
        const auto *item = reinterpret_cast<const struct op *>(&code[at]);
        size_t size = static_cast<size_t>(kop_opsiz(item));
        if (at + size > code.size())
            break;
        uint8_t mode = code[at];
        // code_cvar, code_ivar and code_lvar must be consecutive and in that order, both for this
        // range test and for the index into "cil".
        if (mode >= code_cvar && mode <= code_lvar) {
            // The offset is two bytes, low byte first. For i515 they are 03h 02h, 3 + 512; with
            // the width of 2 the block needs 517 bytes, so the default of 516 is refused, while
            // i514 just fits.
            size_t offset = code[at + 1] | code[at + 2] << 8;
            size_t width = mode == code_cvar ? 1 : mode == code_ivar ? 2 : 4;
            if (offset + width > block_bytes) {
                const char letter = "cil"[mode - code_cvar];
                throw usage_error{std::string(1, letter) + std::to_string(offset) + " needs " +
                                  std::to_string(offset + width) + " bytes of data block, which has " +
                                  std::to_string(block_bytes) + "; give a larger --size"};
            }
        }
        at += size;
    }
}

struct block_options {
    std::string data_hex;
    int size = default_block_bytes;
};

bytes make_block(const block_options &o)
{
    if (o.size < 0 || o.size > max_block_bytes)
        throw usage_error{"--size must be 0 to " + std::to_string(max_block_bytes)};
    std::optional<bytes> data = parse_hex(o.data_hex);
    if (!data)
        throw usage_error{"--data is not hexadecimal bytes: " + o.data_hex};
    if (data->size() > static_cast<size_t>(o.size))
        throw usage_error{"--data holds " + std::to_string(data->size()) + " bytes, more than --size " +
                          std::to_string(o.size)};
    // Bytes beyond the given data are zero: --data 05 with --size 4 gives 05 00 00 00.
    bytes block(static_cast<size_t>(o.size), 0);
    std::copy(data->begin(), data->end(), block.begin());
    return block;
}

struct run_outcome {
    int32_t result;
    bytes before, after;
};

// Run takes the block's pointer and returns the result, so the same steps serve kop_calc and
// kop_calcs. The hook is set before the run, or its messages would not reach the list. The spare
// byte is dropped afterwards, so that after is again as long as before and the two can be compared
// index by index.
template <typename Run>
run_outcome run_on_block(const block_options &o, const Run &run)
{
    run_outcome r;
    r.before = make_block(o);
    r.after = r.before;
    r.after.push_back(0);  // room for the pointer of an empty block
    messages.clear();
    kop_calcmsg = collect_message;
    r.result = run(reinterpret_cast<char *>(r.after.data()));
    r.after.pop_back();
    return r;
}

// --- output -------------------------------------------------------------------

void print_run_text(const run_outcome &r)
{
    std::cout << "result: " << r.result << "\n";
    if (messages.empty())
        std::cout << "messages: none\n";
    for (const std::string &m : messages)
        std::cout << "message: " << m << "\n";
    bool any = false;
    // Bytes are compared, not variables: one stored low byte first that goes from 255 to 256 shows
    // as two changes. A byte written with its old value counts as unchanged.
    for (size_t k = 0; k < r.after.size(); ++k) {
        if (r.after[k] == r.before[k])
            continue;
        char line[64];
        std::snprintf(line, sizeof line, "changed %04zX: %02X -> %02X\n", k, r.before[k], r.after[k]);
        std::cout << line;
        any = true;
    }
    if (!any)
        std::cout << "changed: none\n";
}

std::string run_json(const run_outcome &r)
{
    std::ostringstream js;
    // Starts with a comma and closes no brace, because the caller has opened the object and ends
    // it. Offsets are decimal here but hexadecimal in print_run_text.
    js << ",\"result\":" << r.result << ",\"messages\":[";
    for (size_t k = 0; k < messages.size(); ++k)
        js << (k ? "," : "") << json_string(messages[k]);
    js << "],\"data\":\"" << hex(r.after) << "\",\"changed\":[";
    bool first = true;
    for (size_t k = 0; k < r.after.size(); ++k) {
        if (r.after[k] == r.before[k])
            continue;
        js << (first ? "" : ",") << "{\"offset\":" << k << ",\"before\":\"" << hex(&r.before[k], 1)
           << "\",\"after\":\"" << hex(&r.after[k], 1) << "\"}";
        first = false;
    }
    js << "]";
    return js.str();
}

std::string compilation_json(const std::string &command, const std::string &text, const compilation &c)
{
    std::ostringstream js;
    // The object is left open so that do_run can append run_json to it. stop_column counts from
    // the start of the whole text, while show_stop counts within the line, so the two differ for a
    // fault on a later line.
    js << "{\"command\":" << json_string(command) << ",\"text\":" << json_string(text)
       << ",\"length\":" << c.length;
    if (c.length > 0)
        js << ",\"code\":\"" << hex(c.code) << "\",\"compiled\":true";
    else
        js << ",\"compiled\":false,\"stop_column\":" << c.stop + 1 << ",\"reason\":" << json_string(c.reason);
    return js.str();
}

// --- commands -----------------------------------------------------------------

// A failed compilation: the JSON object, or the text and caret on the
// standard error stream; no code either way.
int not_compiled(const std::string &command, const std::string &text, const compilation &c, bool json)
{
    if (json)
        std::cout << compilation_json(command, text, c) << "}\n";
    else
        report_failure(text, c);
    return exit_not_compiled;
}

int do_compile(const std::string &text, bool json)
{
    compilation c = compile_text(text);
    if (c.length == 0)
        return not_compiled("compile", text, c, json);
    if (json)
        std::cout << compilation_json("compile", text, c) << "}\n";
    else
        std::cout << "length: " << c.length << "\ncode: " << hex(c.code) << "\n";
    return exit_compiled;
}

int do_run(const std::string &text, const block_options &o, bool json)
{
    compilation c = compile_text(text);
    if (c.length == 0)
        return not_compiled("run", text, c, json);
    // c.code has no end mark and kop_calc is given no length, so the mark goes on a copy; c.code
    // stays as it is for printing.
    bytes code = c.code;
    code.push_back(code_end);
    // This must come before the run, which writes where the code says. A negative --size becomes a
    // huge size_t and passes here; make_block then refuses it.
    check_block(code, static_cast<size_t>(o.size));
    make_block(o);
    run_outcome r = run_on_block(o, [&](char *dat) {
        return kop_calc(reinterpret_cast<const char *>(code.data()), dat);
    });
    if (json) {
        std::cout << compilation_json("run", text, c) << run_json(r) << "}\n";
    } else {
        std::cout << "length: " << c.length << "\ncode: " << hex(c.code) << "\n";
        print_run_text(r);
    }
    return exit_compiled;
}

// Prints the list and the fate of each piece; returns whether all compiled.
bool show_list(const std::string &command, const std::string &text, const list_compilation &l, bool json,
               std::ostringstream &js)
{
    // The JSON goes into js without its closing brace, so that do_run_list can add to it; plain
    // text goes straight to the output. Complaints about failed pieces go to standard error in
    // both modes. A text without pieces returns true.
    bool all = true;
    if (json) {
        js << "{\"command\":" << json_string(command) << ",\"text\":" << json_string(text)
           << ",\"length\":" << l.length << ",\"code\":\"" << hex(l.list) << "\",\"entries\":[";
        bool first = true;
        for (const list_piece &p : l.pieces) {
            if (!p.entered)
                continue;
            js << (first ? "" : ",") << "{\"text\":" << json_string(p.where.text) << ",\"code\":\""
               << hex(p.c.code) << "\"}";
            first = false;
        }
        js << "],\"failed\":[";
        first = true;
        for (const list_piece &p : l.pieces) {
            if (p.entered)
                continue;
            js << (first ? "" : ",") << "{\"text\":" << json_string(p.where.text);
            // The piece's own offset is added so that the column counts in the whole text: a fault
            // at byte 1 of a piece that starts at 4 gives column 6.
            if (p.c.length == 0)
                js << ",\"stop_column\":" << p.where.offset + p.c.stop + 1;
            else
                js << ",\"length\":" << p.c.length;
            js << ",\"reason\":" << json_string(p.c.reason) << "}";
            first = false;
        }
        js << "]";
    } else {
        std::cout << "length: " << l.length << "\ncode: " << hex(l.list) << "\n";
        // Failed pieces take no number: when the second of three fails, the third is entry 1.
        int entry = 0;
        for (const list_piece &p : l.pieces)
            if (p.entered)
                std::cout << "entry " << entry++ << ": " << hex(p.c.code) << "   <- " << p.where.text << "\n";
    }
    for (const list_piece &p : l.pieces) {
        if (p.entered)
            continue;
        all = false;
        if (p.c.length == 0) {
            show_stop(text, p.where.offset + p.c.stop,
                      "the piece \"" + p.where.text + "\" does not compile and leaves no entry", p.c.reason);
        } else {
            std::cerr << "poland: the piece \"" << p.where.text << "\" leaves no entry: " << p.c.reason << "\n";
        }
    }
    return all;
}

int do_list(const std::string &text, bool json)
{
    list_compilation l = compile_list(text);
    std::ostringstream js;
    bool all = show_list("list", text, l, json, js);
    if (json)
        std::cout << js.str() << "}\n";
    return all ? exit_compiled : exit_not_compiled;
}

int do_run_list(const std::string &text, int num, const block_options &o, bool json)
{
    // The upper limit keeps the cast to int16_t below from changing NUM.
    if (num < -1 || num > INT16_MAX)
        throw usage_error{"NUM must be -1 or an entry number"};
    list_compilation l = compile_list(text);
    bytes list = l.list;
    int entries = 0;
    // An entry is a length byte and that many bytes of code, and a zero length ends the list.
    // Lengths of 2 and 1 put the entries at 0 and 3 and the end at 5. Every entry is checked
    // against the block, even when NUM picks only one.
    for (size_t at = 0; at < list.size() && list[at] != 0; at += list[at] + 1u, ++entries) {
        bytes entry(list.begin() + static_cast<std::ptrdiff_t>(at + 1),
                    list.begin() + static_cast<std::ptrdiff_t>(at + 1 + list[at]));
        entry.push_back(code_end);
        check_block(entry, static_cast<size_t>(o.size));
    }
    make_block(o);  // a usage error shows before any output
    std::ostringstream js;
    bool all = show_list("run-list", text, l, json, js);
    // -1 does not get in here even for an empty list, where entries is 0.
    if (num >= entries) {
        std::string what = "entry " + std::to_string(num) + " is beyond the list, " +
                           (entries == 0 ? std::string("which has no entries")
                                         : "whose entries are 0 to " + std::to_string(entries - 1));
        if (json)
            std::cout << js.str() << ",\"entry\":" << num << ",\"error\":" << json_string(what) << "}\n";
        else
            std::cerr << "poland: " << what << "\n";
        return exit_not_compiled;
    }
    run_outcome r = run_on_block(o, [&](char *dat) {
        return kop_calcs(reinterpret_cast<const char *>(list.data()), static_cast<int16_t>(num), dat);
    });
    if (json)
        std::cout << js.str() << ",\"entry\":" << num << run_json(r) << "}\n";
    else
        print_run_text(r);
    // A failed piece gives status 1 although the entries that did compile were run.
    return all ? exit_compiled : exit_not_compiled;
}

const char *language_help = R"(
Expressions:
  constants   12  0x1F  with a width suffix c (char), i (int) or l (long, the default)
  variables   c<offset>  i<offset>  l<offset>: a char, int or long of the data block
  operators, lowest binding first (each binary level groups to the left):
              = += -= && ||
              == != <= < >= > & |
              + -
              * / %
              ++ -- after an operand
              - ! ++ -- before a constant, a variable or a parenthesis
  A list is expressions separated by commas; entries count from 0.
What the operators do:
  c0++ stores at once: its result is the old value, but a variable read after
    it in the same expression holds the new one (with c0 = 5, c1 = c0++
    stores 6 into c1).
  && and || always work out both sides: c0 && c1++ increments c1 whatever c0 is.
  = shares the lowest level with && and ||: c2 = c1 && c0 is (c2 = c1) && c0.
  A prefix binds before a postfix: -c0++ is (-c0)++, which changes no data.
  A store into what is no variable changes no data: 5++ and 1 = 2 compile and
    give 5 and 2; a constant keeps its value (c0 = 5++ stores 5), a value
    worked out takes the store (c1 = (c0+1)++ stores c0 + 2).
Code is shown in hexadecimal, without the end mark 01 that follows it.
A TEXT that starts with '-' goes last, after '--': poland run --data 05 -- --c0
Exit status: 0 when the text compiled, 1 when it did not (or NUM is beyond
the list), 2 for a usage error.
)";

// --- the command line's own messages ------------------------------------------

const std::vector<std::string> command_names = {"compile", "list", "run", "run-list"};

// Options that take no value, of poland itself; they may come before the
// command.
const std::vector<std::string> tool_flags = {"--json", "--version", "--help", "-h"};

// The long and short option names that a command (or poland itself)
// takes, with their dashes.
std::vector<std::string> option_names(const CLI::App &cmd)
{
    std::vector<std::string> names;
    for (const CLI::Option *o : cmd.get_options()) {
        for (const std::string &l : o->get_lnames())
            names.push_back("--" + l);
        for (const std::string &s : o->get_snames())
            names.push_back("-" + s);
    }
    return names;
}

bool is_number(const std::string &word)
{
    size_t at = word[0] == '-' ? 1 : 0;
    return at < word.size() && word.find_first_not_of("0123456789", at) == std::string::npos;
}

// Why the words do not parse, in poland's own words, when a word is an
// option poland does not know: the option meant, or where a TEXT that
// starts with '-' goes. "" when no such word is there.
std::string unknown_option(const CLI::App &app, const CLI::App *cmd, const std::vector<std::string> &words)
{
    std::vector<std::string> known = option_names(app);
    if (cmd) {
        std::vector<std::string> own = option_names(*cmd);
        known.insert(known.end(), own.begin(), own.end());
    }
    const std::string where = cmd ? "poland " + cmd->get_name() : std::string("poland");
    for (const std::string &word : words) {
        if (word == "--")
            break;
        if (word.size() < 2 || word[0] != '-' || is_number(word))
            continue;
        std::string typed = word.substr(0, word.find('='));
        if (std::find(known.begin(), known.end(), typed) != known.end())
            continue;
        std::string meant = typed.rfind("--", 0) == 0 ? near_words::meant(known, typed) : "";
        if (!meant.empty())
            return "unknown option " + typed + "; did you mean " + meant + "? (" + where +
                   " --help lists its options)";
        return word + " is no option; a TEXT that starts with '-' goes last, after '--': " + where + " -- " +
               word;
    }
    return "";
}

// A word where the command should be that is none: the command meant, or
// the list of them.
std::string unknown_command(const std::string &word)
{
    std::string meant = near_words::meant(command_names, word);
    if (!meant.empty())
        return "unknown command \"" + word + "\"; did you mean " + meant + "? (poland --help lists the commands)";
    return "unknown command \"" + word + "\": the commands are compile, list, run and run-list";
}

}  // namespace

int main(int argc, char **argv)
{
    CLI::App app{"Compiles and runs expressions of the poland evaluator.", "poland"};
    app.set_version_flag("--version", std::string("poland ") + version, "print poland's version and exit");
    app.footer(language_help);
    app.require_subcommand(1);
    bool json = false;
    app.add_flag("--json", json, "print one JSON object instead of text");

    std::string text;
    int num = 0;
    block_options block;
    auto add_block_options = [&](CLI::App *cmd) {
        cmd->add_option("--data", block.data_hex, "the block's first bytes, in hexadecimal");
        cmd->add_option("--size", block.size, "the block's size in bytes")->default_val(default_block_bytes);
    };

    CLI::App *compile = app.add_subcommand("compile", "compile TEXT and show its code");
    compile->add_option("TEXT", text, "the expression")->required();
    CLI::App *list = app.add_subcommand("list", "compile TEXT into a code list and show it");
    list->add_option("TEXT", text, "expressions separated by commas")->required();
    CLI::App *run = app.add_subcommand("run", "compile TEXT and run it on a data block");
    run->add_option("TEXT", text, "the expression")->required();
    add_block_options(run);
    CLI::App *run_list = app.add_subcommand("run-list", "run entry NUM (-1: all) of TEXT's code list");
    run_list->add_option("TEXT", text, "expressions separated by commas")->required();
    run_list->add_option("NUM", num, "the entry to run, or -1 for every entry in order")->required();
    add_block_options(run_list);
    for (CLI::App *cmd : {compile, list, run, run_list}) {
        cmd->fallthrough();
        cmd->footer(language_help);   // a command's help tells the language too
    }

    // "poland help [COMMAND]" is the help of poland or of the command.
    std::vector<std::string> words(argv + 1, argv + argc);
    if (!words.empty() && words[0] == "help") {
        words.erase(words.begin());
        words.insert(words.begin() + (words.empty() ? 0 : 1), "--help");
    }
    // The command is the first word that is none of poland's own flags.
    CLI::App *command = nullptr;
    for (const std::string &word : words) {
        if (std::find(tool_flags.begin(), tool_flags.end(), word) != tool_flags.end())
            continue;
        if (word[0] == '-')
            break;  // an option of no command: CLI11 names it below
        if (std::find(command_names.begin(), command_names.end(), word) == command_names.end()) {
            std::cerr << "poland: " << unknown_command(word) << "\n";
            return exit_usage;
        }
        command = app.get_subcommand(word);
        break;
    }

    try {
        std::vector<std::string> reversed(words.rbegin(), words.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError &e) {
        if (e.get_exit_code() == 0)
            return app.exit(e);
        std::string why = unknown_option(app, command, words);
        if (why.empty() && std::string(e.get_name()) == "RequiredError" && !command)
            why = "a command is needed: compile, list, run or run-list (poland --help tells more)";
        if (why.empty()) {
            why = e.what();
            // "Could not convert: ..." reads on after the prefix; "TEXT is
            // required" keeps the name as it is.
            if (why.size() > 1 && why[0] >= 'A' && why[0] <= 'Z' && why[1] >= 'a' && why[1] <= 'z')
                why[0] = static_cast<char>(why[0] - 'A' + 'a');
            why += std::string(" (poland ") + (command ? command->get_name() + " " : "") + "--help tells more)";
        }
        std::cerr << "poland: " << why << "\n";
        return exit_usage;
    }

    try {
        if (compile->parsed())
            return do_compile(text, json);
        if (list->parsed())
            return do_list(text, json);
        if (run->parsed())
            return do_run(text, block, json);
        return do_run_list(text, num, block, json);
    } catch (const usage_error &e) {
        std::cerr << "poland: " << e.what << "\n";
        return exit_usage;
    }
}
