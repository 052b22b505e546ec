/*
 * Runs a C++ function as if it were a DOS program on the emulated PC-98, and supplies what such
 * tests need around it: temporary folders, scripted reactions to the screen, file lookup and
 * Shift-JIS conversion. run_body() registers a program with a fixed entry point that calls
 * whatever g_body holds, so the body must be stored before the session runs, and only one can be
 * in place at a time.
 */
#include "tests/systest/systest.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <atomic>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "vm/dos/programs.h"

namespace systest {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string &tag) {
    // The process id keeps parallel test processes apart, the counter the folders of one process.
    // Anything left under the same name is removed, so the folder starts empty.
    static std::atomic<unsigned> counter{0};
    path_ = fs::temp_directory_path() /
            ("pc98sys_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(path_);
    fs::create_directories(path_);
}

namespace {
std::string running_test_tag() {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string tag = info ? std::string(info->test_suite_name()) + "_" + info->name() : "test";
    // Names of parametrised tests contain slashes, which would otherwise split the folder name
    // into nested folders.
    for (char &c : tag)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return tag;
}
}  // namespace

TempDir::TempDir() : TempDir(running_test_tag()) {}

TempDir::~TempDir() {
    // File errors go into ec and are ignored, since an exception leaving a destructor would end
    // the program.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

namespace {

std::function<int()> g_body;

int body_main(int, char **) { return g_body ? g_body() : 0; }

std::string convert(const std::string &in, const char *to, const char *from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) throw std::runtime_error("iconv_open");
    // Four bytes for each input byte is more than either conversion needs. For the letter A and a
    // lone lead byte 81h, out has 24 bytes; A and the question mark leave dst_left at 22, so the
    // result is cut to 2.
    std::string out(in.size() * 4 + 16, '\0');
    char *src = const_cast<char *>(in.data());
    std::size_t src_left = in.size();
    char *dst = out.data();
    std::size_t dst_left = out.size();
    while (src_left > 0) {
        if (iconv(cd, &src, &src_left, &dst, &dst_left) == std::size_t(-1)) {
            // Keep going past a byte that does not convert.
            *dst++ = '?';
            --dst_left;
            ++src;
            --src_left;
        }
    }
    iconv_close(cd);
    out.resize(out.size() - dst_left);
    return out;
}

}  // namespace

vm::RunResult run_body(vm::Session &session, std::function<int()> body, vm::FrontEnd *front_end,
                       const std::vector<std::string> &args) {
    vm::dosvm::add_program("SYSTEST.EXE", body_main, "a test body of the system's tests");
    g_body = std::move(body);
    vm::RunResult r = session.run("SYSTEST.EXE", args, front_end);
    // Drops the body, whose captures may refer to locals of the caller.
    g_body = nullptr;
    return r;
}

Script &Script::then(std::string screen_has, std::function<void(vm::Session &)> act) {
    on(std::move(screen_has), std::move(act));
    return *this;
}

Script &Script::keys(std::string screen_has, std::string notation) {
    return then(std::move(screen_has), [notation](vm::Session &s) { s.type_keys(notation); });
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_file(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Returns an empty path when the folder does not exist or no name in it matches.
fs::path find_nocase(const fs::path &folder, const std::string &name) {
    auto lower = [](std::string s) {
        for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    if (!fs::is_directory(folder)) return {};
    for (const auto &e : fs::directory_iterator(folder)) {
        if (lower(e.path().filename().string()) == lower(name)) return e.path();
    }
    return {};
}

std::string sjis_to_utf8(const std::string &sjis) { return convert(sjis, "UTF-8", "CP932"); }
std::string utf8_to_sjis(const std::string &utf8) { return convert(utf8, "CP932", "UTF-8"); }

}  // namespace systest
