// Plays a loaded song through the tick operation and checks, after every
// tick, the ranges that the channels, voices and position keep. Shared by
// the sequencer tests and its fuzz target. Test thread only.
#pragma once
#include <cstdint>

#include "sequencer/channel.h"
#include "sequencer/tick_sequencer.h"
#include "voices/voice_table.h"

// The first tick (counted from 0) after which a range is broken, or -1 when
// all `ticks` ticks keep them. Starts playback itself.
inline int32_t play_checked(Song* song, int32_t ticks) {
    voice_table_reset();
    sequencer_start(song);
    int32_t channels = song_channels(song);
    for (int32_t tick = 0; tick < ticks; ++tick) {
        play_tick(song);
        if (song->order < 0 || song->order >= song->song_length) return tick;
        const Pattern& pattern = song->patterns[song->order_table[song->order]];
        if (song->row < 0 || song->row >= pattern.row_count) return tick;
        if (song->samples_per_tick <= 0) return tick;
        for (int32_t n = 0; n < channels; ++n) {
            const Channel& c = channel_table[n];
            const Voice& v = *c.voice;
            bool own_voice = c.voice == &voice_table[n] || c.voice == &voice_table[n + CHANNEL_COUNT];
            bool channel_ok = c.volume >= 0 && c.volume <= 64 && c.fade >= 0 && c.fade <= 65536 &&
                              c.vibrato_position >= -32 && c.vibrato_position <= 31;
            bool voice_ok = v.index == c.voice - voice_table && v.pan >= 0 && v.pan <= 255 && v.level >= 0 &&
                            v.level <= 127 && v.left_target >= 0 && v.right_target >= 0 &&
                            v.left_target + v.right_target <= v.level && v.step >= 0;
            if (!own_voice || !channel_ok || !voice_ok) return tick;
        }
    }
    return -1;
}
