// The process-wide channel table, the tempo and the start state of playback.
// Main thread while playback is primed, then the feeder thread alone.
#include "sequencer/channel.h"

#include <cstring>

#include "sequencer/mix_rate.h"

Channel channel_table[CHANNEL_COUNT];

int32_t song_channels(const Song* song) {
    int32_t count = song->channel_count;
    if (count < 0) return 0;
    return count < CHANNEL_COUNT ? count : CHANNEL_COUNT;
}

void set_bpm(Song* song, int32_t bpm) {
    song->bpm = bpm;
    // Ticks per second, BPM x 2 / 5, rounded to single precision; the rounding
    // shows in the result (BPM 126 gives 874 frames, not 110250 / 126 = 875).
    float tick_rate = static_cast<float>(bpm * 2) / 5.0f;
    double milliseconds = 1000.0 / static_cast<double>(tick_rate);
    song->samples_per_tick = static_cast<int32_t>(mix_rate * milliseconds / 1000.0);
}

void sequencer_start(Song* song) {
    song->mix_volume = song->global_volume;
    song->speed = song->default_speed;
    song->row = 0;
    song->order = 0;
    song->next_row = -1;
    song->next_order = -1;
    song->samples_left_in_tick = 0;
    song->tick = 0;
    song->pattern_delay = 0;
    set_bpm(song, song->default_bpm < 1 ? 1 : song->default_bpm);
    int32_t count = song_channels(song);
    for (int32_t n = 0; n < count; ++n) {
        std::memset(&channel_table[n], 0, sizeof channel_table[n]);
        channel_table[n].voice = &voice_table[n];
    }
}
