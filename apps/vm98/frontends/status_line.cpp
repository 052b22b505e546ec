/*
 * Measures, cuts and joins UTF-8 text by columns, where each byte that does not continue a
 * character counts as one. Fitting drops whole pieces first and cuts only what is then joined, so
 * the text ends inside the width, which must not be negative.
 */
#include "apps/vm98/frontends/status_line.h"

#include <algorithm>

namespace vm98 {

namespace {

constexpr const char *piece_gap = "  ";
constexpr int piece_gap_columns = 2;

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

int text_columns(const std::string &text) {
    return int(std::count_if(text.begin(), text.end(), [](char c) { return !continuation_byte(c); }));
}

std::string cut_to_columns(const std::string &text, int width) {
    int columns = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (continuation_byte(text[i])) continue;
        // Stops at the first byte of the character that no longer fits: "abc" at width 2 returns
        // at i = 2 with "ab".
        if (columns++ == width) return text.substr(0, i);
    }
    return text;
}

std::string fit_status_line(const std::vector<StatusPiece> &pieces, int width) {
    std::vector<StatusPiece> shown = pieces;
    auto columns = [&] {
        int n = 0;
        for (const StatusPiece &p : shown) n += text_columns(p.text);
        return n + piece_gap_columns * std::max(0, int(shown.size()) - 1);
    };
    while (shown.size() > 1 && columns() > width) {
        auto least = shown.begin();
        for (auto it = shown.begin(); it != shown.end(); ++it)
            if (it->keep <= least->keep) least = it;
        shown.erase(least);
    }
    std::string line;
    for (const StatusPiece &p : shown) {
        if (!line.empty()) line += piece_gap;
        line += p.text;
    }
    return cut_to_columns(line, width);
}

}  // namespace vm98
