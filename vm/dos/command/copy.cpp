// COPY: sources by find first/next, a folder, a file or a template as
// destination, concatenation, and DOS's messages (README.md).
#include <algorithm>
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

}  // namespace

// copy SRC [DEST]   copy SRC1+SRC2... DEST   (/A ASCII, /B binary, /V ignored)
int cmd_copy(const std::string &args) {
    std::vector<std::string> w = words(args);
    // Groups of words joined by '+': the first names the sources, the second
    // the destination.
    std::vector<std::vector<std::string>> groups;
    bool join_next = false;
    CopyMode mode;
    bool mode_given = false;
    for (const std::string &word : w) {
        if (is_switch(word)) {
            char s = char(std::toupper(uint8_t(word[1])));
            if (s == 'A' || s == 'B') {
                mode.ascii = s == 'A';
                mode_given = true;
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
        return status_failed;
    }
    if (groups.size() > 2 || (groups.size() == 2 && groups[1].size() > 1)) {
        out_line("Invalid number of parameters");
        return status_failed;
    }
    std::vector<Source> sources;
    for (const auto &s : groups[0]) {
        Source src{s, s.substr(0, leaf_start(s))};
        // A directory as source means all its files.
        if (!has_wildcards(s) && is_directory(s)) {
            src.dir = ends_in_separator(s) ? s : s + "\\";
            src.pattern = join(s, "*.*");
        }
        sources.push_back(src);
    }
    std::string dest = groups.size() == 2 ? groups[1][0] : std::string(".");
    bool dest_is_dir = is_directory(dest);
    bool dest_template = !dest_is_dir && has_wildcards(dest.substr(leaf_start(dest)));
    bool wild = std::any_of(sources.begin(), sources.end(), [](const Source &s) { return has_wildcards(s.pattern); });
    bool concatenate = sources.size() > 1 || (wild && !dest_is_dir && !dest_template);
    if (concatenate && !mode_given) mode.ascii = true;

    // A device as the only source (COPY CON FILE, COPY NUL FILE) is read
    // to its end, in ASCII mode unless /B says otherwise: the console up
    // to Ctrl-Z (1Ah, which is not kept), NUL at once.
    bool device_source = sources.size() == 1 && !wild && names_device(sources[0].pattern);
    if (device_source && !mode_given) mode.ascii = true;

    if (!concatenate) {
        const Source &src = sources[0];
        std::vector<Entry> found =
            device_source ? std::vector<Entry>{Entry{src.pattern.substr(leaf_start(src.pattern))}}
                          : find_all(src.pattern, search_normal);
        if (found.empty()) {
            out_line("File not found");
            files_copied(0);
            return status_failed;
        }
        int copied = 0;
        for (const Entry &e : found) {
            std::string from = device_source ? src.pattern : src.dir + e.name;
            std::string to = dest_is_dir ? join(dest, e.name)
                             : dest_template ? join(dest.substr(0, leaf_start(dest)),
                                                    apply_template(dest.substr(leaf_start(dest)), e.name))
                                             : dest;
            // Names on two drives are two files: only a pair on one drive is compared whole.
            if (drive_of(from) == drive_of(to) && canonical(from) == canonical(to)) {
                out_line("File cannot be copied onto itself");
                files_copied(copied);
                return status_failed;
            }
            if (wild) out_line(dos_upper(from));
            int handle = create_file(to);
            if (handle < 0) {
                report_copy_error(CopyError::create);
                files_copied(copied);
                return status_failed;
            }
            // Fault fixed: a zero-byte file is copied like any other (the
            // original deleted the empty copy, losing the file).
            FileTime stamp;
            CopyError err = copy_bytes(from, handle, mode.ascii, &stamp, device_source);
            if (err == CopyError::none && mode.ascii && !device_source) {
                uint8_t eof_mark = ch_eof;
                if (crt::detail::write_handle(handle, &eof_mark, 1) != 1) err = CopyError::write_full;
            }
            // A device has no date: the copy of one keeps the time it was
            // made at, as a concatenation does.
            if (err == CopyError::none && !device_source) set_file_time(handle, stamp);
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

    // Concatenation: every match of every source, in order, into one file;
    // into a folder, the file takes the first source's name.
    if (dest_is_dir) {
        std::string first = sources[0].pattern.substr(leaf_start(sources[0].pattern));
        if (has_wildcards(first)) {
            out_line("Invalid parameter combination");
            return status_failed;
        }
        dest = join(dest, first);
    } else if (dest_template) {
        out_line("Invalid parameter combination");
        return status_failed;
    }
    std::string dest_full = canonical(dest);
    std::vector<std::pair<std::string, bool>> inputs;   // path, whether it is the destination itself
    for (const Source &src : sources) {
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
    // The destination as the first source is appended to; anywhere else its
    // content would be lost before it is read.
    bool append = inputs[0].second;
    int handle = -1;
    if (append) {
        handle = open_file(dest, open_write);
        if (handle >= 0) {
            // Its old end mark goes: the text continues where the file's text ends.
            int reader = open_file(dest, open_read);
            uint32_t text_end = 0;
            if (reader >= 0) {
                uint8_t b;
                uint32_t at = 0;
                bool found_eof = false;
                while (crt::detail::read_handle(reader, &b, 1) == 1) {
                    if (b == ch_eof) {
                        found_eof = true;
                        break;
                    }
                    ++at;
                }
                close_file(reader);
                text_end = at;
                cpu::regs s;
                s.set_al(crt::seek_set);
                s.bx = uint16_t(handle);
                s.cx = uint16_t(text_end >> 16);
                s.dx = uint16_t(text_end);
                call(fn::seek, s);
                if (!found_eof) seek_end(handle);
            }
        }
    } else {
        handle = create_file(dest);
    }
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
        err = copy_bytes(from, handle, mode.ascii);
    }
    if (err == CopyError::none && mode.ascii) {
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

}  // namespace vm::dosvm::shell
