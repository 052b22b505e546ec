// The line editor under random key streams and initial texts. The input
// gives the size (refused sizes included), the caller's buffer and the keys;
// the editor runs as a program on one machine kept for the whole run. At
// every key it reads, the field must hold a terminator within its size and
// nothing beside the buffer may have changed; at the end, after ESC (typed
// when the keys run out, twice at most, since after a lead byte the first
// goes into the text as its second byte), every byte of the buffer is as it
// was on entry.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "mkoplib/input.h"
#include "vm/dos/programs.h"
#include "vm/frontend/session.h"

namespace {

constexpr int guard_bytes = 32;
constexpr int room_bytes = 300;   // the buffer, for sizes up to 256 and beyond
constexpr uint8_t guard = 0xA5;
constexpr char key_esc = 0x1B;

struct Trial {
    int16_t size = 0;
    bool taken = false;           // the editor must take this size and text
    std::vector<uint8_t> bytes;   // guards, room_bytes of buffer, guards
    std::vector<uint8_t> entry;   // the same on entry
    std::string keys;
    std::size_t next_key = 0;
    int escs_typed = 0;
    int16_t result = 0;
    char *buf() { return reinterpret_cast<char *>(bytes.data() + guard_bytes); }
};

Trial *trial = nullptr;

// Only the buffer's first `size` bytes may change, and they hold a
// terminator. Checked at every key the editor waits for.
void check_buffer(const Trial &t) {
    int field = t.taken ? t.size : 0;
    for (std::size_t i = 0; i < t.bytes.size(); i++) {
        bool in_field = i >= guard_bytes && i < std::size_t(guard_bytes + field);
        if (!in_field && t.bytes[i] != t.entry[i]) __builtin_trap();
    }
    if (field > 0 && std::memchr(t.bytes.data() + guard_bytes, 0, std::size_t(field)) == nullptr) __builtin_trap();
}

// Types one key at a time, so that every key finds the checks.
struct Keys : vm::FrontEnd {
    bool input_wanted(vm::Session &session) override {
        check_buffer(*trial);
        if (trial->next_key < trial->keys.size()) {
            session.type(std::string_view(&trial->keys[trial->next_key++], 1));
            return true;
        }
        // Two at most: a lead byte takes the first as its second byte.
        if (trial->escs_typed == 2) return false;
        trial->escs_typed++;
        session.type(std::string_view(&key_esc, 1));
        return true;
    }
};

int editor_main(int, char **) {
    trial->result = input(trial->buf(), trial->size);
    return 0;
}

struct Machine {
    std::filesystem::path floppy;
    std::unique_ptr<vm::Session> session;

    Machine() {
        floppy = std::filesystem::temp_directory_path() / ("pc98fuzz_input_" + std::to_string(::getpid()));
        std::filesystem::create_directories(floppy);
        std::ofstream(floppy / "COMMAND.COM") << "stub";
        session = std::make_unique<vm::Session>();
        session->add_floppy('A', floppy);
        session->set_current_drive('A');
        vm::dosvm::add_program("EDITFUZZ.EXE", editor_main, "the line editor under random keys");
    }
    ~Machine() {
        std::error_code ec;
        std::filesystem::remove_all(floppy, ec);
    }
};

}  // namespace

// Input: two bytes of size (little-endian, taken from -20 to 279), one byte
// of text length, the text's bytes (up to the size, terminator added when
// it fits), then the keys.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t n) {
    static Machine machine;
    if (n < 3) return 0;
    Trial t;
    t.size = int16_t(int(data[0] | data[1] << 8) % 300 - 20);
    std::size_t text = std::min<std::size_t>(data[2], n - 3);
    t.bytes.assign(2 * guard_bytes + room_bytes, guard);
    std::memcpy(t.bytes.data() + guard_bytes, data + 3, text);
    // A terminator right after the text, unless the text takes all the room
    // the size gives: then the editor must find none and refuse.
    if (t.size <= 0 || int(text) < t.size) t.bytes[guard_bytes + text] = 0;
    t.taken = t.size > 0 && t.size <= input_bak_bytes &&
              std::memchr(t.bytes.data() + guard_bytes, 0, std::size_t(t.size)) != nullptr;
    t.entry = t.bytes;
    t.keys.assign(reinterpret_cast<const char *>(data + 3 + text), n - 3 - text);
    trial = &t;

    Keys keys;
    vm::RunResult r = machine.session->run("EDITFUZZ.EXE", {}, &keys);
    trial = nullptr;
    if (r.end != vm::RunEnd::exited) __builtin_trap();
    check_buffer(t);
    if (t.result != 0 && t.result != -1) __builtin_trap();
    if (!t.taken && (t.result != -1 || t.next_key != 0)) __builtin_trap();
    // ESC, or a refusal, leaves every byte as it was.
    if (t.result == -1 && t.bytes != t.entry) __builtin_trap();
    return 0;
}
