// Bitmap text in the 8 x 16 font: every lit pixel is one GL point, glyph k
// of a string at x = 10(k + 1) + column, y = -row of the matrix the call
// starts from. Main thread.
#pragma once
#include <cstdint>

#include "song/memory_stream.h"

constexpr int FONT_RESOURCE_ID = 110;          // RCDATA
constexpr int32_t FONT_GLYPH_BYTES = 16;       // one byte per pixel row, bit 7 leftmost
constexpr int32_t FONT_BYTES = 256 * FONT_GLYPH_BYTES;  // 4,096
constexpr float GLYPH_ADVANCE = 10.0f;         // 8 columns and a 2-unit gap

// The glyph being drawn: 16 rows x 8 columns, 1 = lit. Overwritten per character.
extern int32_t FontGlyph[16][8];

// Fills FontGlyph from glyph code's 16 bytes; the stream's position ends 16
// bytes past the glyph. Bytes beyond the stream's end read as blank rows.
void unpack_glyph(int32_t code, MemoryStream* stream);
// Emits glVertex3f(column, -row, 0) for each lit cell, row by row; called
// between glBegin(GL_POINTS) and glEnd.
void plot_glyph();
// Draws text at the current matrix, white, without depth test; leaves the
// matrix advanced by 10 per character, the colour (1, 1, 1, 1) and depth
// testing on (when anything was drawn). Draws nothing, and changes nothing,
// when the font resource is missing or shorter than FONT_BYTES.
void draw_text(const char* text);
