// The run-time's streams, formatted output and console calls, over DOS
// handles (INT 21h).
//
// All of the run-time's state is DGROUP: the loader gives it its load-time
// values at every load, so each program starts with fresh streams, and a
// nested program (COMMAND.COM run by system()) leaves its parent's streams
// as they were. A stream's buffer holds the bytes as they are on the file;
// text-mode translation happens as bytes enter or leave it.
#include "platform/crt.h"

#include <cstring>

#include "platform/crt_detail.h"
#include "platform/dgroup.h"

namespace crt {

constexpr std::size_t stream_buffer_bytes = 512;
constexpr int stream_count = 20;      // limit: open streams, the three standard ones among them
constexpr int handle_modes = 20;      // limit: handles whose translation mode is kept

struct FILE {
    int16_t handle;
    uint16_t flags;
    uint16_t pos;    // reading: next byte of buf
    uint16_t len;    // reading: bytes in buf; writing: bytes waiting
    uint8_t buf[stream_buffer_bytes];
};

namespace {

using namespace detail;

constexpr uint16_t f_open = 0x0001;
constexpr uint16_t f_read = 0x0002;      // opened for reading
constexpr uint16_t f_write = 0x0004;     // opened for writing
constexpr uint16_t f_append = 0x0008;    // every write at the end
constexpr uint16_t f_eof = 0x0010;
constexpr uint16_t f_error = 0x0020;
constexpr uint16_t f_checked = 0x0040;   // whether the handle is a device is known
constexpr uint16_t f_device = 0x0080;    // a character device: written through
constexpr uint16_t f_unbuffered = 0x0100; // written through whatever the handle is
constexpr uint16_t f_filling = 0x0200;   // buf holds read bytes
constexpr uint16_t f_draining = 0x0400;  // buf holds bytes to write

constexpr uint8_t ch_cr = 0x0D;
constexpr uint8_t ch_lf = 0x0A;
constexpr uint8_t ch_eof = 0x1A;

DGROUP FILE s_streams[stream_count] = {
    {0, f_open | f_read, 0, 0, {}},
    {1, f_open | f_write | f_unbuffered, 0, 0, {}},
    {2, f_open | f_write | f_unbuffered, 0, 0, {}},
};
// Per handle: nonzero when the handle is in binary mode. Handles start in
// text mode, the standard ones among them.
DGROUP uint8_t s_handle_binary[handle_modes] = {};

bool binary(const FILE *fp) {
    return fp->handle >= 0 && fp->handle < handle_modes && s_handle_binary[fp->handle] != 0;
}

void check_device(FILE *fp) {
    if (fp->flags & f_checked) return;
    fp->flags |= f_checked;
    if (handle_is_device(fp->handle)) fp->flags |= f_device;
}

bool valid(const FILE *fp) {
    return fp != nullptr && fp >= s_streams && fp < s_streams + stream_count && (fp->flags & f_open);
}

int32_t dos_seek(int handle, int32_t offset, int whence, bool *ok) {
    cpu::regs in;
    in.set_al(uint8_t(whence));
    in.bx = uint16_t(handle);
    in.cx = uint16_t(uint32_t(offset) >> 16);
    in.dx = uint16_t(offset);
    cpu::regs out = dos_call(fn::seek, in);
    *ok = !out.carry();
    return int32_t((uint32_t(out.dx) << 16) | out.ax);
}

// Writes out what waits in the buffer.
int drain(FILE *fp) {
    if (!(fp->flags & f_draining)) return 0;
    fp->flags &= uint16_t(~f_draining);
    uint16_t n = fp->len;
    fp->len = 0;
    fp->pos = 0;
    if (n == 0) return 0;
    if (fp->flags & f_append) {
        bool ok;
        dos_seek(fp->handle, 0, seek_end, &ok);
    }
    int32_t put = write_handle(fp->handle, fp->buf, n);
    if (put != int32_t(n)) {
        fp->flags |= f_error;
        return eof;
    }
    return 0;
}

// Gives back the read-ahead: DOS's position moves back to the next unread byte.
void drop_read_ahead(FILE *fp) {
    if (!(fp->flags & f_filling)) return;
    int32_t unread = int32_t(fp->len) - int32_t(fp->pos);
    fp->flags &= uint16_t(~f_filling);
    fp->pos = fp->len = 0;
    if (unread > 0) {
        bool ok;
        dos_seek(fp->handle, -unread, seek_cur, &ok);
    }
}

bool fill(FILE *fp) {
    drain(fp);
    check_device(fp);
    int32_t got = read_handle(fp->handle, fp->buf, stream_buffer_bytes);
    fp->pos = 0;
    if (got <= 0) {
        fp->len = 0;
        fp->flags &= uint16_t(~f_filling);
        fp->flags |= got < 0 ? f_error : f_eof;
        return false;
    }
    fp->len = uint16_t(got);
    fp->flags |= f_filling;
    return true;
}

int raw_peek(FILE *fp) {
    if (!(fp->flags & f_filling) || fp->pos >= fp->len) {
        if (!fill(fp)) return eof;
    }
    return fp->buf[fp->pos];
}

// One byte into the buffer, as it goes to the file.
bool raw_put(FILE *fp, uint8_t b) {
    if (!(fp->flags & f_draining)) {
        drop_read_ahead(fp);
        fp->flags |= f_draining;
        fp->len = 0;
    }
    fp->buf[fp->len++] = b;
    if (fp->len == stream_buffer_bytes) return drain(fp) == 0;
    return true;
}

bool put_byte(FILE *fp, uint8_t b) {
    if (b == ch_lf && !binary(fp) && !raw_put(fp, ch_cr)) return false;
    return raw_put(fp, b);
}

// The end of every output call: a device (the console) is written
// through, so what two streams write reaches the screen in the order of the
// calls. stdout and stderr are written through even when redirected to a
// file, so nothing of theirs waits in the run-time when a program ends by
// returning from main.
int end_output(FILE *fp) {
    check_device(fp);
    if (fp->flags & (f_device | f_unbuffered)) return drain(fp);
    return 0;
}

bool writable(FILE *fp) { return valid(fp) && (fp->flags & f_write); }
bool readable(FILE *fp) { return valid(fp) && (fp->flags & f_read); }

// The formatter's sinks: a stream (bytes through put_byte, the first
// failure remembered) and a buffer.
struct StreamSink {
    FILE *fp;
    bool ok;
};

void to_stream(void *ctx, char c) {
    auto *sink = static_cast<StreamSink *>(ctx);
    if (sink->ok) sink->ok = put_byte(sink->fp, uint8_t(c));
}

void to_buffer(void *ctx, char c) {
    char **at = static_cast<char **>(ctx);
    *(*at)++ = c;
}

int open_handle(const char *path, uint8_t access, bool create) {
    if (!put_path(xfer_off_path1, path)) return -1;
    cpu::regs in;
    in.ds = transfer().seg;
    in.dx = xfer_off_path1;
    cpu::regs out;
    if (create) {
        in.cx = 0;   // a normal file
        out = dos_call(fn::create, in);
    } else {
        in.set_al(access);
        out = dos_call(fn::open, in);
    }
    return out.carry() ? -1 : int(out.ax);
}

// False when DOS reports that what was written was not kept.
bool close_handle(int handle) {
    cpu::regs in;
    in.bx = uint16_t(handle);
    return !dos_call(fn::close, in).carry();
}

}  // namespace

FILE *const stdin = &s_streams[0];
FILE *const stdout = &s_streams[1];
FILE *const stderr = &s_streams[2];

// ---- opening and closing --------------------------------------------------

FILE *fopen(const char *path, const char *mode) {
    FILE *fp = nullptr;
    for (auto &s : s_streams) {
        if (!(s.flags & f_open)) {
            fp = &s;
            break;
        }
    }
    if (fp == nullptr || mode == nullptr || path == nullptr) return nullptr;
    bool plus = std::strchr(mode, '+') != nullptr;
    bool bin = std::strchr(mode, 'b') != nullptr;
    constexpr uint8_t access_read = 0, access_write = 1, access_both = 2;
    int handle = -1;
    uint16_t flags = f_open;
    switch (mode[0]) {
    case 'r':
        handle = open_handle(path, plus ? access_both : access_read, false);
        flags |= f_read | (plus ? f_write : 0);
        break;
    case 'w':
        handle = open_handle(path, 0, true);
        flags |= f_write | (plus ? f_read : 0);
        break;
    case 'a':
        handle = open_handle(path, plus ? access_both : access_write, false);
        if (handle < 0) handle = open_handle(path, 0, true);
        flags |= f_write | f_append | (plus ? f_read : 0);
        break;
    default:
        return nullptr;
    }
    if (handle < 0) return nullptr;
    fp->handle = int16_t(handle);
    fp->flags = flags;
    fp->pos = fp->len = 0;
    if (handle < handle_modes) s_handle_binary[handle] = bin ? 1 : 0;
    return fp;
}

int fclose(FILE *fp) {
    if (!valid(fp)) return eof;
    int r = drain(fp);
    if (!close_handle(fp->handle)) r = eof;
    if (fp->handle >= 0 && fp->handle < handle_modes) s_handle_binary[fp->handle] = 0;
    fp->flags = 0;
    fp->handle = -1;
    fp->pos = fp->len = 0;
    return r;
}

int fflush(FILE *fp) {
    if (fp == nullptr) return flushall() >= 0 ? 0 : eof;
    if (!valid(fp)) return eof;
    if (fp->flags & f_draining) return drain(fp);
    drop_read_ahead(fp);
    return 0;
}

int flushall() {
    int n = 0;
    for (auto &s : s_streams) {
        if (!(s.flags & f_open)) continue;
        ++n;
        if (s.flags & f_draining) drain(&s);
    }
    return n;
}

// ---- reading --------------------------------------------------------------

int fgetc(FILE *fp) {
    if (!readable(fp)) return eof;
    int c = raw_peek(fp);
    if (c == eof) return eof;
    if (binary(fp)) {
        ++fp->pos;
        return c;
    }
    if (c == ch_eof) {
        // Text mode ends at 1Ah; the byte stays, so every later read ends too.
        fp->flags |= f_eof;
        return eof;
    }
    ++fp->pos;
    if (c == ch_cr && raw_peek(fp) == ch_lf) {
        ++fp->pos;
        return ch_lf;
    }
    if (c == ch_cr) fp->flags &= uint16_t(~f_eof);   // a lone CR at the end is a byte
    return c;
}

char *fgets(char *buf, int size, FILE *fp) {
    if (size <= 0) return nullptr;
    int n = 0;
    while (n < size - 1) {
        int c = fgetc(fp);
        if (c == eof) break;
        buf[n++] = char(c);
        if (c == ch_lf) break;
    }
    if (n == 0) return nullptr;
    buf[n] = '\0';
    return buf;
}

std::size_t fread(void *buf, std::size_t size, std::size_t count, FILE *fp) {
    if (size == 0 || count == 0) return 0;
    auto *p = static_cast<uint8_t *>(buf);
    std::size_t want = size * count, got = 0;
    while (got < want) {
        int c = fgetc(fp);
        if (c == eof) break;
        p[got++] = uint8_t(c);
    }
    return got / size;
}

int feof(FILE *fp) { return valid(fp) && (fp->flags & f_eof) ? 1 : 0; }

int fileno(FILE *fp) { return valid(fp) ? fp->handle : -1; }

// ---- writing --------------------------------------------------------------

int fputc(int c, FILE *fp) {
    if (!writable(fp)) return eof;
    bool ok = put_byte(fp, uint8_t(c));
    if (end_output(fp) != 0 || !ok) return eof;
    return c & 0xFF;
}

int fputs(const char *s, FILE *fp) {
    if (!writable(fp)) return eof;
    bool ok = true;
    for (; *s && ok; ++s) ok = put_byte(fp, uint8_t(*s));
    if (end_output(fp) != 0 || !ok) return eof;
    return 0;
}

std::size_t fwrite(const void *buf, std::size_t size, std::size_t count, FILE *fp) {
    if (!writable(fp) || size == 0 || count == 0) return 0;
    auto *p = static_cast<const uint8_t *>(buf);
    std::size_t n = size * count, i = 0;
    while (i < n && put_byte(fp, p[i])) ++i;
    if (end_output(fp) != 0) return 0;
    return i / size;
}

int vfprintf(FILE *fp, const char *format, va_list args) {
    if (!writable(fp)) return -1;
    StreamSink sink{fp, true};
    int n = format_to(to_stream, &sink, format, args);
    if (end_output(fp) != 0 || !sink.ok) return -1;
    return n;
}

int fprintf(FILE *fp, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = vfprintf(fp, format, args);
    va_end(args);
    return n;
}

int printf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = vfprintf(stdout, format, args);
    va_end(args);
    return n;
}

int vsprintf(char *buf, const char *format, va_list args) {
    char *at = buf;
    int n = format_to(to_buffer, &at, format, args);
    *at = '\0';
    return n;
}

int sprintf(char *buf, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsprintf(buf, format, args);
    va_end(args);
    return n;
}

// ---- positioning ------------------------------------------------------------

int32_t ftell(FILE *fp) {
    if (!valid(fp)) return -1;
    bool ok;
    int32_t at = dos_seek(fp->handle, 0, seek_cur, &ok);
    if (!ok) return -1;
    if (fp->flags & f_filling) return at - (int32_t(fp->len) - int32_t(fp->pos));
    if (fp->flags & f_draining) return at + fp->len;
    return at;
}

// A target before the start of the file is refused (-1), the position unchanged.
int fseek(FILE *fp, int32_t offset, int whence) {
    if (!valid(fp)) return -1;
    int32_t target = offset;
    if (whence == seek_cur) {
        int32_t at = ftell(fp);
        if (at < 0) return -1;
        target = at + offset;
        whence = seek_set;
    }
    if (whence == seek_set && target < 0) return -1;
    if (drain(fp) != 0) return -1;
    drop_read_ahead(fp);
    bool ok;
    if (whence == seek_end) {
        int32_t was = dos_seek(fp->handle, 0, seek_cur, &ok);
        int32_t end = dos_seek(fp->handle, 0, seek_end, &ok);
        if (!ok || end + offset < 0) {
            dos_seek(fp->handle, was, seek_set, &ok);
            return -1;
        }
        target = end + offset;
    }
    dos_seek(fp->handle, target, seek_set, &ok);
    if (!ok) return -1;
    fp->flags &= uint16_t(~f_eof);
    return 0;
}

int setmode(int handle, int mode) {
    if (handle < 0 || handle >= handle_modes || (mode != o_text && mode != o_binary)) return -1;
    int old = s_handle_binary[handle] ? o_binary : o_text;
    s_handle_binary[handle] = mode == o_binary ? 1 : 0;
    return old;
}

// ---- console --------------------------------------------------------------

int getch() { return dos_call(fn::read_no_echo).al(); }

int kbhit() { return dos_call(fn::input_status).al() != 0 ? 1 : 0; }

// 06h takes DL=FFh as "read a key", so FFh goes out through 02h instead.
int putch(int c) {
    constexpr uint8_t console_io_input = 0xFF;
    cpu::regs in;
    in.set_dl(uint8_t(c));
    dos_call(uint8_t(c) == console_io_input ? fn::write_char : fn::direct_io, in);
    return c & 0xFF;
}

}  // namespace crt
