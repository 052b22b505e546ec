// file: copy, path, environment and temporary-name helpers.
#include "mkoplib/file.h"

#include <cstring>

#include "platform/dgroup.h"
#include "platform/sjis.h"

// kop_getenv's answer for a variable that is not set.
DGROUP static char sEmpty[1] = "";

static constexpr size_t path_text_bytes = kop_path_bytes - 1;

int16_t kop_charlen(const char *p)
{
    return (sjis::iskanji(p[0]) && sjis::iskanji2(p[1])) ? 2 : 1;
}

char *kop_getenv(char *env)
{
    // Every byte a-z is raised, also where it is the second byte of a
    // double-byte character: DOS keeps variable names in upper case.
    for (char *p = env; *p != '\0'; p++) {
        if (*p >= 'a' && *p <= 'z') *p = char(*p - 'a' + 'A');
    }
    char *value = crt::getenv(env);
    return value != nullptr ? value : sEmpty;
}

char *kop_envpath(char *env, char *path, char *buf)
{
    std::strcpy(buf, kop_getenv(env));
    std::strcat(buf, path);
    return buf;
}

int16_t filecopy(char *sendpath, char *recvpath)
{
    static const char head[] = "copy ";
    static const char tail[] = " > nul";
    char cmd[kop_path_bytes];
    // fault fixed: a command line that would not fit its buffer is refused
    // instead of overrunning it.
    size_t len = std::strlen(head) + std::strlen(sendpath) + 1 + std::strlen(recvpath) + std::strlen(tail);
    if (len > path_text_bytes) return -1;
    crt::sprintf(cmd, "copy %s %s > nul", sendpath, recvpath);
    return int16_t(crt::system(cmd));
}

// A path separator; callers step over double-byte characters whole.
static bool is_separator(char c)
{
    return c == '\\' || c == '/';
}

char *kop_setext(char *path, char *opt, char *buf)
{
    char drive[3] = "";
    char dir[kop_path_bytes] = "";
    char name[kop_path_bytes] = "";

    const char *p = path;
    if (p[0] != '\0' && p[1] == ':' && !sjis::iskanji(p[0])) {
        drive[0] = p[0];
        drive[1] = ':';
        drive[2] = '\0';
        p += 2;
    }
    // One pass finds the last separator and the last dot after it; a byte
    // that is the second of a double-byte character is neither.
    const char *dir_end = p;    // just past the last separator
    const char *dot = nullptr;  // the extension's dot, if any
    for (const char *q = p; *q != '\0'; q++) {
        if (kop_charlen(q) == 2) {
            q++;
        } else if (is_separator(*q)) {
            dir_end = q + 1;
            dot = nullptr;
        } else if (*q == '.') {
            dot = q;
        }
    }
    const char *name_end = dot != nullptr ? dot : dir_end + std::strlen(dir_end);
    size_t dir_len = size_t(dir_end - p);
    size_t name_len = size_t(name_end - dir_end);
    size_t ext_len = dot != nullptr ? std::strlen(dot) : 0;
    // Limit: each component keeps at most 255 bytes; longer is refused.
    if (dir_len > path_text_bytes || name_len > path_text_bytes || ext_len > path_text_bytes) return nullptr;
    std::memcpy(dir, p, dir_len);
    dir[dir_len] = '\0';
    std::memcpy(name, dir_end, name_len);
    name[name_len] = '\0';

    buf[0] = '\0';
    std::strcat(buf, drive);
    // dir, when there is one, ends in the separator the split stopped at.
    std::strcat(buf, dir);
    std::strcat(buf, name);
    if (opt[0] != '\0' && opt[0] != '.') std::strcat(buf, ".");
    std::strcat(buf, opt);
    return buf;
}

char *kop_mktmpname(char *dir, char *head, int16_t num, char *buf)
{
    crt::sprintf(buf, "%s%s%04d.tmp", dir, head, num);
    return buf;
}

// Whether a file of that name exists.
static bool kop_exists(const char *path)
{
    return crt::access(path, 0) == 0;
}

char *kop_tmpname(char *dir, char *head, char *buf)
{
    for (int16_t num = 0; num < kop_tmp_names; num++) {
        kop_mktmpname(dir, head, num, buf);
        if (!kop_exists(buf)) return buf;
    }
    return nullptr;
}

char *tmpname(char *buf)
{
    char env[] = "TMP";
    char head[] = "tmp";
    return kop_tmpname(kop_getenv(env), head, buf);
}

char *kop_gettmpname(char *dir, char *head, char *buf)
{
    // fault fixed: when every name is taken or the file cannot be made, buf
    // is left empty, so that a caller that looks can tell and one that does
    // not opens no stray file.
    if (kop_tmpname(dir, head, buf) == nullptr) {
        buf[0] = '\0';
        return buf;
    }
    crt::FILE *fp = crt::fopen(buf, "w");
    if (fp == nullptr) {
        buf[0] = '\0';
        return buf;
    }
    crt::fclose(fp);
    return buf;
}

int16_t kop_tmpunlink(char *dir, char *head)
{
    static constexpr size_t tmp_suffix_bytes = 8;   // "NNNN.tmp"
    char name[kop_path_bytes];
    // fault fixed: names that would not fit the 256-byte buffer are refused.
    if (std::strlen(dir) + std::strlen(head) + tmp_suffix_bytes > path_text_bytes) return -1;
    // fault fixed: only deletions that succeed are counted; a name that
    // cannot be deleted (read-only, a directory) is passed over.
    int16_t deleted = 0;
    for (int16_t num = 0; num < kop_tmp_names; num++) {
        kop_mktmpname(dir, head, num, name);
        if (!kop_exists(name)) break;
        if (crt::unlink(name) == 0) deleted++;
    }
    return deleted;
}

int16_t fcur(crt::FILE *fp, int32_t cur)
{
    static constexpr int32_t position_max = 0x7FFFFFFF;
    int32_t pos = crt::ftell(fp);
    if (pos < 0) return -1;
    // fault fixed: a target past the largest position is refused instead of
    // wrapping (pos is never negative, so only a forward move can overflow).
    if (cur > 0 && pos > position_max - cur) return -1;
    int32_t target = pos + cur;
    if (target < 0) return -1;
    return int16_t(crt::fseek(fp, target, crt::seek_set));
}

int16_t rewline(crt::FILE *fp)
{
    // Untranslated, so carriage returns count as bytes of the line.
    crt::setmode(crt::fileno(fp), crt::o_binary);
    (void)fcur(fp, -1);   // over the line feed just read
    while (fcur(fp, -1) == 0) {
        if (crt::fgetc(fp) == '\n') break;
        (void)fcur(fp, -1);   // over the byte just read
    }
    crt::setmode(crt::fileno(fp), crt::o_text);
    return 0;
}
