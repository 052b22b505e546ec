// file: copying through the command interpreter, extensions, the
// environment, numbered temporary file names and stream repositioning.
//
// Strings are NUL-terminated Shift-JIS in the caller's memory; a function
// that builds a string returns the caller's buffer, or null when it refuses.
// Limit: paths, command lines and each path component fit 256 bytes with
// their terminator (255 bytes of text); longer ones are refused.
#ifndef MKOPLIB_FILE_H
#define MKOPLIB_FILE_H

#include <cstdint>

#include "platform/crt.h"

constexpr int16_t kop_path_bytes = 256;   // limit of every path buffer here
constexpr int16_t kop_tmp_names = 512;    // numbers 0000 to 0511 per directory and head

// The width in bytes of the character at `p`: 2 for a lead byte followed by
// a trail byte, else 1 (a lead byte before a byte of another class, or
// before the terminator, stands alone). The system's one reading of a
// double-byte character in a path or a text: a '\\', '/' or '.' after a
// lone lead byte is a separator or a dot like any other.
int16_t kop_charlen(const char *p);
// Upper-cases `env` in place (bytes a-z only, trail bytes included) and
// returns its value in the environment, or an empty string when unset.
char *kop_getenv(char *env);
// buf = value of `env` (empty when unset) followed by `path`.
char *kop_envpath(char *env, char *path, char *buf);
// Runs "copy SENDPATH RECVPATH > nul" through the command interpreter and
// returns its result: what the interpreter's exit status says (our
// COMMAND.COM's COPY: 0 when the copy went through, non-zero when a file
// could not be read or written or nothing matched; DOS 3.3's own: always 0),
// or -1 when no interpreter starts or the command line would not fit its 256
// bytes. A caller that must know what arrived looks at the target.
int16_t filecopy(char *sendpath, char *recvpath);
// buf = path with its extension replaced by `opt` ("" removes it; a leading
// "." in opt is optional). Null when a component exceeds 255 bytes.
char *kop_setext(char *path, char *opt, char *buf);
// buf = dir head NNNN ".tmp" ("%s%s%04d.tmp"). `dir` is taken unchanged.
char *kop_mktmpname(char *dir, char *head, int16_t num, char *buf);
// The first temporary name, by number, that does not exist; null when all
// 512 exist (buf then holds number 511).
char *kop_tmpname(char *dir, char *head, char *buf);
// kop_tmpname with TMP as the directory and "tmp" as the head.
char *tmpname(char *buf);
// kop_tmpname, and on success creates the file empty. Returns buf always;
// buf holds the empty string when no file was made (every name taken, or
// the file could not be created).
char *kop_gettmpname(char *dir, char *head, char *buf);
// Deletes the temporary files of dir and head from number 0 up to the first
// that does not exist; returns how many it deleted (a file that cannot be
// deleted is passed over and not counted), or -1 when the names would not
// fit 256 bytes.
int16_t kop_tmpunlink(char *dir, char *head);
// Moves fp's position by `cur` bytes; 0 on success, non-zero on failure
// (a target before the start of the file, or past the largest 32-bit
// position, is refused).
int16_t fcur(crt::FILE *fp, int32_t cur);
// Moves fp back to the start of the line just read, so the next read returns
// it again. Leaves the handle in text mode. Returns 0.
int16_t rewline(crt::FILE *fp);

#endif
