// The row captions: words flashed on chosen rows of every pattern, following
// the song row being heard. Main thread.
#pragma once
#include <cstdint>

constexpr int32_t CAPTION_COUNT = 5;

struct Caption {
    const char* word;
    int32_t row_count;
    uint8_t rows[20];
};

// Tested in order; every entry whose rows hold the row draws its word.
extern const Caption caption_table[CAPTION_COUNT];

bool caption_has_row(const Caption* caption, int32_t row);
// Draws the words of row at the current matrix, one after the other.
void draw_captions_for_row(int32_t row);
// The captions layer: the words of the row being heard now.
void draw_row_captions();
// The row whose words the captions layer drew last (0 before the first frame).
extern int32_t shown_caption_row;
