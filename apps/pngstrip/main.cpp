// pngstrip OUT.png FRAME.png...: joins screenshots into one strip at half
// size, for the README pictures (scripts/pictures.sh).
#include <cstring>
#include <exception>
#include <iostream>
#include <vector>

#include "apps/pngstrip/strip.h"

int main(int argc, char **argv) {
    constexpr const char *usage = "usage: pngstrip OUT.png FRAME.png...\n";
    // Help is recognised only as the sole argument: in "pngstrip --help a.png" the word is taken
    // as the output path.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << usage;
        return 0;
    }
    if (argc < 3) {
        std::cerr << "pngstrip: " << (argc < 2 ? "no OUT.png and FRAME.png given" : "no FRAME.png given") << '\n'
                  << usage;
        return 2;
    }
    try {
        std::vector<vm::Image> frames;
        // Every frame is read before write_png is called, so an exception here leaves argv[1]
        // untouched.
        for (int i = 2; i < argc; ++i) frames.push_back(vm::Image::read_png(argv[i]));
        pngstrip::join(frames).write_png(argv[1]);
    } catch (const std::exception &e) {
        std::cerr << "pngstrip: " << e.what() << '\n';
        // 1 means reading, joining or writing threw; 2 is kept for too few arguments.
        return 1;
    }
    return 0;
}
