// PSF conversion: glyphs land at their Latin-1 codes from the Unicode table
// of either PSF version; sequences, code points above 255 and repeats do not
// move a glyph; other fonts are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tools/fontconv/psf_font.h"

namespace {

void put_u32(std::vector<uint8_t>* file, uint32_t value) {
    for (int i = 0; i < 4; ++i) file->push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void put_u16(std::vector<uint8_t>* file, uint16_t value) {
    file->push_back(static_cast<uint8_t>(value));
    file->push_back(static_cast<uint8_t>(value >> 8));
}
// Glyph i is 16 bytes of the value i + 1.
void put_glyphs(std::vector<uint8_t>* file, int count) {
    for (int i = 0; i < count; ++i) file->insert(file->end(), 16, static_cast<uint8_t>(i + 1));
}

// Glyph 0: U+0041. Glyph 1: U+00E9 and the sequence e + U+0301. Glyph 2:
// U+0041 again, U+0100, U+0042. The rest: nothing.
std::vector<uint8_t> psf1() {
    std::vector<uint8_t> file = {0x36, 0x04, 0x06, 16};
    put_glyphs(&file, 256);
    for (uint16_t v : {0x41, 0xFFFF, 0xE9, 0xFFFE, 0x65, 0x301, 0xFFFF, 0x41, 0x100, 0x42, 0xFFFF}) put_u16(&file, v);
    for (int i = 3; i < 256; ++i) put_u16(&file, 0xFFFF);
    return file;
}

std::vector<uint8_t> psf2() {
    std::vector<uint8_t> file;
    for (uint32_t v : {0x864AB572u, 0u, 32u, 1u, 3u, 16u, 16u, 8u}) put_u32(&file, v);
    put_glyphs(&file, 3);
    const uint8_t table[] = {'A', 0xFF, 0xC3, 0xA9, 0xFE, 'e', 0xCC, 0x81, 0xFF, 'A', 0xC4, 0x80, 'B', 0xFF};
    file.insert(file.end(), table, table + sizeof table);
    return file;
}

TEST(PsfFont, GlyphsLandAtTheirLatin1Codes) {
    for (const std::vector<uint8_t>& file : {psf1(), psf2()}) {
        uint8_t out[PSF_FONT_BYTES];
        std::memset(out, 0xEE, sizeof out);
        ASSERT_TRUE(psf_convert(file.data(), file.size(), out));
        for (int code = 0; code < 256; ++code) {
            const uint8_t expected = code == 'A' ? 1 : code == 0xE9 ? 2 : code == 'B' ? 3 : 0;
            for (int row = 0; row < 16; ++row) ASSERT_EQ(out[16 * code + row], expected) << "code " << code;
        }
    }
}

TEST(PsfFont, RefusesOtherFonts) {
    std::vector<uint8_t> no_table = psf1();
    no_table[2] = 0x00;
    std::vector<uint8_t> rows_14 = psf1();
    rows_14[3] = 14;
    std::vector<uint8_t> truncated = psf1();
    truncated.resize(4 + 255 * 16);
    std::vector<uint8_t> wide = psf2();
    wide[28] = 9;
    const std::vector<uint8_t> cases[] = {no_table, rows_14, truncated, wide, {0x36}, {}};
    for (const std::vector<uint8_t>& file : cases) {
        uint8_t out[PSF_FONT_BYTES] = {7};
        EXPECT_FALSE(psf_convert(file.data(), file.size(), out)) << file.size();
        EXPECT_EQ(out[0], 7);
    }
}

}  // namespace
