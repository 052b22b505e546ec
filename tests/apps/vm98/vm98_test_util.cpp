/*
 * Starts the vm98 binary as a child process with its output sent to files, then turns its end and
 * those files into an Outcome. A blocking run and a background one share the same two steps: spawn
 * forks and executes, collect waits, reads the files and removes them. Because the output lies in
 * files, it can be searched while the child still runs.
 */
#include "vm98_test_util.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace vm98_test {

namespace fs = std::filesystem;

std::string read_file(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    // A file that can't be opened gives an empty string, so polling may begin before the child has
    // created its output file.
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path &file, const std::string &text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

std::size_t count_files(const fs::path &dir) {
    std::size_t n = 0;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) ++n;
    return n;
}

fs::path find_ignoring_case(const fs::path &dir, const std::string &name) {
    auto lower = [](std::string t) {
        for (char &c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    std::error_code ec;
    // With the error code, a folder that can't be opened ends the loop at once and gives the empty
    // path instead of throwing.
    for (const auto &e : fs::directory_iterator(dir, ec))
        if (lower(e.path().filename().string()) == lower(name)) return e.path();
    return {};
}

namespace {

pid_t spawn(const std::vector<std::string> &args, const fs::path &cwd, const EnvChanges &env, const fs::path &out_file,
            const fs::path &err_file) {
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Comes before the opens below, so a relative cwd would be applied twice to the output
        // paths. Failure here or in execv shows as status 127; _exit keeps the child from running
        // the parent's exit handlers.
        if (chdir(cwd.c_str()) != 0) _exit(127);
        for (const auto &[name, value] : env) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0), dup2(out, 1), dup2(err, 2);
        std::vector<char *> argv;
        std::string binary = VM98_BINARY;
        argv.push_back(binary.data());
        std::vector<std::string> copy = args;
        for (std::string &a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

Outcome collect(pid_t pid, const fs::path &out_file, const fs::path &err_file) {
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    Outcome o;
    o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    o.out = read_file(out_file);
    o.err = read_file(err_file);
    fs::remove(out_file);
    fs::remove(err_file);
    return o;
}

}  // namespace

Outcome run_vm98(const std::vector<std::string> &args, const fs::path &cwd, const EnvChanges &env) {
    // These names differ from those of Running, so both can work in one folder at the same time.
    const fs::path out_file = cwd / ".vm98-stdout", err_file = cwd / ".vm98-stderr";
    return collect(spawn(args, cwd, env, out_file, err_file), out_file, err_file);
}

Running::Running(const std::vector<std::string> &args, const fs::path &cwd, const EnvChanges &env)
    : out_file_(cwd / ".vm98-running-stdout"), err_file_(cwd / ".vm98-running-stderr") {
    pid_ = spawn(args, cwd, env, out_file_, err_file_);
}

Running::~Running() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool Running::wait_for_output(const std::string &text) {
    // A long guard time against a hang, not a timing: the text normally
    // comes within a second.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (read_file(out_file_).find(text) == std::string::npos) {
        siginfo_t info{};
        // WNOWAIT leaves the ended child unreaped, so that collect can still fetch its status.
        // With WNOHANG a running child also returns 0, but si_pid then stays 0.
        const bool ended = waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
        // Reads again because the text may have arrived between the loop's read and the child's
        // end.
        if (ended) return read_file(out_file_).find(text) != std::string::npos;
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void Running::signal(int sig) { kill(pid_, sig); }

Outcome Running::finish() {
    const Outcome o = collect(pid_, out_file_, err_file_);
    // The child is reaped, so the destructor must not kill or wait for this pid again.
    pid_ = -1;
    return o;
}

}  // namespace vm98_test
