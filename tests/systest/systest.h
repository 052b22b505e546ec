// Test support for the system's code: unique temporary folders, a test
// body run as a program on a session (so it has its PSP, code segment,
// standard streams and fresh module state), and a scripted front end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "vm/frontend/screen_rules.h"
#include "vm/frontend/session.h"

namespace systest {

// A folder of its own under the system's temp folder, removed at the end.
class TempDir {
public:
    explicit TempDir(const std::string &tag);
    // Named after the running test (its suite and name), or "test" outside one.
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::string &s) const { return path_ / s; }

private:
    std::filesystem::path path_;
};

// Runs `body` as the program SYSTEST.EXE on `session`, with the current
// drive and directory as they are; its result is the exit code.
vm::RunResult run_body(vm::Session &session, std::function<int()> body, vm::FrontEnd *front_end = nullptr,
                       const std::vector<std::string> &args = {});

// A person who waits for text on the screen and then acts, step by step:
// the screen rules in turn. Each step waits until the shown screen contains
// `screen_has` (UTF-8; empty: at once), letting frames pass while it does
// not, then acts. With no step left, or when the screen never shows the
// text, the run ends as waiting for input.
class Script : public vm::ScreenRules {
public:
    Script() : ScreenRules(Order::in_turn, {.frames_for_text = max_frames_waited}) {}
    Script &then(std::string screen_has, std::function<void(vm::Session &)> act);
    // Shorthand: wait for the text, then type the keys (--keys notation).
    Script &keys(std::string screen_has, std::string notation);

    std::size_t steps_done() const { return answers(); }
    std::size_t steps_total() const { return rules(); }
    // screens(): the screen as it was when each step acted; stuck_on(): the
    // step that never saw its text, if any.

private:
    static constexpr int max_frames_waited = 600;   // ten seconds of a person looking
};

// The whole file as bytes.
std::string read_file(const std::filesystem::path &p);
// A file in `folder` whose name matches `name` without regard to case.
std::filesystem::path find_nocase(const std::filesystem::path &folder, const std::string &name);

// Shift-JIS text (as the system's code holds it) to UTF-8, for comparing
// with the screen.
std::string sjis_to_utf8(const std::string &sjis);
// UTF-8 to Shift-JIS (code page 932).
std::string utf8_to_sjis(const std::string &utf8);

}  // namespace systest
