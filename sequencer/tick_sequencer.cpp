// The tick sequencer: pending positions, pattern wrap, restart, speed and
// pattern delay. Thread that fills blocks.
#include "sequencer/tick_sequencer.h"

#include "sequencer/effects.h"

// The order after the last one; a restart position outside the song plays
// from order 0.
static int32_t restart_order(const Song* song) {
    int32_t restart = song->restart_position;
    return restart >= 0 && restart < song->song_length ? restart : 0;
}

void play_tick(Song* song) {
    if (song->tick == 0) {
        if (song->next_order >= 0) song->order = song->next_order;
        if (song->next_row >= 0) song->row = song->next_row;
        process_row(song);
        const Pattern* pattern = &song->patterns[song->order_table[song->order]];
        song->next_row = song->row + 1;
        if (song->next_row >= pattern->row_count) {
            song->next_order = song->order + 1;
            if (song->next_order >= song->song_length) song->next_order = restart_order(song);
            song->next_row = 0;
        }
    } else {
        process_tick(song);
    }
    song->tick += 1;
    if (song->tick >= song->speed + song->pattern_delay) {
        song->pattern_delay = 0;
        song->tick = 0;
    }
}
