// Words a person may have mistyped on a command line: how far apart two
// words are, and the word of a list that was probably meant. Shared by the
// command-line tools, each of which suggests the command or option nearest
// to one it does not know.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace near_words {

// The edit distance between two words: how many letters must be put in,
// taken out or changed to make one the other.
inline std::size_t distance(const std::string &a, const std::string &b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The word among `names` nearest to `word` (the first of equals), or ""
// when there are none.
inline std::string nearest(const std::vector<std::string> &names, const std::string &word) {
    std::string best;
    for (const std::string &n : names)
        if (best.empty() || distance(word, n) < distance(word, best)) best = n;
    return best;
}

// Whether `name` is close enough to the typed word to be what was meant:
// a letter or two left out, put in, changed or swapped.
inline bool near_enough(const std::string &typed, const std::string &name) {
    return !name.empty() && distance(typed, name) <= std::max<std::size_t>(2, name.size() / 4);
}

// The word among `names` that was probably meant by `word`: the nearest,
// when it is near enough; else "".
inline std::string meant(const std::vector<std::string> &names, const std::string &word) {
    std::string best = nearest(names, word);
    return near_enough(word, best) ? best : "";
}

}  // namespace near_words
