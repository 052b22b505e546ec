// Country and code-page information for Japan and code page 932.
#include "vm/dos/country.h"

#include <algorithm>
#include <string_view>

#include "vm/dos/dos.h"
#include "vm/dos/interface.h"

namespace vm::dosvm {

namespace {

// 65h's information IDs (AL) that DOS 3.3 has.
constexpr uint8_t info_general = 0x01;
constexpr uint8_t info_upper_case = 0x02;
constexpr uint8_t info_file_upper_case = 0x04;
constexpr uint8_t info_file_terminators = 0x05;
constexpr uint8_t info_collating = 0x06;
constexpr uint16_t info_min_buffer = 5;            // an ID byte and a far pointer
constexpr uint16_t general_info_size = 2 + 2 + country_record_bytes;   // the size word of 6501h
constexpr uint16_t any_current = 0xFFFF;           // BX, DX: the current code page, country

// The upper-case table: a size word, then what bytes 80h-FFh become. Code
// page 932 upper-cases no byte of that range (its lead and trail bytes are
// halves of characters), so each maps to itself. File names share it.
constexpr uint16_t upper_case_entries = 0x80;
// The collating table: a size word, then a weight for each byte. Letters
// sort as their capitals; every other byte by its value.
constexpr uint16_t collating_entries = 0x100;
// The file-name terminator table:
//   00h size of the rest | 02h 01h | 03h lowest byte allowed in a name |
//   04h highest | 05h 00h | 06h-07h the range of bytes that are never part
//   of a name (00h-20h) | 08h 02h | 09h count | 0Ah the terminators.
constexpr std::string_view terminators = ".\"/\\[]:|<>+=;,";
constexpr uint8_t terminator_header[] = {0x01, 0x00, 0xFF, 0x00, 0x00, 0x20, 0x02, uint8_t(terminators.size())};

void put_bytes(Machine &m, uint32_t at, const uint8_t *bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) m.write8(at + uint32_t(i), bytes[i]);
}

// A country code as 38h and 65h take it: 0 or FFFFh the current one.
bool known_country(uint16_t code, uint16_t current) { return code == current || code == country_japan; }

}  // namespace

std::array<uint8_t, country_record_bytes> country_record() {
    // Japan's record: date Y M D, currency "\" before the value without a
    // blank and no decimals, ',' and '.', '-' between the date's parts,
    // ':' the time's, a 24-hour clock, the case map, ',' between list items.
    std::array<uint8_t, country_record_bytes> record{};
    record[0x00] = 2;
    record[0x02] = '\\';
    record[0x07] = ',';
    record[0x09] = '.';
    record[0x0B] = '-';
    record[0x0D] = ':';
    record[0x11] = 1;
    record[0x12] = uint8_t(off_case_map);
    record[0x13] = uint8_t(off_case_map >> 8);
    record[0x14] = uint8_t(seg_dos_data);
    record[0x15] = uint8_t(seg_dos_data >> 8);
    record[0x16] = ',';
    return record;
}

void place_country_tables(Machine &m) {
    static constexpr uint8_t retf = 0xCB;
    m.write8(m.linear(seg_dos_data, off_case_map), retf);

    uint32_t upper = m.linear(seg_dos_data, off_upper_case_table);
    m.write16(upper, upper_case_entries);
    for (uint16_t i = 0; i < upper_case_entries; ++i) m.write8(upper + 2 + i, uint8_t(0x80 + i));

    uint32_t ends = m.linear(seg_dos_data, off_terminator_table);
    m.write16(ends, uint16_t(sizeof terminator_header + terminators.size()));
    put_bytes(m, ends + 2, terminator_header, sizeof terminator_header);
    put_bytes(m, ends + 2 + sizeof terminator_header, reinterpret_cast<const uint8_t *>(terminators.data()),
              terminators.size());

    uint32_t order = m.linear(seg_dos_data, off_collating_table);
    m.write16(order, collating_entries);
    for (uint16_t i = 0; i < collating_entries; ++i)
        m.write8(order + 2 + i, uint8_t(i >= 'a' && i <= 'z' ? i - 'a' + 'A' : i));
}

uint16_t country_info(Machine &m, cpu::regs &r) {
    uint16_t code = r.al() == 0xFF ? r.bx : r.al();
    if (!known_country(code, 0)) return error_file_not_found;
    r.bx = country_japan;
    // DX=FFFFh sets the country: the one there is.
    if (r.dx == 0xFFFF) return 0;
    auto record = country_record();
    put_bytes(m, m.linear(r.ds, r.dx, record.size()), record.data(), record.size());
    return 0;
}

uint16_t extended_country_info(Machine &m, cpu::regs &r) {
    // Another country or code page would come from a country file, which
    // this DOS has not.
    if (!known_country(r.dx, any_current) || (r.bx != any_current && r.bx != code_page_japan))
        return error_file_not_found;
    if (r.cx < info_min_buffer) return error_invalid_function;
    uint16_t table = 0;
    switch (r.al()) {
    case info_general: {
        // ID, size, country, code page, then 38h's record; cut to the buffer.
        uint8_t info[3 + general_info_size];
        info[0] = info_general;
        info[1] = uint8_t(general_info_size);
        info[2] = uint8_t(general_info_size >> 8);
        info[3] = uint8_t(country_japan);
        info[4] = uint8_t(country_japan >> 8);
        info[5] = uint8_t(code_page_japan);
        info[6] = uint8_t(code_page_japan >> 8);
        auto record = country_record();
        std::copy(record.begin(), record.end(), info + 7);
        uint16_t n = std::min<uint16_t>(r.cx, sizeof info);
        put_bytes(m, m.linear(r.es, r.di, n), info, n);
        r.cx = n;
        return 0;
    }
    case info_upper_case:
    case info_file_upper_case: table = off_upper_case_table; break;
    case info_file_terminators: table = off_terminator_table; break;
    case info_collating: table = off_collating_table; break;
    default: return error_invalid_function;
    }
    // The ID, then a far pointer to the table in DOS's data.
    const uint8_t answer[info_min_buffer] = {r.al(), uint8_t(table), uint8_t(table >> 8), uint8_t(seg_dos_data),
                                             uint8_t(seg_dos_data >> 8)};
    put_bytes(m, m.linear(r.es, r.di, sizeof answer), answer, sizeof answer);
    r.cx = info_min_buffer;
    return 0;
}

uint16_t code_page(cpu::regs &r) {
    // Code page 932 (Shift-JIS) only: it is active and the system's.
    if (r.al() == 0x01) {
        r.bx = code_page_japan;
        r.dx = code_page_japan;
        return 0;
    }
    if (r.al() == 0x02 && r.bx == code_page_japan) return 0;
    return error_invalid_function;
}

}  // namespace vm::dosvm
