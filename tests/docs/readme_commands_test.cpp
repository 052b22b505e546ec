// Every README's fenced commands, run as a reader runs them: from a folder
// laid out as the repository's root (the build's programs in build/, and on
// PATH by their names), with the placeholders filled, no terminal, standard
// input empty and a time limit. A command gives status 0 unless its line
// says otherwise in a comment (`# status 124`); a transcript (```console,
// `$ ` before each command) also shows the output, which must be what the
// command writes. Commands that build or install the whole project are not
// run, and those that wait for a person (a window until it is closed) are
// ended by a signal; both are listed below with the reason.
//
// What a fenced block holds is said by its language: `sh` commands,
// `console` a transcript, `cmake` a build file's lines, `text` anything
// else (a synopsis, a script). A `text` block whose first line is a comment
// naming a file (`# clicks.txt`) is that file, written into the folder
// before the README's commands run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path source_root = SOURCE_ROOT;
const fs::path build_root = BUILD_ROOT;

// The placeholders of the READMEs' commands and what the test gives for
// each: an empty folder of the reader's own.
const std::map<std::string, std::string> placeholders = {
    {"DIR", "dir"},
};

// Commands that are not run, by their first word, and why.
const std::map<std::string, std::string> not_run = {
    {"scripts/main.sh", "builds the whole project and installs missing Debian packages"},
    {"scripts/test.sh", "builds the whole project and runs every test, this one too"},
};

// Commands that wait for a person (a window stays until it is closed): a
// README and a part of the command's text. They are ended by SIGTERM after
// a moment and must then end as vm98 does on it (status 143), having run
// until then.
struct Interactive {
    std::string readme;
    std::string command_part;
};
const Interactive interactive[] = {
    {"demos/README.md", "--window EDIT.EXE"},
    {"demos/README.md", "--window MOUSE.EXE"},
};
constexpr auto interactive_moment = 5s;  // ample for vm98 to open its window, also under the sanitizers
constexpr int status_on_sigterm = 128 + SIGTERM;

// A command that has not ended by then has hung.
constexpr auto command_limit = 600s;

const std::set<std::string> languages = {"sh", "console", "cmake", "text"};

struct Block {
    int line = 0;  // of the opening fence
    std::string language;
    std::vector<std::string> lines;
};

struct Command {
    int line = 0;
    std::string text;                   // as written, continuation lines joined
    int status = 0;                     // the status its comment states, else 0
    std::optional<std::string> output;  // a transcript's lines after it
};

std::vector<fs::path> readmes() {
    std::vector<fs::path> out;
    for (auto it = fs::recursive_directory_iterator(source_root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory() && (name.rfind("build", 0) == 0 || name[0] == '.')) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && name == "README.md") out.push_back(fs::relative(it->path(), source_root));
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<Block> blocks_of(const fs::path &readme) {
    std::ifstream in(source_root / readme);
    std::vector<Block> out;
    std::optional<Block> open;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.rfind("```", 0) == 0) {
            if (open) {
                out.push_back(std::move(*open));
                open.reset();
            } else {
                open = Block{n, line.substr(3), {}};
            }
        } else if (open) {
            open->lines.push_back(line);
        }
    }
    return out;
}

// Where a line's shell comment starts (a '#' after a blank, outside
// quotes), or npos.
std::size_t comment_at(const std::string &line) {
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            else if (c == '\\' && quote == '"')
                ++i;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '\\') {
            ++i;
        } else if (c == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
            return i;
        }
    }
    return std::string::npos;
}

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The status a command's comment states ("... status 124"), else 0.
int stated_status(const std::string &command) {
    const std::size_t at = comment_at(command);
    if (at == std::string::npos) return 0;
    const std::string comment = command.substr(at);
    for (std::size_t w = comment.find("status "); w != std::string::npos; w = comment.find("status ", w + 1)) {
        std::size_t end = w + 7;
        while (end < comment.size() && std::isdigit(static_cast<unsigned char>(comment[end]))) ++end;
        if ((w == 0 || !word_char(comment[w - 1])) && end > w + 7 &&
            (end == comment.size() || !word_char(comment[end])))
            return std::stoi(comment.substr(w + 7, end - w - 7));
    }
    return 0;
}

// The commands of an `sh` block, or of a transcript with their output.
std::vector<Command> commands_of(const Block &b) {
    std::vector<Command> out;
    if (b.language != "sh" && b.language != "console") return out;
    const bool transcript = b.language == "console";
    for (std::size_t i = 0; i < b.lines.size(); ++i) {
        std::string line = b.lines[i];
        if (transcript) {
            if (line.rfind("$ ", 0) != 0) continue;
            line = line.substr(2);
        } else if (line.find_first_not_of(" \t") == std::string::npos || line[line.find_first_not_of(" \t")] == '#') {
            continue;
        }
        Command c;
        c.line = b.line + 1 + int(i);
        c.text = line;
        while (!c.text.empty() && c.text.back() == '\\' && i + 1 < b.lines.size()) c.text += "\n" + b.lines[++i];
        c.status = stated_status(c.text);
        if (transcript) {
            std::string shown;
            while (i + 1 < b.lines.size() && b.lines[i + 1].rfind("$ ", 0) != 0) shown += b.lines[++i] + "\n";
            while (shown.size() >= 2 && shown.substr(shown.size() - 2) == "\n\n") shown.pop_back();
            c.output = shown;
        }
        out.push_back(std::move(c));
    }
    return out;
}

// The file a `text` block is, by its first line (`# NAME`), if it is one.
std::optional<std::string> file_of(const Block &b) {
    if (b.language != "text" || b.lines.empty() || b.lines[0].rfind("# ", 0) != 0) return std::nullopt;
    const std::string name = b.lines[0].substr(2);
    const std::size_t dot = name.find('.');
    const bool plain =
        std::all_of(name.begin(), name.end(), [](char c) { return word_char(c) || c == '-' || c == '.'; });
    if (!plain || dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
    return name;
}

std::string first_word(const std::string &command) {
    const std::size_t start = command.find_first_not_of(" \t");
    if (start == std::string::npos) return "";
    return command.substr(start, command.find_first_of(" \t", start) - start);
}

const Interactive *interactive_entry(const fs::path &readme, const Command &c) {
    for (const Interactive &i : interactive)
        if (readme == i.readme && c.text.find(i.command_part) != std::string::npos) return &i;
    return nullptr;
}

// Each placeholder as a whole word (not inside a longer name) replaced.
std::string filled(std::string text) {
    for (const auto &[name, value] : placeholders) {
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
            const std::size_t end = at + name.size();
            if ((at > 0 && word_char(text[at - 1])) || (end < text.size() && word_char(text[end]))) continue;
            text.replace(at, name.size(), value);
            at += value.size() - 1;
        }
    }
    return text;
}

struct Ran {
    std::optional<int> status;  // the exit status, when it exited
    int signal = 0;             // the signal that ended it, if one did
    bool hung = false;          // still running at the limit
    bool ended_early = false;   // an interactive command that ended by itself
    std::string output;         // standard output and standard error, as written
};

// Runs `command` with /bin/sh in `cwd`, in a session of its own (no
// controlling terminal), standard input from /dev/null.
Ran run_shell(const std::string &command, const fs::path &cwd, const std::vector<std::string> &env,
              std::optional<std::chrono::seconds> stop_after) {
    int out[2];
    if (pipe(out) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        if (chdir(cwd.c_str()) != 0) _exit(127);
        std::vector<char *> envp;
        for (const std::string &e : env) envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);
        execle("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr), envp.data());
        _exit(127);
    }
    close(out[1]);
    Ran r;
    const auto start = std::chrono::steady_clock::now();
    bool stopped = false;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (stop_after && !stopped && now - start >= *stop_after) {
            kill(-pid, SIGTERM);
            stopped = true;
        }
        if (now - start >= command_limit) {
            r.hung = true;
            kill(-pid, SIGKILL);
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char chunk[4096];
            const ssize_t n = read(out[0], chunk, sizeof chunk);
            if (n <= 0) break;
            r.output.append(chunk, std::size_t(n));
        }
    }
    close(out[0]);
    int raw = 0;
    waitpid(pid, &raw, 0);
    if (WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) r.signal = WTERMSIG(raw);
    r.ended_early = stop_after && !stopped;
    return r;
}

// A folder laid out as the repository's root: its entries linked, build/
// the build tree, a bin/ of the programs by the names the READMEs use.
class ReaderFolder {
public:
    explicit ReaderFolder(const std::string &tag) {
        path_ = fs::temp_directory_path() / ("readme-" + tag + "-" + std::to_string(getpid()));
        fs::remove_all(path_);
        fs::create_directories(path_ / ".bin");
        for (const auto &e : fs::directory_iterator(source_root)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("build", 0) == 0 || name[0] == '.') continue;
            fs::create_symlink(e.path(), path_ / name);
        }
        fs::create_directory_symlink(build_root, path_ / "build");
        const std::pair<const char *, const char *> programs[] = {{"vm98", VM98_BINARY},
                                                                  {"mkdisks", MKDISKS_BINARY},
                                                                  {"poland", POLAND_BINARY},
                                                                  {"pngstrip", PNGSTRIP_BINARY}};
        for (const auto &[name, file] : programs) fs::create_symlink(file, path_ / ".bin" / name);
        for (const auto &[name, value] : placeholders) fs::create_directories(path_ / value);
    }
    ~ReaderFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path &path() const { return path_; }

    // The environment of a reader's shell: the programs on PATH, windows on
    // SDL's offscreen driver, no display.
    std::vector<std::string> environment(bool window) const {
        std::vector<std::string> env;
        const std::set<std::string> replaced = {"PATH", "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER",
                                                "ASAN_OPTIONS"};
        for (char **e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!replaced.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
        }
        const char *path = std::getenv("PATH");
        env.push_back("PATH=" + (path_ / ".bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
        env.push_back("SDL_VIDEODRIVER=offscreen");
        // The graphics libraries SDL loads keep memory the sanitizer build's
        // leak checker would report at exit; they are not ours to mend.
        if (window)
            env.push_back("ASAN_OPTIONS=detect_leaks=0");
        else if (const char *asan = std::getenv("ASAN_OPTIONS"))
            env.push_back(std::string("ASAN_OPTIONS=") + asan);
        return env;
    }

private:
    fs::path path_;
};

std::string where(const fs::path &readme, int line) { return readme.string() + ":" + std::to_string(line); }

// --- the blocks ------------------------------------------------------------------

// Every fenced block says what it holds, so that no command goes unseen; a
// transcript starts with a command.
TEST(ReadmeBlocks, EveryFenceSaysWhatItHolds) {
    const std::vector<fs::path> all = readmes();
    ASSERT_FALSE(all.empty()) << source_root;
    for (const fs::path &readme : all) {
        for (const Block &b : blocks_of(readme)) {
            EXPECT_TRUE(languages.count(b.language)) << where(readme, b.line) << ": a fence of language \""
                                                     << b.language << "\"; give one of sh, console, cmake, text";
            if (b.language == "console") {
                ASSERT_FALSE(b.lines.empty()) << where(readme, b.line);
                EXPECT_EQ(b.lines[0].rfind("$ ", 0), 0u) << where(readme, b.line) << ": a transcript starts with $";
            }
        }
    }
}

// The tables above name commands the READMEs hold: none is left over from
// a command since changed.
TEST(ReadmeBlocks, TheTablesNameCommandsThatAreThere) {
    std::set<std::string> first_words;
    std::vector<std::pair<fs::path, Command>> commands;
    for (const fs::path &readme : readmes())
        for (const Block &b : blocks_of(readme))
            for (const Command &c : commands_of(b)) {
                first_words.insert(first_word(c.text));
                commands.emplace_back(readme, c);
            }
    for (const auto &[word, why] : not_run) EXPECT_TRUE(first_words.count(word)) << word << " (" << why << ")";
    for (const Interactive &i : interactive) {
        const bool found = std::any_of(commands.begin(), commands.end(),
                                       [&](const auto &rc) { return interactive_entry(rc.first, rc.second) == &i; });
        EXPECT_TRUE(found) << i.readme << ": " << i.command_part;
    }
}

// Placeholders are filled as words (a name that holds one is left alone);
// a status is read from a comment, not from a quoted '#'.
TEST(ReadmeBlocks, PlaceholdersAndStatusesAreReadAsWritten) {
    EXPECT_EQ(filled("--fd A:=DIR --png DIR/x.png"), "--fd A:=dir --png dir/x.png");
    EXPECT_EQ(filled("DIRECTION DIRS C:\\MYDIR"), "DIRECTION DIRS C:\\MYDIR");
    EXPECT_EQ(stated_status("vm98 run --timeout 0.5 X   # ends at its limit: status 124"), 124);
    EXPECT_EQ(stated_status("vm98 run --keys '# status 3' X"), 0);
}

// --- the installer's messages ----------------------------------------------------

std::string read_text(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// A disk's full-width letter before ディスク, Ａ to Ｉ, as the table's Ｘ (and
// its example Ｂ).
std::string any_disk(std::string text) {
    static const std::string disk = "ディスク", any = "Ｘ";
    static const std::set<std::string> letters = {"Ａ", "Ｂ", "Ｃ", "Ｄ", "Ｅ", "Ｆ", "Ｇ", "Ｈ", "Ｉ"};
    const std::size_t letter_bytes = any.size();
    for (std::size_t at = text.find(disk); at != std::string::npos; at = text.find(disk, at + 1))
        if (at >= letter_bytes && letters.count(text.substr(at - letter_bytes, letter_bytes)))
            text.replace(at - letter_bytes, letter_bytes, any);
    return text;
}

// The string literals of a C++ source, their escapes as written.
std::vector<std::string> literals(const std::string &source) {
    std::vector<std::string> out;
    for (std::size_t at = source.find('"'); at != std::string::npos; at = source.find('"', at + 1)) {
        if (at > 0 && source[at - 1] == '\'') continue;  // the character '"'
        std::string s;
        std::size_t end = at + 1;
        for (; end < source.size() && source[end] != '"' && source[end] != '\n'; ++end) {
            if (source[end] == '\\' && end + 1 < source.size()) s += source[end++];
            s += source[end];
        }
        if (end < source.size() && source[end] == '"') out.push_back(s);
        at = end;
    }
    return out;
}

std::string trimmed(const std::string &s) {
    const std::size_t a = s.find_first_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Every line of Japanese the installer's sources hold, with its disk letter
// as any disk's, stands in the top README's table of the installer's
// messages (a row's lines joined by " / ").
TEST(ReadmeClaims, TheInstallersMessagesAreAllInTheTable) {
    std::vector<std::string> table;
    std::istringstream readme(read_text(source_root / "README.md"));
    bool in_table = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("| The installer says |", 0) == 0)
            in_table = true;
        else if (in_table && line.rfind("|", 0) != 0)
            break;
        else if (in_table)
            table.push_back(any_disk(line.substr(0, line.find(" | "))));
    }
    ASSERT_GT(table.size(), 1u) << "no table of the installer's messages in README.md";
    // Lead bytes of UTF-8's kana, kanji and full-width forms.
    const auto japanese = [](const std::string &t) {
        return std::any_of(t.begin(), t.end(),
                           [](char c) { return (unsigned char)c >= 0xE3 && (unsigned char)c <= 0xEF; });
    };
    std::set<std::string> lines;  // each once, though nine disks share one
    for (const auto &e : fs::directory_iterator(source_root / "installer")) {
        const std::string text = read_text(e.path());
        for (std::string s : literals(text)) {
            for (std::size_t at; (at = s.find("\\n")) != std::string::npos;) s.replace(at, 2, "\n");
            std::istringstream pieces(s);
            for (std::string piece; std::getline(pieces, piece);) {
                piece = any_disk(trimmed(piece));
                if (!japanese(piece) || !lines.insert(piece).second) continue;
                const bool there = std::any_of(table.begin(), table.end(), [&](const std::string &row) {
                    return row.find(piece) != std::string::npos;
                });
                EXPECT_TRUE(there) << e.path().filename().string() << ": " << piece;
            }
        }
    }
    EXPECT_GT(lines.size(), 10u) << "the installer's messages were not found in its sources";
}

// --- the commands ----------------------------------------------------------------

class ReadmeCommands : public testing::TestWithParam<fs::path> {};

TEST_P(ReadmeCommands, RunAsWritten) {
    const fs::path readme = GetParam();
    std::string tag = readme.parent_path().string();
    std::replace(tag.begin(), tag.end(), '/', '-');
    const ReaderFolder folder(tag.empty() ? "top" : tag);
    const std::vector<Block> blocks = blocks_of(readme);
    for (const Block &b : blocks)
        if (const std::optional<std::string> file = file_of(b)) {
            std::ofstream f(folder.path() / *file);
            for (const std::string &l : b.lines) f << l << '\n';
        }
    for (const Block &b : blocks) {
        for (const Command &c : commands_of(b)) {
            const std::string at = where(readme, c.line) + ": " + c.text;
            if (not_run.count(first_word(c.text))) continue;
            const Interactive *waits = interactive_entry(readme, c);
            const std::string command = filled(c.text);
            const bool window = command.find("--window") != std::string::npos;
            const Ran r = run_shell(waits ? "exec " + command : command, folder.path(), folder.environment(window),
                                    waits ? std::optional<std::chrono::seconds>(interactive_moment) : std::nullopt);
            ASSERT_FALSE(r.hung) << at << "\ndid not end within " << command_limit.count() << " s:\n" << r.output;
            if (waits) {
                EXPECT_FALSE(r.ended_early) << at << "\nended before it was stopped:\n" << r.output;
                EXPECT_EQ(r.status, status_on_sigterm) << at << "\n" << r.output;
                continue;
            }
            EXPECT_EQ(r.status, c.status) << at << "\n(signal " << r.signal << ")\n" << r.output;
            if (c.output) {
                EXPECT_EQ(r.output, *c.output) << at;
            }
        }
    }
}

// The READMEs that hold commands.
std::vector<fs::path> readmes_with_commands() {
    std::vector<fs::path> out;
    for (const fs::path &readme : readmes()) {
        const std::vector<Block> blocks = blocks_of(readme);
        if (std::any_of(blocks.begin(), blocks.end(), [](const Block &b) { return !commands_of(b).empty(); }))
            out.push_back(readme);
    }
    return out;
}

std::string readme_name(const testing::TestParamInfo<fs::path> &info) {
    std::string name = info.param.parent_path().empty() ? "top" : info.param.parent_path().string();
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Readmes, ReadmeCommands, testing::ValuesIn(readmes_with_commands()), readme_name);

}  // namespace
