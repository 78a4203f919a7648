// fontconv: turns an 8 x 16 PC screen font (PSF version 1 or 2, with its
// Unicode table) into the intro's font layout: 256 glyphs of 16 bytes, glyph
// g at bytes 16g..16g+15, top row first, bit 7 the leftmost pixel. Code g
// takes the font's glyph for U+00g (Latin-1 equals Unicode there); codes the
// font has no glyph for stay blank. Single-threaded command-line program.
//
// Usage: fontconv INPUT.psf OUTPUT.bin   (uncompressed; zcat a .psf.gz first)
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
constexpr int GLYPH_BYTES = 16;
constexpr int FONT_BYTES = 256 * GLYPH_BYTES;  // 4,096

struct PsfFont {
    const uint8_t* glyphs;
    uint32_t glyph_count;
    const uint8_t* table;  // the Unicode table after the glyphs
    const uint8_t* end;
    bool version2;
};

uint32_t read_u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Accepts only 8 x 16 fonts that carry a Unicode table.
bool parse_psf(const std::vector<uint8_t>& file, PsfFont* font) {
    const uint8_t* data = file.data();
    const size_t size = file.size();
    if (size >= 4 && data[0] == 0x36 && data[1] == 0x04) {
        const uint8_t mode = data[2];
        if (data[3] != GLYPH_BYTES || !(mode & 0x06)) return false;  // height 16, has a table
        font->glyph_count = (mode & 0x01) ? 512 : 256;
        font->glyphs = data + 4;
        font->version2 = false;
    } else if (size >= 32 && read_u32(data) == 0x864AB572u) {
        const uint32_t header = read_u32(data + 8), flags = read_u32(data + 12);
        const uint32_t count = read_u32(data + 16), bytes = read_u32(data + 20);
        const uint32_t height = read_u32(data + 24), width = read_u32(data + 28);
        if (!(flags & 1) || bytes != GLYPH_BYTES || height != 16 || width != 8 || header > size) return false;
        font->glyph_count = count;
        font->glyphs = data + header;
        font->version2 = true;
    } else {
        return false;
    }
    const size_t glyph_end = static_cast<size_t>(font->glyphs - data) + size_t{font->glyph_count} * GLYPH_BYTES;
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
    std::memset(out, 0, FONT_BYTES);
    bool placed[256] = {};
    const uint8_t* p = font.table;
    for (uint32_t glyph = 0; glyph < font.glyph_count && p < font.end; ++glyph) {
        uint32_t code = 0;
        while (next_code_point(font, &p, &code)) {
            if (code > 255 || placed[code]) continue;
            std::memcpy(out + code * GLYPH_BYTES, font.glyphs + glyph * GLYPH_BYTES, GLYPH_BYTES);
            placed[code] = true;
        }
    }
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fontconv INPUT.psf OUTPUT.bin\n");
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::fprintf(stderr, "fontconv: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> file;
    uint8_t chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) file.insert(file.end(), chunk, chunk + n);
    std::fclose(in);
    PsfFont font{};
    if (!parse_psf(file, &font)) {
        std::fprintf(stderr, "fontconv: %s is not an 8 x 16 PSF font with a Unicode table\n", argv[1]);
        return 1;
    }
    uint8_t out[FONT_BYTES];
    convert(font, out);
    std::FILE* dest = std::fopen(argv[2], "wb");
    if (!dest || std::fwrite(out, 1, FONT_BYTES, dest) != FONT_BYTES || std::fclose(dest) != 0) {
        std::fprintf(stderr, "fontconv: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
