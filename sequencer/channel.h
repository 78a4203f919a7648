// Per-channel sequencer state: the channel table, the update flags that the
// row and tick work hands to the voice update, the tempo and the start state
// of playback. Written by the thread that primes playback, then by the
// feeder thread alone.
#pragma once
#include <cstdint>

#include "song/song.h"
#include "voices/voice_table.h"

// Channel n drives voice n or its twin n + CHANNEL_COUNT, so the mixed voices
// serve this many channels.
constexpr int32_t CHANNEL_COUNT = MIXED_VOICES / 2;

// Bits of Channel.flags, read by the voice update in the order trigger,
// volume, pan, frequency.
constexpr uint8_t UPDATE_FREQUENCY = 1;
constexpr uint8_t UPDATE_VOLUME = 2;
constexpr uint8_t UPDATE_PAN = 4;
constexpr uint8_t UPDATE_TRIGGER = 8;

struct Channel {
    uint8_t note;            // 0-based note of the last note taken; indexes the note map
    uint8_t flags;           // UPDATE_* for this tick's voice update
    Voice* voice;            // voice n or its twin n + 32
    int32_t period;          // 64 units per semitone
    int32_t volume;          // 0 to 64
    int32_t pan;             // 0 to 255 when set; slides may leave the range
    int32_t period_delta;    // vibrato or arpeggio offset for this tick only
    int32_t envelope_volume; // 64 after an instrument reset, 0 once keyed off
    int32_t envelope_pan;    // 32 after an instrument reset
    int32_t fade;            // 65536 after an instrument reset, falls while keyed off
    uint8_t key_off;         // 1 = keyed off, until the next instrument reset
    uint8_t instrument;      // 0-based instrument index
    uint8_t real_note;       // cell note + relative note - 1, modulo 256
    int32_t target_period;   // the period computed for the row's note
    uint8_t porta_down_speed;  // memory of effect 2
    uint8_t volume_slide;      // memory of effects 6 and 10
    int8_t vibrato_position;   // -32 to 31, 64 steps per cycle
    uint8_t vibrato_speed;     // 0 to 15
    uint8_t vibrato_depth;     // 0 to 15
};

extern Channel channel_table[CHANNEL_COUNT];

// The channels of the song that reach the table: Song.channel_count kept
// within 0 to CHANNEL_COUNT.
int32_t song_channels(const Song* song);

// Song.bpm and the tick length Song.samples_per_tick for a BPM of 1 or more.
void set_bpm(Song* song, int32_t bpm);

// The start state of playback, run after voice_table_reset: the play-state
// fields from the song's defaults, and the song's channels cleared and bound
// to voices 0 to channel count - 1. The first play_tick then plays row 0 of
// order 0. A default BPM below 1 is taken as 1.
void sequencer_start(Song* song);
