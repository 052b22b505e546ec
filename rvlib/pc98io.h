// The PC-98 ports, BIOS calls and memory the machine layer reaches, each
// named once with what it is.
#ifndef RVLIB_PC98IO_H
#define RVLIB_PC98IO_H

#include <cstdint>

// --- interrupt controller (8259A master) ---
constexpr uint16_t port_pic_master_mask = 0x02;  // read/write: mask register (OCW1)
constexpr uint8_t pic_mask_vsync = 0x04;          // bit 2: IR2, the vertical sync

// --- vertical sync ---
constexpr uint8_t vector_vsync = 0x0A;            // INT 0Ah: master IR2
// Write, any value: the next vertical sync raises one interrupt. The line
// raises one request per write, so the handler writes it at every frame.
constexpr uint16_t port_vsync_rearm = 0x64;

// --- graphics GDC status ---
// 7 light pen | 6 h-blank | 5 v-sync | 4 DMA | 3 drawing | 2 FIFO empty | 1 FIFO full | 0 data ready
constexpr uint16_t port_gdc_graphics_status = 0xA0;   // read
constexpr uint8_t gdc_status_vsync = 0x20;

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
constexpr uint16_t port_dip_switch_2 = 0x31;    // read: 7 = 0: GDC at 5 MHz
constexpr uint8_t dip_gdc_2_5mhz = 0x80;

// --- analog palette: number first, then green, red, blue (low 4 bits) ---
constexpr uint16_t port_palette_number = 0xA8;
constexpr uint16_t port_palette_green = 0xAA;
constexpr uint16_t port_palette_red = 0xAC;
constexpr uint16_t port_palette_blue = 0xAE;

// --- CRT BIOS, INT 18h ---
constexpr uint8_t crt_bios_text_start = 0x0E;     // DX = byte offset of the text shown
constexpr uint8_t crt_bios_graphics_on = 0x40;
constexpr uint8_t crt_bios_graphics_off = 0x41;
constexpr uint8_t crt_bios_graphics_mode = 0x42;  // CH = mode
constexpr uint8_t graphics_mode_640x400_colour = 0xC0;

// --- BIOS work area, segment 0 ---
constexpr uint16_t seg_bios_work = 0x0000;
// 0501h: 7 clock family | 6 V30 (1) or Intel (0) | 5-4 model | 3 high-resolution | 2-0 memory
constexpr uint16_t off_bios_system = 0x0501;
constexpr uint8_t bios_system_v30 = 0x40;
constexpr uint8_t bios_system_hires = 0x08;
// 054Ch: 7 graphics on | 6 24 kHz | 5 31 kHz | 4 480 lines | 3 user chars | 2 16-colour | 1 GRCG | 0 DIP 1-8
constexpr uint16_t off_bios_crt_flags = 0x054C;
constexpr uint8_t bios_crt_16colour = 0x04;
constexpr uint8_t bios_crt_grcg = 0x02;
// 054Dh: 7 PC-9821 mode | 6 EGC | 5 GDC 5 MHz at boot | 4-3 drawing | 2 GDC 5 MHz | 1-0 drawing mode
constexpr uint16_t off_bios_gdc_flags = 0x054D;
constexpr uint8_t bios_gdc_egc = 0x40;
constexpr uint8_t bios_gdc_clock_5mhz = 0x04;

// --- text VRAM ---
constexpr uint16_t seg_text_code = 0xA000;       // code plane, one word a cell
constexpr uint16_t text_attr_offset = 0x2000;    // attribute plane, same offset above
constexpr int16_t text_cols = 80;
constexpr int16_t text_rows = 25;
constexpr uint16_t text_page_cells = 2048;
constexpr uint16_t text_page_bytes = text_page_cells * 2;
constexpr uint16_t text_page1_offset = 0x0000;   // normally shown
constexpr uint16_t text_page2_offset = text_page_bytes;   // the critical-error page
// Code word: a one-byte character in the low byte, 00h above it; a full-width
// character as two cells, first JIS byte - 20h low (bit 7 set in the right
// cell) and second JIS byte high. Attribute word: the attribute in the low byte.
// Attribute byte: 7-5 colour (green red blue) | 4 vertical line | 3 underline |
// 2 reverse | 1 blink | 0 shown.
constexpr uint8_t text_attr_shown = 0x01;
constexpr uint8_t text_attr_reverse = 0x04;
constexpr int16_t text_attr_colour_shift = 5;
constexpr uint8_t text_space = 0x20;

// --- graphics planes: one bit a dot, 80 bytes a line, 400 lines ---
constexpr uint16_t seg_plane_blue = 0xA800;        // colour bit 0
constexpr uint16_t seg_plane_red = 0xB000;         // colour bit 1
constexpr uint16_t seg_plane_green = 0xB800;       // colour bit 2
constexpr uint16_t seg_plane_intensity = 0xE000;   // colour bit 3
constexpr int16_t graphics_width_dots = 640;
constexpr int16_t graphics_height_lines = 400;
constexpr int16_t graphics_line_bytes = graphics_width_dots / 8;
// A text cell covers 8 x 16 dots.
constexpr int16_t cell_width_dots = graphics_width_dots / text_cols;
constexpr int16_t cell_height_lines = graphics_height_lines / text_rows;

#endif
