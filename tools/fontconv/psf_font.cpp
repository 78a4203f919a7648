// PSF font conversion. Single-threaded.
#include "tools/fontconv/psf_font.h"

#include <cstring>

namespace {
struct PsfFont {
    const uint8_t* glyphs;
    uint32_t glyph_count;
    const uint8_t* table;  // the Unicode table after the glyphs
    const uint8_t* end;
    bool version2;
};

uint32_t read_u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Accepts only 8 x 16 fonts that carry a Unicode table.
bool parse_psf(const uint8_t* data, size_t size, PsfFont* font) {
    if (size >= 4 && data[0] == 0x36 && data[1] == 0x04) {
        const uint8_t mode = data[2];
        if (data[3] != PSF_GLYPH_BYTES || !(mode & 0x06)) return false;  // height 16, has a table
        font->glyph_count = (mode & 0x01) ? 512 : 256;
        font->glyphs = data + 4;
        font->version2 = false;
    } else if (size >= 32 && read_u32(data) == 0x864AB572u) {
        const uint32_t header = read_u32(data + 8), flags = read_u32(data + 12);
        const uint32_t count = read_u32(data + 16), bytes = read_u32(data + 20);
        const uint32_t height = read_u32(data + 24), width = read_u32(data + 28);
        if (!(flags & 1) || bytes != PSF_GLYPH_BYTES || height != 16 || width != 8 || header > size) return false;
        font->glyph_count = count;
        font->glyphs = data + header;
        font->version2 = true;
    } else {
        return false;
    }
    const size_t glyph_end = static_cast<size_t>(font->glyphs - data) + size_t{font->glyph_count} * PSF_GLYPH_BYTES;
    if (glyph_end > size) return false;
    font->table = data + glyph_end;
    font->end = data + size;
    return true;
}

// Reads one code point of the table (UTF-16LE for version 1, UTF-8 for
// version 2); returns false at the end of the glyph's entry or the table.
// Sequence entries (combining forms) are skipped to the end of the entry.
bool next_code_point(const PsfFont& font, const uint8_t** p, uint32_t* code) {
    for (;;) {
        if (*p >= font.end) return false;
        if (!font.version2) {
            if (font.end - *p < 2) return false;
            const uint32_t value = (*p)[0] | (*p)[1] << 8;
            *p += 2;
            if (value == 0xFFFF) return false;
            if (value == 0xFFFE) {  // sequences up to the terminator
                while (font.end - *p >= 2 && !((*p)[0] == 0xFF && (*p)[1] == 0xFF)) *p += 2;
                continue;
            }
            *code = value;
            return true;
        }
        const uint8_t lead = **p;
        if (lead == 0xFF) { ++*p; return false; }
        if (lead == 0xFE) {
            while (*p < font.end && **p != 0xFF) ++*p;
            continue;
        }
        int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
        uint32_t value = extra == 0 ? lead : lead & (0x3F >> extra);
        ++*p;
        for (; extra > 0 && *p < font.end; --extra, ++*p) value = value << 6 | (**p & 0x3F);
        *code = value;
        return true;
    }
}

void convert(const PsfFont& font, uint8_t* out) {
    std::memset(out, 0, PSF_FONT_BYTES);
    bool placed[256] = {};
    const uint8_t* p = font.table;
    for (uint32_t glyph = 0; glyph < font.glyph_count && p < font.end; ++glyph) {
        uint32_t code = 0;
        while (next_code_point(font, &p, &code)) {
            if (code > 255 || placed[code]) continue;
            std::memcpy(out + code * PSF_GLYPH_BYTES, font.glyphs + glyph * PSF_GLYPH_BYTES, PSF_GLYPH_BYTES);
            placed[code] = true;
        }
    }
}
}  // namespace

bool psf_convert(const uint8_t* file, size_t size, uint8_t* out) {
    PsfFont font{};
    if (!parse_psf(file, size, &font)) return false;
    convert(font, out);
    return true;
}
