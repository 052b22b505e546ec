#include "vm/dos/programs.h"

#include <algorithm>

#include "vm/dos/names.h"

namespace vm::dosvm {

namespace {
// The registry is the set of programs linked into this executable, like the
// files a DOS disk would carry; it is filled once and only read afterwards.
std::vector<Program> &registry() {
    static std::vector<Program> r;
    return r;
}
}  // namespace

void add_program(const std::string &name, ProgramMain main, const std::string &description) {
    std::string key = dos_upper(name);
    auto &r = registry();
    auto it = std::find_if(r.begin(), r.end(), [&](const Program &p) { return p.name == key; });
    if (it != r.end()) {
        *it = Program{key, main, description};
    } else {
        r.push_back(Program{key, main, description});
    }
}

const Program *find_program(const std::string &key) {
    for (const auto &p : registry())
        if (p.name == key) return &p;
    return nullptr;
}

std::vector<Program> programs() {
    auto r = registry();
    std::sort(r.begin(), r.end(), [](const Program &a, const Program &b) { return a.name < b.name; });
    return r;
}

}  // namespace vm::dosvm
