// PC screen font (PSF 1 and 2) conversion into the intro's font layout:
// 256 glyphs of 16 bytes, glyph g at bytes 16g..16g+15, top row first, bit 7
// the leftmost pixel. Code g takes the font's glyph for U+00g (Latin-1 equals
// Unicode there); codes the font has no glyph for stay blank.
// Single-threaded (the fontconv program and its tests).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int PSF_GLYPH_BYTES = 16;
constexpr int PSF_FONT_BYTES = 256 * PSF_GLYPH_BYTES;  // 4,096

// Converts an uncompressed 8 x 16 PSF file that carries a Unicode table into
// out (PSF_FONT_BYTES); false, with out untouched, for anything else.
bool psf_convert(const uint8_t* file, size_t size, uint8_t* out);
