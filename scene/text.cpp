// Bitmap text: glyph unpacking and plotting from the embedded font. Main thread.
#include "scene/text.h"

#include "scene/gl.h"

// Draws strings as GL points: for each character draw_text moves the matrix, unpack_glyph expands
// the font bytes into the shared FontGlyph, and plot_glyph emits its lit cells.
int32_t FontGlyph[16][8];

void unpack_glyph(int32_t code, MemoryStream* stream) {
    uint8_t rows[FONT_GLYPH_BYTES] = {};
    memory_stream_seek(stream, code * FONT_GLYPH_BYTES, 0);
    memory_stream_read(stream, rows, FONT_GLYPH_BYTES);
    for (int row = 0; row < 16; ++row) {
        // Bit 7 goes to column 0: a row byte of 0x81 lights columns 0 and 7.
        for (int column = 0; column < 8; ++column) FontGlyph[row][column] = (rows[row] >> (7 - column)) & 1;
    }
}

void plot_glyph() {
    for (int row = 0; row < 16; ++row) {
        for (int column = 0; column < 8; ++column) {
            if (FontGlyph[row][column] == 1) glVertex3f(static_cast<float>(column), static_cast<float>(-row), 0.0f);
        }
    }
}

void draw_text(const char* text) {
    MemoryStream font;
    memory_stream_open(&font, RESOURCE_TYPE_RCDATA, FONT_RESOURCE_ID);
    if (font.size < FONT_BYTES) return;
    // Read as unsigned, so codes 128 to 255 select the upper glyphs instead of giving negative
    // offsets.
    for (const unsigned char* character = reinterpret_cast<const unsigned char*>(text); *character; ++character) {
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glTranslatef(GLYPH_ADVANCE, 0.0f, 0.0f);
        unpack_glyph(*character, &font);
        glDisable(GL_DEPTH_TEST);
        glBegin(GL_POINTS);
        plot_glyph();
        glEnd();
        glEnable(GL_DEPTH_TEST);
    }
    // The stream only points into the executable's image: nothing to release.
}
