// C run-time subset: what a DOS compiler's library gave the program. Every
// function is written over DOS services (INT 21h); none is the host's.
// Data passes to DOS through the transfer buffer the loader records in the
// program's PSP. The run-time's own state (streams, handle modes, the
// environment copy, the rand seed) is DGROUP: each load starts afresh, and a
// nested program leaves its parent's state as it was.
//
// Conventions follow the DOS compilers: `int` results, 0 for success and -1
// for failure unless said. Text-mode streams write LF as CR LF and read CR LF
// as LF with 1Ah as end of file; binary mode passes bytes unchanged.
// Formats: `l` marks a 32-bit argument (int32_t/uint32_t), as `long` is on the
// real machine; plain conversions take 16- or 32-bit ints alike.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace crt {

// --- streams --------------------------------------------------------------

struct FILE;

extern FILE *const stdin;
extern FILE *const stdout;
extern FILE *const stderr;

constexpr int eof = -1;
constexpr int seek_set = 0, seek_cur = 1, seek_end = 2;

// Translation modes of a handle (setmode).
constexpr int o_text = 0x4000;
constexpr int o_binary = 0x8000;

FILE *fopen(const char *path, const char *mode);   // "r" "w" "a" "r+" "w+" "a+", with "b" or "t"
int fclose(FILE *fp);
int fgetc(FILE *fp);
int fputc(int c, FILE *fp);
int fputs(const char *s, FILE *fp);
char *fgets(char *buf, int size, FILE *fp);
std::size_t fread(void *buf, std::size_t size, std::size_t count, FILE *fp);
std::size_t fwrite(const void *buf, std::size_t size, std::size_t count, FILE *fp);
int fflush(FILE *fp);   // a null stream flushes every stream
// Writes out every stream's waiting bytes; returns the number of open streams.
// The loader calls it when a program's main returns, as the run-time's exit
// code would.
int flushall();
int fseek(FILE *fp, int32_t offset, int whence);
int32_t ftell(FILE *fp);
int feof(FILE *fp);
int fileno(FILE *fp);
// Switches the handle's translation mode; returns the previous mode, or -1.
int setmode(int handle, int mode);

int printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int fprintf(FILE *fp, const char *format, ...) __attribute__((format(printf, 2, 3)));
int vfprintf(FILE *fp, const char *format, va_list args);
int sprintf(char *buf, const char *format, ...) __attribute__((format(printf, 2, 3)));
int vsprintf(char *buf, const char *format, va_list args);

// --- console --------------------------------------------------------------

int getch();          // one key, no echo, checks for break (DOS 08h)
int kbhit();          // nonzero when a key waits (DOS 0Bh)
int putch(int c);     // one byte to the console (DOS 06h; FFh through 02h)

// --- files and directories ------------------------------------------------

constexpr uint16_t s_ifdir = 0x4000;   // st_mode: a directory
constexpr uint16_t s_ifreg = 0x8000;   // st_mode: a regular file

struct stat_t {
    int16_t st_dev;     // drive, 0 = A:
    uint16_t st_mode;
    int32_t st_size;
};

int stat(const char *path, stat_t *st);

// A directory search (4Eh/4Fh): the record is the search's DTA, kept by the
// program, so that searches can be interleaved with each other and with
// other DOS calls (stat searches too). Attributes as DOS takes them: 0 finds
// the normal files (read-only and archived ones among them), hidden, system
// and directory bits add those entries.
struct __attribute__((packed)) ffblk {
    uint8_t ff_reserved[21];   // DOS's own record of where the search stands
    uint8_t ff_attrib;
    uint16_t ff_ftime;
    uint16_t ff_fdate;
    int32_t ff_fsize;
    char ff_name[13];          // ASCIZ, as DOS keeps it (upper case, 8.3)
};
static_assert(sizeof(ffblk) == 43, "the DTA of a search");
// 0 with the first entry that matches `pattern` in *ff, -1 when none does
// (or the folder is not there).
int findfirst(const char *pattern, ffblk *ff, int attrib);
// 0 with the next entry in *ff, -1 when there is none.
int findnext(ffblk *ff);
int access(const char *path, int mode);   // mode 0: existence
int mkdir(const char *path);
int rmdir(const char *path);
int unlink(const char *path);

// --- process and environment ----------------------------------------------

// Runs `command` with the command interpreter named by COMSPEC and "/c", or
// COMMAND.COM along PATH. Returns its exit status, or -1 when none starts
// (limit: the command holds at most 122 bytes, the tail's 126 less " /c ").
// Fault fixed: an interpreter that DOS ended (Ctrl-C, Abort at a critical
// error) gives 256 times the termination type plus its status, never 0.
// system(NULL) is 1 when COMSPEC names an interpreter, else 0.
int system(const char *command);
[[noreturn]] void exit(int status);
// The program's own environment (PSP:2Ch), read where DOS keeps it, the
// whole of its up to 32 KB; null when the name is not set. Names compare
// exactly. The result points at the value in the block itself, and stays
// valid for the whole run.
char *getenv(const char *name);

// --- numbers --------------------------------------------------------------

int rand();                 // 0 to 32767
void srand(unsigned seed);

}  // namespace crt
