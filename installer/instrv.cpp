// instrv: the installer's entry, its start checks and the disk sequence.
#include "installer/instrv.h"

#include <cstring>

#include "mkoplib/console.h"
#include "mkoplib/file.h"
#include "mkoplib/input.h"
#include "platform/crt.h"
#include "platform/dgroup.h"
#include "platform/dos.h"
#include "platform/sjis.h"
#include "rvlib/ginit.h"

// --- module state -------------------------------------------------------

DGROUP cpu::far_ptr Int23hOld = {};
DGROUP cpu::far_ptr Int06hOld = {};

static constexpr uint8_t vector_stop_key = 0x06;          // raised by the keyboard BIOS for STOP
static constexpr int32_t space_needed_bytes = 5000000;    // 4C4B40h
static constexpr int16_t result_failed = -1;

// One disk of the game: its marker, its prompt and progress message, the
// subdirectories of DIR it makes, and what it copies: each listed
// subdirectory's files into DIR's subdirectory of that name, in order, then
// "*.*" into DIR itself.
struct DiskRow {
    const char *marker;
    const char *prompt;
    const char *progress;
    const char *made;     // letters of the subdirectories made, in order
    const char *copied;   // letters of the subdirectories copied, in order
};

static const DiskRow disk_rows[] = {
    {"disk_a", "カレントドライブにＡディスクを入れて下さい。\n", "Ａディスク転送中・・・\n", "bog", "g"},
    {"disk_b", "カレントドライブにＢディスクを入れて下さい。\n", "Ｂディスク転送中・・・\n", "", "bog"},
    {"disk_c", "カレントドライブにＣディスクを入れて下さい。\n", "Ｃディスク転送中・・・\n", "", "g"},
    {"disk_d", "カレントドライブにＤディスクを入れて下さい。\n", "Ｄディスク転送中・・・\n", "", "g"},
    {"disk_e", "カレントドライブにＥディスクを入れて下さい。\n", "Ｅディスク転送中・・・\n", "", "g"},
    {"disk_f", "カレントドライブにＦディスクを入れて下さい。\n", "Ｆディスク転送中・・・\n", "", "g"},
    {"disk_g", "カレントドライブにＧディスクを入れて下さい。\n", "Ｇディスク転送中・・・\n", "", "g"},
    {"disk_h", "カレントドライブにＨディスクを入れて下さい。\n", "Ｈディスク転送中・・・\n", "", "g"},
    {"disk_i", "カレントドライブにＩディスクを入れて下さい。\n", "Ｉディスク転送中・・・\n", "", ""},
};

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

// Whether the last byte of `s` is a path separator (not a trail byte).
static bool ends_in_separator(const char *s)
{
    bool last_sep = false;
    for (const uint8_t *p = reinterpret_cast<const uint8_t *>(s); *p != 0; p++) {
        if (sjis::iskanji(*p) && p[1] != 0) {
            p++;
            last_sep = false;
        } else {
            last_sep = (*p == '\\' || *p == '/');
        }
    }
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

// fault fixed: DIR must be safe to hand to the command interpreter. Bytes it
// gives a meaning (redirection and pipes) or control bytes, or a DIR so long
// that the longest copy command "copy g\*.* DIR\g > nul" would not fit its
// 256 bytes, make it a directory that cannot be found.
static bool dir_usable(const char *dir)
{
    static const char longest_pattern[] = "g\\*.*";
    static constexpr size_t command_bytes = 256;
    if (dir == nullptr) return false;
    for (const uint8_t *p = reinterpret_cast<const uint8_t *>(dir); *p != 0; p++) {
        if (sjis::iskanji(*p) && p[1] != 0) {
            p++;
            continue;
        }
        if (*p < 0x20 || *p == 0x7F || *p == '<' || *p == '>' || *p == '|') return false;
    }
    size_t longest = std::strlen("copy ") + std::strlen(longest_pattern) + 1 + std::strlen(dir) + 2 +
                     std::strlen(" > nul") + 1;
    return longest <= command_bytes;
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

// fault fixed: a copy that fails (a file not read or written, the target
// full) fails the installation; the command interpreter's result is looked
// at. A directory that already exists is no failure, so mkdir is not.
static int16_t copy_disk(const DiskRow &row, char *dir)
{
    char pattern[] = "?\\*.*";
    char buf[kop_path_bytes];
    for (const char *sub = row.copied; *sub != '\0'; sub++) {
        pattern[0] = *sub;
        if (filecopy(pattern, subdir_path(buf, dir, *sub)) != 0) return result_failed;
    }
    char all[] = "*.*";
    if (filecopy(all, dir) != 0) return result_failed;
    return 0;
}

int16_t instmain(char *dir)
{
    char buf[kop_path_bytes];
    crt_cls();
    for (const DiskRow &row : disk_rows) {
        wait_for_disk(row);
        putmsg(row.progress);
        for (const char *sub = row.made; *sub != '\0'; sub++) {
            crt::mkdir(subdir_path(buf, dir, *sub));
        }
        if (copy_disk(row, dir) != 0) return result_failed;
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
