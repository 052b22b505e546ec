// Helpers of the vm98 tests: unique temporary folders and running the built
// vm98 binary.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/systest/systest.h"

namespace vm98_test {

// A fresh folder under the system's temporary folder, named after the
// running test and removed at the end.
using TempDir = systest::TempDir;

struct Outcome {
    int status = -1;     // the exit status, or -1 when it did not exit normally
    std::string out;     // standard output
    std::string err;     // standard error
};

// Environment variables for a run: a name and its value, or no value to
// take the variable away.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Runs the built vm98 with `args` in the folder `cwd`, standard input from
// /dev/null.
Outcome run_vm98(const std::vector<std::string> &args, const std::filesystem::path &cwd, const EnvChanges &env = {});

// vm98 started in the background, its output going to files.
class Running {
public:
    Running(const std::vector<std::string> &args, const std::filesystem::path &cwd, const EnvChanges &env = {});
    ~Running();
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;

    // Waits until standard output holds `text` (false after a long guard
    // time, or when vm98 has ended without it).
    bool wait_for_output(const std::string &text);
    void signal(int sig);
    // Waits for the end and gives the outcome.
    Outcome finish();

private:
    pid_t pid_ = -1;
    std::filesystem::path out_file_, err_file_;
};

std::string read_file(const std::filesystem::path &file);
void write_file(const std::filesystem::path &file, const std::string &text);

// Regular files below `dir`, recursively.
std::size_t count_files(const std::filesystem::path &dir);

// The file `name` in `dir`, whatever the case of its name (DOS writes
// upper-case names), or an empty path.
std::filesystem::path find_ignoring_case(const std::filesystem::path &dir, const std::string &name);

}  // namespace vm98_test
