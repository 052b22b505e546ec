// The PC-98 as a program meets it: its I/O ports and their bits, interrupt
// vectors, memory segments, the BIOS calls and the BIOS work area's offsets.
// Both sides of the seam take their names from here: the system's machine
// layer that reaches the hardware, and the devices of the virtual machine
// that answer it. A device's own register decoding (the flip-flops' commands,
// the 8255's mode words, the GRCG's mode bits) stays with the device, where
// its layout is drawn. Freestanding: it builds in the real-mode build too.
#pragma once

#include <cstdint>

namespace pc98 {

// --- interrupt controllers (two 8259As, the slave on the master's IR7) ---
// The command ports take ICW1, OCW2 and OCW3 and read IRR or ISR; the mask
// ports take ICW2-4 while a controller is set up, then the mask (OCW1).
constexpr uint16_t port_pic_master_command = 0x00;  // write: 20h ends an interrupt
constexpr uint16_t port_pic_master_mask = 0x02;     // read/write: mask register (OCW1)
constexpr uint16_t port_pic_slave_command = 0x08;   // write: 20h ends an interrupt; 0Bh: next read is the ISR
constexpr uint16_t port_pic_slave_mask = 0x0A;      // read/write: mask register (OCW1)
constexpr uint8_t pic_mask_vsync = 0x04;            // master bit 2: IR2, the vertical sync
constexpr uint8_t pic_eoi = 0x20;
constexpr uint8_t pic_read_isr = 0x0B;
constexpr uint8_t pic_mask_mouse = 0x20;            // slave bit 5: IR5, the bus mouse

// --- interrupt vectors ---
constexpr uint8_t vector_stop = 0x06;              // the STOP key (raised by the keyboard handler)
constexpr uint8_t vector_master_first = 0x08, vector_master_last = 0x0F;  // master IR0-7
constexpr uint8_t vector_keyboard = 0x09;          // master IR1
constexpr uint8_t vector_vsync = 0x0A;             // master IR2
constexpr uint8_t vector_slave_first = 0x10, vector_slave_last = 0x17;    // slave IR0-7
constexpr uint8_t vector_mouse = 0x15;             // slave IR5, the bus mouse's timer
constexpr uint8_t vector_bios_crt = 0x18;          // INT 18h: keyboard and CRT BIOS

// --- bus-mouse interface (an 8255) and its timer ---
// 7FD9h port A, read: 7 left | 6 middle | 5 right (0 while pressed) | 4 - | 3-0 nibble
constexpr uint16_t port_mouse_a = 0x7FD9;
constexpr uint8_t mouse_a_left_up = 0x80;
constexpr uint8_t mouse_a_middle_up = 0x40;
constexpr uint8_t mouse_a_right_up = 0x20;
constexpr uint8_t mouse_a_buttons = 0xF0;
constexpr uint8_t mouse_a_nibble = 0x0F;
// 7FDBh port B, read: not used by the mouse.
constexpr uint16_t port_mouse_b = 0x7FDB;
// 7FDDh port C: 7 HC latch | 6-5 nibble select | 4 interrupt off | 3-0 unused.
// Changed only by reading it, keeping bits 7 and 4, and writing the selection in.
constexpr uint16_t port_mouse_c = 0x7FDD;
constexpr uint8_t mouse_c_keep = 0x90;
constexpr uint8_t mouse_select_x_low = 0x00;
constexpr uint8_t mouse_select_x_high = 0x20;
constexpr uint8_t mouse_select_y_low = 0x40;
constexpr uint8_t mouse_select_y_high = 0x60;
// 7FDFh, write: mode words and port C bit commands; written as a word whose
// high byte, 0, goes to 7FE0h.
constexpr uint16_t port_mouse_control = 0x7FDF;
constexpr uint8_t mouse_mode_word = 0x92;        // A and B in, C out
constexpr uint8_t mouse_latch_on = 0x0F;         // HC = 1: latch the counts
constexpr uint8_t mouse_latch_off = 0x0E;
constexpr uint8_t mouse_int_off = 0x09;          // port C bit 4 = 1
constexpr uint8_t mouse_int_on = 0x08;
// BFDBh, write (a word of 0): the interrupt period; 0 is 120 Hz.
constexpr uint16_t port_mouse_timer = 0xBFDB;
constexpr uint16_t mouse_timer_120hz = 0x0000;

// --- OPN (YM2203) of the sound board: the joysticks ---
constexpr uint16_t port_opn_address = 0x188;     // write: register number; read: status
constexpr uint16_t port_opn_data = 0x18A;        // read/write: register data
constexpr uint8_t opn_absent = 0xFF;             // what 188h reads without a board
constexpr uint8_t opn_reg_enable = 0x07;         // 7 port B out | 6 port A out | 5-0 mixer
constexpr uint8_t opn_enable_keep = 0x3F;
constexpr uint8_t opn_port_b_out = 0x80;         // port A in, port B out
constexpr uint8_t opn_port_a_out = 0x40;
constexpr uint8_t opn_reg_port_a = 0x0E;         // the stick: 5-0 triggers and directions, 0 active
constexpr uint8_t opn_reg_port_b = 0x0F;         // 6 the stick read
constexpr uint8_t opn_port_b_select = 0x8F;      // OR n x 40h for stick n
constexpr uint8_t opn_stick_select = 0x40;
constexpr uint8_t opn_stick_bits = 0x3F;

// --- GRCG ---
constexpr uint16_t port_grcg_mode = 0x7C;        // write: 7 on | 6 RMW | 3-0 planes off
constexpr uint16_t port_grcg_tile = 0x7E;        // write: tiles of planes 0, 1, 2, 3 in turn
constexpr uint8_t grcg_tile_mode = 0x80;         // on, tile write, all four planes

// --- graphics planes: 80 bytes a line, MSB the leftmost dot ---
// Plane k holds bit k of the dots' colour numbers: blue, red, green, intensity.
constexpr uint16_t seg_plane_blue = 0xA800;       // plane 0
constexpr uint16_t seg_plane_red = 0xB000;        // plane 1
constexpr uint16_t seg_plane_green = 0xB800;      // plane 2
constexpr uint16_t seg_plane_intensity = 0xE000;  // plane 3 (16-colour board only)
constexpr int16_t graphics_planes = 4;
constexpr uint16_t seg_plane[graphics_planes] = {seg_plane_blue, seg_plane_red, seg_plane_green, seg_plane_intensity};
constexpr int16_t screen_width_dots = 640;
constexpr int16_t screen_height_lines = 400;
constexpr int16_t plane_row_bytes = screen_width_dots / 8;

// --- vertical sync ---
// Write, any value: the next vertical sync raises one interrupt. The line
// raises one request per write, so the handler writes it at every frame.
constexpr uint16_t port_vsync_rearm = 0x64;

// --- GDC status, text (60h) and graphics (A0h) ---
// 7 light pen | 6 h-blank | 5 v-sync | 4 DMA | 3 drawing | 2 FIFO empty | 1 FIFO full | 0 data ready
constexpr uint16_t port_gdc_text_status = 0x60;       // read
constexpr uint16_t port_gdc_graphics_status = 0xA0;   // read
constexpr uint8_t gdc_status_vsync = 0x20;
constexpr uint8_t gdc_status_fifo_empty = 0x04;

// --- mode flip-flops ---
// Port 68h, write 00h-0Fh: bits 3-1 select the flip-flop, bit 0 its value.
constexpr uint16_t port_mode_ff1 = 0x68;
constexpr uint8_t mode_ff1_kcg_code_access = 0x0A;   // character generator: code access
constexpr uint8_t mode_ff1_kcg_dot_access = 0x0B;    // character generator: dot access
constexpr uint16_t port_mode_ff2 = 0x6A;
constexpr uint8_t mode_ff2_41 = 0x41;                // written first, as the set-up does
constexpr uint8_t mode_ff2_analog = 0x01;            // 16-colour analog palette mode

// --- display and drawing pages ---
constexpr uint16_t port_display_page = 0xA4;   // write: graphics page shown
constexpr uint16_t port_drawing_page = 0xA6;   // write: graphics page drawn

// --- character generator ---
constexpr uint16_t port_cg_code_second = 0xA1;  // write: second JIS byte, 00h for ANK
constexpr uint16_t port_cg_code_first = 0xA3;   // write: first JIS byte - 20h, or the ANK code
constexpr uint16_t port_cg_line = 0xA5;         // write: 4-0 line number, 5 kanji half
constexpr uint16_t port_cg_pattern = 0xA9;      // read: 8 dots of the line, MSB left
constexpr uint8_t cg_ank = 0x00;

// --- DIP switches ---
constexpr uint16_t port_dip_switch_2 = 0x31;    // read (the system 8255's port A): 7 = 0: GDC at 5 MHz
constexpr uint8_t dip_gdc_2_5mhz = 0x80;

// --- analog palette: number first, then green, red, blue (low 4 bits) ---
constexpr uint16_t port_palette_number = 0xA8;
constexpr uint16_t port_palette_green = 0xAA;
constexpr uint16_t port_palette_red = 0xAC;
constexpr uint16_t port_palette_blue = 0xAE;

// --- keyboard and CRT BIOS, INT 18h ---
constexpr uint8_t key_bios_group_sense = 0x04;    // AL = group; AH = its key bits
constexpr uint8_t crt_bios_text_start = 0x0E;     // DX = byte offset of the text shown
constexpr uint8_t crt_bios_graphics_on = 0x40;
constexpr uint8_t crt_bios_graphics_off = 0x41;
constexpr uint8_t crt_bios_graphics_mode = 0x42;  // CH = mode
constexpr uint8_t graphics_mode_640x400_colour = 0xC0;

// --- BIOS ---
constexpr uint16_t seg_bios_code = 0xFD80;        // the BIOS's code segment
// The work area, 0400h-05FFh of segment 0.
constexpr uint16_t seg_bios_work = 0x0000;
constexpr uint16_t off_bios_work_first = 0x0400, off_bios_work_end = 0x0600;
// 0495h: the GRCG mode register as the system last set it; 0496h-0499h the tiles.
constexpr uint16_t off_bios_grcg_mode = 0x0495;
constexpr uint16_t off_bios_grcg_tiles = 0x0496;
// 0500h: 7 hot start | 6 BASIC | 5 no beep on a full key buffer | 4 ext RAM | 1 FD 1 MB | 0 not the first model
constexpr uint16_t off_bios_system_flags = 0x0500;
constexpr uint8_t bios_system_no_beep = 0x20;
// 0501h: 7 clock family | 6 V30 (1) or Intel (0) | 5-4 model | 3 high-resolution | 2-0 memory
constexpr uint16_t off_bios_system = 0x0501;
constexpr uint8_t bios_system_v30 = 0x40;
constexpr uint8_t bios_system_hires = 0x08;
// 0502h: the key buffer, 16 words of scan code x 256 + character; the offsets
// of its oldest entry and of the next free one; the entries in it.
constexpr uint16_t off_bios_key_buffer = 0x0502;
constexpr int16_t bios_key_buffer_entries = 16;
constexpr uint16_t off_bios_key_buffer_end = off_bios_key_buffer + bios_key_buffer_entries * 2;
constexpr uint16_t off_bios_key_head = 0x0524;    // word
constexpr uint16_t off_bios_key_tail = 0x0526;    // word
constexpr uint16_t off_bios_key_count = 0x0528;   // byte
// 052Ah: 16 bytes, the keys held down: key code n is bit n % 8 of byte n / 8.
constexpr uint16_t off_bios_key_groups = 0x052A;
constexpr int16_t bios_key_group_bytes = 16;
// 053Ah: 4 CTRL | 3 GRPH | 2 KANA | 1 CAPS | 0 SHIFT
constexpr uint16_t off_bios_shift_state = 0x053A;
// 053Ch: 7 high-res | 3 KCG dot access | 2 simple graphic | 1 40 columns | 0 20 lines
constexpr uint16_t off_bios_text_mode = 0x053C;
// 0548h, word: the text display start (a word address).
constexpr uint16_t off_bios_text_start = 0x0548;
// 054Ch: 7 graphics on | 6 24 kHz | 5 31 kHz | 4 480 lines | 3 user chars | 2 16-colour | 1 GRCG | 0 DIP 1-8
constexpr uint16_t off_bios_crt_flags = 0x054C;
constexpr uint8_t bios_crt_graphics_shown = 0x80;
constexpr uint8_t bios_crt_16colour = 0x04;
constexpr uint8_t bios_crt_grcg = 0x02;
// 054Dh: 7 PC-9821 mode | 6 EGC | 5 GDC 5 MHz at boot | 4-3 drawing | 2 GDC 5 MHz | 1-0 drawing mode
constexpr uint16_t off_bios_gdc_flags = 0x054D;
constexpr uint8_t bios_gdc_egc = 0x40;
constexpr uint8_t bios_gdc_clock_5mhz = 0x04;

// --- text VRAM ---
constexpr uint16_t seg_text_code = 0xA000;       // code plane, one word a cell
constexpr uint16_t seg_text_attr = 0xA200;       // attribute plane (the low byte of each word)
constexpr uint16_t text_attr_offset = 0x2000;    // attribute plane, same offset above
constexpr int16_t text_cols = 80;
constexpr int16_t text_rows = 25;
constexpr uint16_t text_cell_bytes = 2;          // one code word, and one attribute word
constexpr uint16_t text_page_cells = 2048;
constexpr uint16_t text_page_bytes = text_page_cells * text_cell_bytes;
constexpr uint16_t text_page1_offset = 0x0000;   // normally shown
constexpr uint16_t text_page2_offset = text_page_bytes;   // the critical-error page
// Byte offset of the cell at column `col`, row `row` of the page that starts
// at `page_offset`, in the code plane (and, text_attr_offset above it, in the
// attribute plane).
constexpr uint16_t text_cell_offset(uint16_t page_offset, int16_t col, int16_t row)
{
    return uint16_t(page_offset + (row * text_cols + col) * text_cell_bytes);
}
// Code word: a one-byte character in the low byte, 00h above it; a full-width
// character as two cells, first JIS byte - 20h low (bit 7 set in the right
// cell) and second JIS byte high. Attribute word: the attribute in the low byte.
// Attribute byte: 7-5 colour (green red blue) | 4 vertical line | 3 underline |
// 2 reverse | 1 blink | 0 shown.
constexpr uint8_t text_attr_shown = 0x01;
constexpr uint8_t text_attr_blink = 0x02;
constexpr uint8_t text_attr_reverse = 0x04;
constexpr uint8_t text_attr_underline = 0x08;
constexpr uint8_t text_attr_vline = 0x10;
constexpr uint8_t text_attr_colour_mask = 0xE0;
constexpr int16_t text_attr_colour_shift = 5;
constexpr uint8_t text_space = 0x20;

// A text cell covers 8 x 16 dots of the graphics screen.
constexpr int16_t cell_width_dots = screen_width_dots / text_cols;
constexpr int16_t cell_height_lines = screen_height_lines / text_rows;

}  // namespace pc98
