// pngstrip's command line: help, and what it says of a line it cannot use.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/systest/systest.h"

namespace {

namespace fs = std::filesystem;

// Runs the pngstrip binary through the shell with each command line and compares its exit status,
// standard output and standard error, in full, with a table of expected results. Help must go to
// standard output with status 0; a line lacking file names must give a reason and the usage on
// standard error with status 2.
struct Ran {
    int status;
    std::string out;
    std::string err;
};

Ran run_pngstrip(const std::string &args) {
    systest::TempDir dir("pngstrip-cli");
    const fs::path out = dir.path() / "out.txt", err = dir.path() / "err.txt";
    const std::string command = "'" PNGSTRIP_BINARY "' " + args + " >'" + out.string() + "' 2>'" + err.string() + "'";
    const int raw = std::system(command.c_str());
    // A status that is not a normal exit becomes -1, which no case expects, so it fails the
    // comparison. Both files are read while dir is still in scope.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, systest::read_file(out), systest::read_file(err)};
}

TEST(PngstripCli, SaysWhatTheLineLacks) {
    constexpr const char *usage = "usage: pngstrip OUT.png FRAME.png...\n";
    struct Case {
        const char *args;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"--help", 0, usage, ""},
        {"-h", 0, usage, ""},
        {"", 2, "", std::string("pngstrip: no OUT.png and FRAME.png given\n") + usage},
        {"strip.png", 2, "", std::string("pngstrip: no FRAME.png given\n") + usage},
    };
    for (const Case &c : cases) {
        const Ran r = run_pngstrip(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.out, c.out) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
    }
}

}  // namespace
