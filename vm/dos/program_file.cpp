/*
 * Reads a program file's bytes into an Image and works out how much memory that image takes.
 * parse_image chooses between .EXE and .COM by the signature, and checks the header's sizes
 * against the file before it copies the module; relocations are collected as a list, not applied.
 * The paragraph functions look only at the Image, so they come after a successful parse.
 */
#include "vm/dos/program_file.h"

#include <algorithm>

#include "platform/dos_abi.h"

namespace vm::dosvm {

namespace {

uint16_t word_at(std::span<const uint8_t> b, std::size_t off) { return uint16_t(b[off] | (b[off + 1] << 8)); }

uint32_t paragraphs_of(std::size_t bytes) { return uint32_t((bytes + 15) / 16); }

}  // namespace

Result<Image> parse_image(std::span<const uint8_t> file) {
    Image img;
    // A file of fewer than two bytes reads as signature 0 and so becomes a .COM, even an empty
    // one.
    uint16_t sig = file.size() >= 2 ? word_at(file, 0) : 0;
    if (sig != mz_signature && sig != mz_signature_alt) {
        if (file.size() > com_max_bytes) {
            return Result<Image>::failed(dos::error_bad_format);
        }
        img.module.assign(file.begin(), file.end());
        return success(std::move(img));
    }
    if (file.size() < mz_header_min_bytes) {
        return Result<Image>::failed(dos::error_bad_format);
    }
    img.exe = true;
    // With 3 pages and 100 bytes in the last, the image is 3 * 512 - (512 - 100) = 1124 bytes; a 0
    // in the last-page field leaves all 1536.
    uint32_t pages = word_at(file, mz_off_pages);
    uint32_t last = word_at(file, mz_off_last_page_bytes);
    uint32_t header = uint32_t(word_at(file, mz_off_header_paragraphs)) * 16;
    // The file's size as the header gives it; a file shorter than that
    // loads what it has, as DOS does.
    uint32_t image_bytes = pages * mz_page_bytes - (last != 0 && pages > 0 ? mz_page_bytes - last : 0);
    image_bytes = std::min<uint32_t>(image_bytes, uint32_t(file.size()));
    uint32_t count = word_at(file, mz_off_relocations);
    uint32_t table = word_at(file, mz_off_relocation_table);
    // These bounds keep the module copy and the table reads below inside the file. The sum is
    // 32-bit, so a table offset and count near FFFFh cannot wrap.
    if (header < mz_header_min_bytes || header > image_bytes || table + count * 4 > file.size()) {
        return Result<Image>::failed(dos::error_bad_format);
    }
    img.module.assign(file.begin() + header, file.begin() + image_bytes);
    for (uint32_t i = 0; i < count; ++i) {
        Relocation r{word_at(file, table + i * 4), word_at(file, table + i * 4 + 2)};
        // A relocation's word must lie inside the module.
        if (uint32_t(r.seg) * 16 + r.off + 2 > img.module.size()) {
            return Result<Image>::failed(dos::error_bad_format);
        }
        img.relocations.push_back(r);
    }
    img.min_extra_paragraphs = word_at(file, mz_off_min_extra);
    img.max_extra_paragraphs = word_at(file, mz_off_max_extra);
    img.ss = word_at(file, mz_off_ss);
    img.sp = word_at(file, mz_off_sp);
    img.ip = word_at(file, mz_off_ip);
    img.cs = word_at(file, mz_off_cs);
    return success(std::move(img));
}

uint32_t image_min_paragraphs(const Image &image) {
    // The 2 extra bytes are the .COM's stack word: a 16-byte image needs 2 paragraphs past the
    // PSP, not 1.
    if (!image.exe) return dos::psp_paragraphs + paragraphs_of(image.module.size() + 2);
    return dos::psp_paragraphs + paragraphs_of(image.module.size()) + image.min_extra_paragraphs;
}

bool loads_high(const Image &image) {
    return image.exe && image.min_extra_paragraphs == 0 && image.max_extra_paragraphs == 0;
}

uint32_t image_max_paragraphs(const Image &image) {
    // A .COM gets all the memory there is, as an .EXE that asks for FFFFh
    // or is loaded high.
    if (!image.exe || loads_high(image)) return 0xFFFF;
    return std::min<uint32_t>(0xFFFF, dos::psp_paragraphs + paragraphs_of(image.module.size()) +
                                          image.max_extra_paragraphs);
}

}  // namespace vm::dosvm
