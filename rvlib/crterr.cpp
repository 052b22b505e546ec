// ginit: the critical-error handler and its text-screen output.

#include "platform/bios.h"
#include "platform/crt.h"
#include "platform/dgroup.h"
#include "platform/dos.h"
#include "platform/sjis.h"
#include "rvlib/ginit.h"
#include "rvlib/pc98io.h"

// --- module state -------------------------------------------------------

DGROUP uint8_t sAccessDisk = 0;
DGROUP char sDrive[13] = "ドライブＡ：";
DGROUP char sDisk[13] = "ディスクＡ：";

// Written at each entry of the handler, read only by it.
DGROUP static uint8_t sErrInfo = 0;    // AH: DOS's flags for the failed operation
DGROUP static uint8_t sErrDrive = 0;   // AL: drive, 0 = A:
DGROUP static int16_t sErrCode = 0;    // DI low byte
// Limit: the longest line built here is 62 bytes.
DGROUP static char sErrLine[80] = {};

static_assert(sizeof("ドライブＡ：") == 13, "six fullwidth characters and the terminator");

static constexpr uint16_t text_blank_code = 0x0020;
static constexpr uint16_t text_blank_attr = 0x04E1;   // attribute byte E1h: white, shown
static constexpr uint8_t name_letter_base = 0x60;      // second byte of Ａ (8260h)
static constexpr int16_t dos_err_write_protect = 0;
static constexpr int16_t dos_err_not_ready = 2;
static constexpr int bell = 0x07;

static constexpr int16_t msg_col = 10;
static constexpr int16_t msg_reason_col = 22;   // right behind the six cells of sDrive
static constexpr int16_t msg_code_row = 10;
static constexpr int16_t msg_drive_row = 11;
static constexpr int16_t msg_action_row = 12;

void ClearTextVram(int16_t page)
{
    uint16_t start = text_page1_offset;
    uint16_t cells = text_page_cells;
    if (page == 0) {
        cells = text_page_cells * 2;
    } else if (page == 2) {
        start = text_page2_offset;
    }
    for (uint16_t i = 0; i < cells; i++) {
        uint16_t off = uint16_t(start + i * text_cell_bytes);
        cpu::pokew(seg_text_code, off, text_blank_code);
        cpu::pokew(seg_text_code, uint16_t(off + text_attr_offset), text_blank_attr);
    }
}

void PutStringText(int16_t page, int16_t x, int16_t y, const char *text)
{
    uint16_t base = page == 0 ? text_page1_offset : text_page2_offset;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(text);
    while (*p != 0) {
        uint16_t off = text_cell_offset(base, x, y);
        if (!sjis::iskanji(*p)) {
            cpu::pokew(seg_text_code, off, *p);
            p++;
            x++;
            continue;
        }
        // fault fixed: a lead byte right before the terminator ends the text;
        // nothing is written for it and nothing past the terminator is read.
        if (p[1] == 0) break;
        uint16_t jis = sjis::jmstojis(uint16_t((p[0] << 8) | p[1]));
        uint16_t j1 = jis >> 8, j2 = jis & 0xFF;
        uint16_t left = uint16_t((j2 << 8) | (j1 - 0x20));
        cpu::pokew(seg_text_code, off, left);
        cpu::pokew(seg_text_code, uint16_t(off + text_cell_bytes), uint16_t(left | 0x80));
        p += 2;
        x += 2;
    }
}

static void text_show(uint16_t offset)
{
    cpu::regs r{};
    r.set_ah(crt_bios_text_start);
    r.dx = offset;
    bios::int18(r, r);
}

static void graphics_show(uint8_t function)
{
    cpu::regs r{};
    r.set_ah(function);
    bios::int18(r, r);
}

static void flush_keys(void)
{
    while (crt::kbhit()) crt::getch();
}

// Inside a DOS call only console functions 01h-0Ch may be used: kbhit (0Bh),
// getch (08h) and putch (06h); the lines are formatted without DOS.
void Int24hHandler(cpu::regs &frame)
{
    sErrInfo = frame.ah();
    sErrDrive = frame.al();
    sErrCode = int16_t(frame.di & 0xFF);

    text_show(text_page2_offset);
    graphics_show(crt_bios_graphics_off);
    flush_keys();
    sDrive[name_letter_index] = char(name_letter_base + sErrDrive);
    sDisk[name_letter_index] = char(name_letter_base + sAccessDisk);
    ClearTextVram(2);
    crt::putch(bell);

    crt::sprintf(sErrLine, "エラーコード(%02X:%02X:%04X)", sErrInfo, sErrDrive, sErrCode);
    PutStringText(1, msg_col, msg_code_row, sErrLine);
    PutStringText(1, msg_col, msg_drive_row, sDrive);
    if (sErrCode == dos_err_write_protect) {
        PutStringText(1, msg_reason_col, msg_drive_row, "のディスクがライトプロテクトされています。");
        PutStringText(1, msg_col, msg_action_row, "シールをはがす、もしくはノッチを開けてキーを押してください。");
    } else if (sErrCode == dos_err_not_ready) {
        PutStringText(1, msg_reason_col, msg_drive_row, "の準備が出来ていません。");
        crt::sprintf(sErrLine, "%sを%sにいれてなにかキーを押してください。", sDisk, sDrive);
        PutStringText(1, msg_col, msg_action_row, sErrLine);
    } else {
        PutStringText(1, msg_reason_col, msg_drive_row, "でなにかエラーが起こりました。");
        PutStringText(1, msg_col, msg_action_row, "確認してキーを押してください。");
    }

    while (!crt::kbhit()) cpu::wait();
    // The key that dismissed the message does not reach the program.
    flush_keys();
    graphics_show(crt_bios_graphics_on);
    text_show(text_page1_offset);
    frame.ax = dos::critical_retry;
}
