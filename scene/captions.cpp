// The row captions layer. Main thread; reads the heard row that the audio
// feeder thread stamps.
#include "scene/captions.h"

#include "audio/output_engine.h"
#include "scene/text.h"
#include "song/song.h"

// "rk27" falls on every eighth row from 0 and from 3, and on 15, 39, 61, 62.
const Caption caption_table[CAPTION_COUNT] = {
    {"rk27", 20, {0, 3, 8, 11, 15, 16, 19, 24, 27, 32, 35, 39, 40, 43, 48, 51, 56, 59, 61, 62}},
    {"p0x", 4, {1, 2, 5, 7}},
    {"bEEr!", 4, {4, 6, 9, 10}},
    {"slEep", 4, {12, 14, 18, 20}},
    {"test", 4, {1, 2, 5, 7}},
};

bool caption_has_row(const Caption* caption, int32_t row) {
    for (int32_t i = 0; i < caption->row_count; ++i) {
        if (caption->rows[i] == row) return true;
    }
    return false;
}

void draw_captions_for_row(int32_t row) {
    for (const Caption& caption : caption_table) {
        if (caption_has_row(&caption, row)) draw_text(caption.word);
    }
}

int32_t shown_caption_row;

void draw_row_captions() {
    shown_caption_row = heard_row(current_song);
    draw_captions_for_row(shown_caption_row);
}
