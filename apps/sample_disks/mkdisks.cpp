// mkdisks DIR: writes the nine sample game disks into DIR/A .. DIR/I.
#include <cstdio>
#include <exception>

#include "apps/sample_disks/sample_disks.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkdisks DIR\n  writes the nine sample game disks into DIR/A .. DIR/I\n");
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
