// Little-endian fields of on-disk structures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vm::disk {

inline uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
// The high half is widened to 32 bits before the shift, so a top byte of 80h or more never reaches
// a sign bit. Bytes 78 56 34 12 give 12345678h.
inline uint32_t le32(const uint8_t *p) { return uint32_t(le16(p)) | (uint32_t(le16(p + 2)) << 16); }
inline void put16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put32(uint8_t *p, uint32_t v) {
    put16(p, uint16_t(v));
    put16(p + 2, uint16_t(v >> 16));
}

// The same over text holding the bytes; 0 past its end.
inline uint16_t le16(std::string_view s, std::size_t at) {
    // The whole field must fit: one whose last byte is cut off reads 0, not a half value.
    return at + 2 <= s.size() ? le16(reinterpret_cast<const uint8_t *>(s.data() + at)) : 0;
}
inline uint32_t le32(std::string_view s, std::size_t at) {
    return at + 4 <= s.size() ? le32(reinterpret_cast<const uint8_t *>(s.data() + at)) : 0;
}
// No bound is tested here, unlike in the readers, so the string must already reach at + 2.
inline void put16(std::string &s, std::size_t at, uint16_t v) { put16(reinterpret_cast<uint8_t *>(s.data() + at), v); }
inline void put32(std::string &s, std::size_t at, uint32_t v) { put32(reinterpret_cast<uint8_t *>(s.data() + at), v); }

}  // namespace vm::disk
