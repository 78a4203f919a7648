// The tick sequencer: pending positions, pattern wrap, restart, speed and
// pattern delay. The loader keeps the song within what this needs: a song
// length of 1 to 256, a restart position inside it, patterns of 1 row or
// more. Thread that fills blocks.
#include "sequencer/tick_sequencer.h"

#include "sequencer/effects.h"

void play_tick(Song* song) {
    if (song->tick == 0) {
        if (song->next_order >= 0) song->order = song->next_order;
        if (song->next_row >= 0) song->row = song->next_row;
        process_row(song);
        const Pattern* pattern = &song->patterns[song->order_table[song->order]];
        song->next_row = song->row + 1;
        if (song->next_row >= pattern->row_count) {
            song->next_order = song->order + 1;
            if (song->next_order >= song->song_length) song->next_order = song->restart_position;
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
