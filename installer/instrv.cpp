// instrv: the installer's entry, its start checks and the disk sequence.
#include "installer/instrv.h"

#include <cstring>

#include "installer/instdisk.h"
#include "mkoplib/console.h"
#include "mkoplib/file.h"
#include "mkoplib/input.h"
#include "platform/crt.h"
#include "platform/dgroup.h"
#include "platform/dos.h"
#include "platform/dos_abi.h"
#include "rvlib/ginit.h"

// --- module state -------------------------------------------------------

DGROUP cpu::far_ptr Int23hOld = {};
DGROUP cpu::far_ptr Int06hOld = {};

static constexpr uint8_t vector_stop_key = 0x06;          // raised by the keyboard BIOS for STOP
static constexpr int32_t space_needed_bytes = 5000000;    // 4C4B40h
static constexpr int16_t result_failed = -1;

// Messages go to the standard error stream, written through so that they
// keep their place among the console sequences on the standard output.
static void putmsg(const char *s)
{
    crt::fputs(s, crt::stderr);
    crt::fflush(crt::stderr);
}

void Int23hHandler(cpu::regs &)
{
}

void Int06hHandler(cpu::regs &)
{
}

int32_t disksize(int16_t drv)
{
    dos::diskfree_t d{};
    if (dos::getdiskfree(uint8_t(drv), &d) != 0) return -1;
    uint32_t bytes = uint32_t(d.avail_clusters) * d.sectors_per_cluster;
    return int32_t(bytes * d.bytes_per_sector);
}

// Whether the last character of `s` is a path separator, read by
// characters as kop_setext reads a path.
static bool ends_in_separator(const char *s)
{
    bool last_sep = false;
    for (const char *p = s; *p != '\0'; p += kop_charlen(p)) last_sep = kop_charlen(p) == 1 && (*p == '\\' || *p == '/');
    return last_sep;
}

// buf = dir followed by one backslash and `sub`, the separator kept single.
static char *subdir_path(char *buf, const char *dir, char sub)
{
    std::strcpy(buf, dir);
    size_t n = std::strlen(buf);
    if (!ends_in_separator(dir)) buf[n++] = '\\';
    buf[n++] = sub;
    buf[n] = '\0';
    return buf;
}

// What the installer makes under DIR must fit DOS 3.3's limits
// (platform/dos_abi.h): a folder's path from the root, every '\' included,
// holds at most 63 bytes (the most a current directory holds), and the
// interpreter's command tail, " /c " and the command, at most 126.
using dos::abi::folder_path_max_bytes;
using dos::abi::tail_max_bytes;

// fault fixed: DIR must be safe to hand to the command interpreter, and
// what is made under it must fit DOS's limits. Bytes the interpreter gives
// a meaning (redirection and pipes) or control bytes make it a directory
// that cannot be found; so does a DIR whose subdirectory DIR\g would not
// fit a folder's path (its files, 8.3 names, then fit DOS's path buffer),
// or whose longest copy command "copy g\*.* DIR\g > nul" would not fit the
// command tail. Double-byte characters are read as kop_charlen reads them.
// limit: a DIR without a root is measured as if it stood at the root.
static bool dir_usable(const char *dir)
{
    if (dir == nullptr) return false;
    for (const char *p = dir; *p != '\0'; p += kop_charlen(p)) {
        if (kop_charlen(p) == 2) continue;
        uint8_t b = uint8_t(*p);
        if (b < 0x20 || b == 0x7F || b == '<' || b == '>' || b == '|') return false;
    }
    const char *rest = (dir[0] != '\0' && dir[1] == ':') ? dir + 2 : dir;
    bool rooted = rest[0] == '\\' || rest[0] == '/';
    size_t sub_bytes = (ends_in_separator(dir) ? 0 : 1) + 1;   // "\g"
    size_t folder_bytes = (rooted ? 0 : 1) + std::strlen(rest) + sub_bytes;
    if (folder_bytes > folder_path_max_bytes) return false;
    static const char head[] = " /c copy g\\*.* ";
    static const char tail[] = " > nul";
    size_t command_bytes = std::strlen(head) + std::strlen(dir) + sub_bytes + std::strlen(tail);
    return command_bytes <= tail_max_bytes;
}

// Waits for the disk's marker in the current directory, prompting after
// every key until the right disk is in. An empty drive raises a critical
// error, which the machine layer answers and retries.
static void wait_for_disk(const DiskRow &row)
{
    while (crt::access(row.marker, 0) != 0) {
        putmsg(row.prompt);
        crt::getch();
    }
}

// Makes the disk's subdirectories of DIR. fault fixed: each must then be a
// directory; one that exists as a file would take every copied file into
// itself. A directory that already exists is no failure.
static int16_t make_dirs(const DiskRow &row, char *dir)
{
    char buf[kop_path_bytes];
    for (const char *sub = row.made; *sub != '\0'; sub++) {
        crt::mkdir(subdir_path(buf, dir, *sub));
    }
    for (const char *sub = row.made; *sub != '\0'; sub++) {
        crt::stat_t s{};
        if (crt::stat(subdir_path(buf, dir, *sub), &s) != 0 || (s.st_mode & crt::s_ifdir) == 0) return result_failed;
    }
    return 0;
}

// buf = folder followed by `name`, with one backslash between them unless
// the folder ends in a separator or is a drive alone ("C:", its current
// directory, where COPY puts the files too). False when it would not fit.
static bool file_path(char *buf, const char *folder, const char *name)
{
    size_t n = std::strlen(folder);
    bool drive_alone = n == 2 && folder[1] == ':';
    bool separator = !ends_in_separator(folder) && !drive_alone;
    if (n + (separator ? 1 : 0) + std::strlen(name) >= size_t(kop_path_bytes)) return false;
    std::strcpy(buf, folder);
    if (separator) buf[n++] = '\\';
    std::strcpy(buf + n, name);
    return true;
}

// Whether every file that `pattern` matches on the disk stands in `dest`
// with its size: the disk's side and the target's are both read through
// DOS's search (a lookup of each file found, inside the disk's search). A
// pattern that matches nothing (an empty or absent folder on the disk)
// copies nothing, and that is no failure.
static int16_t check_arrived(const char *pattern, const char *dest)
{
    crt::ffblk found{};
    char target[kop_path_bytes];
    for (int more = crt::findfirst(pattern, &found, 0); more == 0; more = crt::findnext(&found)) {
        crt::stat_t s{};
        if (!file_path(target, dest, found.ff_name) || crt::stat(target, &s) != 0 ||
            (s.st_mode & crt::s_ifdir) != 0 || s.st_size != found.ff_fsize)
            return result_failed;
    }
    return 0;
}

// fault fixed: a copy that fails (a file not read or written, the target
// full) fails the installation. It is judged by what arrived, the same way
// on any DOS, not by the command interpreter's exit status: DOS 3.3's
// COMMAND.COM ends with 0 whatever COPY did, so that status could never
// show a failed copy, and one that reports failures reports a pattern that
// matched nothing as one.
static int16_t copy_one(char *pattern, char *dest)
{
    (void)filecopy(pattern, dest);
    return check_arrived(pattern, dest);
}

static int16_t copy_disk(const DiskRow &row, char *dir)
{
    char pattern[] = "?\\*.*";
    char buf[kop_path_bytes];
    for (const char *sub = row.copied; *sub != '\0'; sub++) {
        pattern[0] = *sub;
        if (copy_one(pattern, subdir_path(buf, dir, *sub)) != 0) return result_failed;
    }
    char all[] = "*.*";
    return copy_one(all, dir);
}

int16_t instmain(char *dir)
{
    crt_cls();
    for (const DiskRow &row : disk_rows) {
        wait_for_disk(row);
        putmsg(row.progress);
        // fault fixed: the copies' own messages go to nul, so a failure is
        // explained here, before the closing for a failed run.
        if (make_dirs(row, dir) != 0 || copy_disk(row, dir) != 0) {
            putmsg(row.failed);
            return result_failed;
        }
    }
    putmsg("インストールを終了しました。\n");
    return 0;
}

// The start checks after the probe; the result of the installation, or -1
// with the refusal's messages written.
static int16_t install(char *dir)
{
    if (sIsFDD == 0 || sIsMEGDOS != 0) {
        putmsg("ＨＤＤで起動し、ディスクＡを入れたドライブをカレントにして起動して下さい。\n");
        return result_failed;
    }
    putmsg("ミモザリンクをＨＤＤにインストールします。\n");
    putmsg("約１０ＭＢのＨＤＤ空き容量、約５２０ＫＢのフリーメモリが必要です。\n");
    putmsg("インストール前に必ずＨＤＤのバックアップを行って下さい。\n");
    putmsg("インストールした結果、または出来なかった結果生じた\n");
    putmsg("いかなる事態に対しても当社では責任を負いかねます。\n");
    putmsg("インストールにはＭＳ－ＤＯＳに関する若干の知識が必要です。\n");
    putmsg("不明な点がある場合はインストールを中止し、ディスクで遊んで下さい。\n");
    putmsg("\nインストールしますか？");
    if (chkyn() == 0) return result_failed;

    crt::stat_t s{};
    if (!dir_usable(dir) || crt::stat(dir, &s) != 0 || (s.st_mode & crt::s_ifdir) == 0) {
        putmsg("指定されたディレクトリが見つかりません。\n");
        putmsg("パラメータを確認するか、指定ディレクトリを作成してから実行して下さい。\n");
        return result_failed;
    }
    // The threshold is 5,000,000 bytes, whatever the notice says; a refused
    // query (-1) fails it too.
    if (disksize(int16_t(s.st_dev + 1)) < space_needed_bytes) {
        putmsg("ＨＤＤの容量が不足しています。\n");
        return result_failed;
    }
    return instmain(dir);
}

static void closing(int16_t ret)
{
    putmsg("\n［なにかキーを押して下さい］\n");
    crt::getch();
    crt_cls();
    if (ret != 0) {
        putmsg("インストールを中止しました。\n");
        return;
    }
    putmsg("インストールしたディレクトリから\n\n");
    putmsg("> tamsy\n\n");
    putmsg("と、入力して下さい。\n");
    putmsg("\n［なにかキーを押して下さい］\n");
    crt::getch();
    crt_cls();
    putmsg("\n\n\n\n\n\n\n\n\n                            ＧＯＯＤ　ＬＵＣＫ！！\n");
}

namespace instrv {

int main(int argc, char **argv)
{
    Int23hOld = dos::getvect(dos::vector_break);
    dos::setvect(dos::vector_break, cpu::code_address(Int23hHandler));
    Int06hOld = dos::getvect(vector_stop_key);
    dos::setvect(vector_stop_key, cpu::code_address(Int06hHandler));

    // A missing argument is a directory that cannot be found.
    char *dir = argc > 1 ? argv[1] : nullptr;
    crt_cls();
    GraphInit(0);
    int16_t ret = install(dir);
    GraphPurge();
    closing(ret);

    dos::setvect(dos::vector_break, Int23hOld);
    dos::setvect(vector_stop_key, Int06hOld);
    return ret;
}

}  // namespace instrv
