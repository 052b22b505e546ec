// mkdisks DIR: writes the nine sample game disks into DIR/A .. DIR/I.
#include <cstdio>
#include <cstring>
#include <exception>

#include "apps/sample_disks/sample_disks.h"

namespace {

constexpr const char *usage =
    "usage: mkdisks DIR\n"
    "  writes the nine sample game disks into DIR/A .. DIR/I (DIR is made if missing)\n"
    "  and prints each disk's folder\n";

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    // A word that looks like an option is one mkdisks does not know, not a
    // folder to make.
    if (argc != 2 || argv[1][0] == '-') {
        if (argc == 2) std::fprintf(stderr, "mkdisks: unknown option %s\n", argv[1]);
        std::fputs(usage, stderr);
        return 2;
    }
    try {
        for (const auto &disk : sample_disks::make_disks(argv[1])) std::printf("%s\n", disk.string().c_str());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "mkdisks: %s\n", e.what());
        return 1;
    }
    return 0;
}
