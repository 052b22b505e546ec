// COPY: sources by find first/next, a folder, a file or a template as
// destination, concatenation, and DOS's messages (README.md).
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/crt.h"
#include "vm/dos/command/internal.h"
#include "vm/dos/names.h"

namespace vm::dosvm::shell {

namespace {

void delete_file(const std::string &path) { path_call(fn::unlink, path); }

struct CopyMode {
    bool ascii = false;
};

void files_copied(int n) { out_line(format("%9d File(s) copied", n)); }

struct Source {
    std::string pattern;   // as written
    std::string dir;       // its drive and directory part, as written
};

// What the command line asks for: the sources as written (those joined by
// '+'), the destination, the mode.
struct CopyRequest {
    std::vector<std::string> sources;
    std::string dest;      // "." when none is given
    CopyMode mode;
    bool mode_given = false;
};

// What the copy will do with them.
struct CopyPlan {
    std::vector<Source> sources;
    std::string dest;
    bool dest_is_dir = false;
    bool dest_template = false;   // a name with wildcards, filled from each source's name
    bool wild = false;            // a source has wildcards
    bool concatenate = false;     // the sources into one file
    bool device_source = false;   // a device as the only source
    CopyMode mode;
};

// Groups of words joined by '+': the first names the sources, the second
// the destination. nullopt (the message given) when they do not fit.
std::optional<CopyRequest> parse_copy(const std::string &args) {
    std::vector<std::vector<std::string>> groups;
    bool join_next = false;
    CopyRequest req;
    for (const std::string &word : words(args)) {
        if (is_switch(word)) {
            char s = char(std::toupper(uint8_t(word[1])));
            if (s == 'A' || s == 'B') {
                req.mode.ascii = s == 'A';
                req.mode_given = true;
            }
            continue;
        }
        std::string rest = word;
        while (!rest.empty()) {
            std::size_t plus = rest.find('+');
            std::string part = rest.substr(0, plus);
            if (!part.empty()) {
                if (join_next && !groups.empty()) {
                    groups.back().push_back(part);
                } else {
                    groups.push_back({part});
                }
                join_next = false;
            }
            if (plus == std::string::npos) break;
            join_next = true;
            rest = rest.substr(plus + 1);
        }
    }
    if (groups.empty()) {
        out_line("Required parameter missing");
        return std::nullopt;
    }
    if (groups.size() > 2 || (groups.size() == 2 && groups[1].size() > 1)) {
        out_line("Invalid number of parameters");
        return std::nullopt;
    }
    req.sources = groups[0];
    req.dest = groups.size() == 2 ? groups[1][0] : std::string(".");
    return req;
}

CopyPlan plan_copy(const CopyRequest &req) {
    CopyPlan plan;
    for (const auto &s : req.sources) {
        Source src{s, s.substr(0, leaf_start(s))};
        // A directory as source means all its files.
        if (!has_wildcards(s) && is_directory(s)) {
            src.dir = ends_in_separator(s) ? s : s + "\\";
            src.pattern = join(s, "*.*");
        }
        plan.sources.push_back(src);
    }
    plan.dest = req.dest;
    plan.dest_is_dir = is_directory(plan.dest);
    plan.dest_template = !plan.dest_is_dir && has_wildcards(plan.dest.substr(leaf_start(plan.dest)));
    plan.wild = std::any_of(plan.sources.begin(), plan.sources.end(),
                            [](const Source &s) { return has_wildcards(s.pattern); });
    plan.concatenate = plan.sources.size() > 1 || (plan.wild && !plan.dest_is_dir && !plan.dest_template);
    plan.mode = req.mode;
    if (plan.concatenate && !req.mode_given) plan.mode.ascii = true;
    // A device as the only source (COPY CON FILE, COPY NUL FILE) is read
    // to its end, in ASCII mode unless /B says otherwise: the console up
    // to Ctrl-Z (1Ah, which is not kept), NUL at once.
    plan.device_source = plan.sources.size() == 1 && !plan.wild && names_device(plan.sources[0].pattern);
    if (plan.device_source && !req.mode_given) plan.mode.ascii = true;
    return plan;
}

// Each match of the one source into a file of its own.
int copy_each(const CopyPlan &plan) {
    const Source &src = plan.sources[0];
    const std::string &dest = plan.dest;
    std::vector<Entry> found = plan.device_source
                                   ? std::vector<Entry>{Entry{src.pattern.substr(leaf_start(src.pattern))}}
                                   : find_all(src.pattern, search_normal);
    if (found.empty()) {
        out_line("File not found");
        files_copied(0);
        return status_failed;
    }
    int copied = 0;
    for (const Entry &e : found) {
        std::string from = plan.device_source ? src.pattern : src.dir + e.name;
        std::string to = plan.dest_is_dir     ? join(dest, e.name)
                         : plan.dest_template ? join(dest.substr(0, leaf_start(dest)),
                                                     apply_template(dest.substr(leaf_start(dest)), e.name))
                                              : dest;
        // Names on two drives are two files: only a pair on one drive is compared whole.
        if (drive_of(from) == drive_of(to) && canonical(from) == canonical(to)) {
            out_line("File cannot be copied onto itself");
            files_copied(copied);
            return status_failed;
        }
        if (plan.wild) out_line(dos_upper(from));
        int handle = create_file(to);
        if (handle < 0) {
            report_copy_error(CopyError::create);
            files_copied(copied);
            return status_failed;
        }
        // Fault fixed: a zero-byte file is copied like any other (the
        // original deleted the empty copy, losing the file).
        FileTime stamp;
        CopyError err = copy_bytes(from, handle, plan.mode.ascii, &stamp, plan.device_source);
        if (err == CopyError::none && plan.mode.ascii && !plan.device_source) {
            uint8_t eof_mark = ch_eof;
            if (crt::detail::write_handle(handle, &eof_mark, 1) != 1) err = CopyError::write_full;
        }
        // A device has no date: the copy of one keeps the time it was
        // made at, as a concatenation does.
        if (err == CopyError::none && !plan.device_source) set_file_time(handle, stamp);
        if (!close_file(handle) && err == CopyError::none) err = CopyError::write_fault;
        if (err != CopyError::none) {
            delete_file(to);
            report_copy_error(err, drive_of(to));
            files_copied(copied);
            return status_failed;
        }
        ++copied;
    }
    files_copied(copied);
    return status_ok;
}

// The destination opened for writing at the end of its text: before its
// first end mark, or at its end when it has none. -1 when it cannot be.
int open_for_append(const std::string &dest) {
    int handle = open_file(dest, open_write);
    if (handle < 0) return handle;
    int reader = open_file(dest, open_read);
    if (reader < 0) return handle;
    uint8_t b;
    uint32_t text_end = 0;
    bool found_eof = false;
    while (crt::detail::read_handle(reader, &b, 1) == 1) {
        if (b == ch_eof) {
            found_eof = true;
            break;
        }
        ++text_end;
    }
    close_file(reader);
    cpu::regs s;
    s.set_al(crt::seek_set);
    s.bx = uint16_t(handle);
    s.cx = uint16_t(text_end >> 16);
    s.dx = uint16_t(text_end);
    call(fn::seek, s);
    if (!found_eof) seek_end(handle);
    return handle;
}

// Every match of every source, in order, into one file; into a folder, the
// file takes the first source's name.
int concatenate(const CopyPlan &plan) {
    std::string dest = plan.dest;
    if (plan.dest_is_dir) {
        std::string first = plan.sources[0].pattern.substr(leaf_start(plan.sources[0].pattern));
        if (has_wildcards(first)) {
            out_line("Invalid parameter combination");
            return status_failed;
        }
        dest = join(dest, first);
    } else if (plan.dest_template) {
        out_line("Invalid parameter combination");
        return status_failed;
    }
    std::string dest_full = canonical(dest);
    std::vector<std::pair<std::string, bool>> inputs;   // path, whether it is the destination itself
    for (const Source &src : plan.sources) {
        for (const Entry &e : find_all(src.pattern, search_normal)) {
            std::string from = src.dir + e.name;
            inputs.emplace_back(from, canonical(from) == dest_full);
        }
    }
    if (inputs.empty()) {
        out_line("File not found");
        files_copied(0);
        return status_failed;
    }
    // The destination as the first source is appended to (its old end mark
    // goes: the text continues where the file's text ends); anywhere else
    // its content would be lost before it is read.
    bool append = inputs[0].second;
    int handle = append ? open_for_append(dest) : create_file(dest);
    if (handle < 0) {
        report_copy_error(CopyError::create);
        files_copied(0);
        return status_failed;
    }
    int status = status_ok;
    CopyError err = CopyError::none;
    for (std::size_t i = 0; i < inputs.size() && err == CopyError::none; ++i) {
        const auto &[from, is_dest] = inputs[i];
        out_line(dos_upper(from));
        if (is_dest) {
            if (i != 0) {
                out_line("Content of destination lost before copy");
                status = status_failed;
            }
            continue;
        }
        err = copy_bytes(from, handle, plan.mode.ascii);
    }
    if (err == CopyError::none && plan.mode.ascii) {
        uint8_t eof_mark = ch_eof;
        if (crt::detail::write_handle(handle, &eof_mark, 1) != 1) err = CopyError::write_full;
    }
    if (!close_file(handle) && err == CopyError::none) err = CopyError::write_fault;
    if (err != CopyError::none) {
        if (!append) delete_file(dest);
        report_copy_error(err, drive_of(dest));
        files_copied(0);
        return status_failed;
    }
    files_copied(1);
    return status;
}

}  // namespace

// copy SRC [DEST]   copy SRC1+SRC2... DEST   (/A ASCII, /B binary, /V ignored)
int cmd_copy(const std::string &args) {
    std::optional<CopyRequest> req = parse_copy(args);
    if (!req) return status_failed;
    CopyPlan plan = plan_copy(*req);
    return plan.concatenate ? concatenate(plan) : copy_each(plan);
}

}  // namespace vm::dosvm::shell
