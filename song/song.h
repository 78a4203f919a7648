// The loaded song: records of the song, its patterns, instruments and samples.
// Built by the loader on the main thread before playback; afterwards only the
// play-state fields of Song change, written by the feeder thread alone.
#pragma once
#include <cstdint>

constexpr uint8_t KEY_OFF = 255;

struct PatternCell {
    uint8_t note;
    uint8_t instrument;
    uint8_t volume;
    uint8_t effect;
    uint8_t parameter;
};
static_assert(sizeof(PatternCell) == 5, "a cell is five contiguous bytes");

struct Pattern {
    int32_t row_count;
    PatternCell* cells;  // row_count x Song.channel_count, row-major
};

struct Sample {
    int16_t* data;  // length frames + 8 values of slack; null when length is 0
    uint32_t length;
    int32_t loop_start;
    int32_t loop_length;
    uint8_t default_volume;
    int8_t finetune;
    uint32_t pan;
    uint8_t bits;
    uint8_t loop_mode;  // 1 none, 2 forward, 4 ping-pong
    int8_t relative_note;
};

constexpr uint8_t LOOP_NONE = 1;
constexpr uint8_t LOOP_FORWARD = 2;
constexpr uint8_t LOOP_PINGPONG = 4;

struct EnvelopePoint {
    uint16_t x;
    uint16_t y;
};

struct Instrument {
    int32_t sample_count;
    Sample* samples[16];
    uint8_t note_map[96];
    EnvelopePoint volume_envelope[20];
    EnvelopePoint panning_envelope[20];
    uint8_t volume_point_count;
    uint8_t panning_point_count;
    uint8_t volume_sustain;
    uint8_t volume_loop_start;
    uint8_t volume_loop_end;
    uint8_t panning_sustain;
    uint8_t panning_loop_start;
    uint8_t panning_loop_end;
    uint8_t volume_type;
    uint8_t panning_type;
    uint8_t vibrato_type;
    uint8_t vibrato_sweep;
    uint8_t vibrato_depth;
    uint8_t vibrato_rate;
    uint16_t fadeout;
};

struct Song {
    Pattern* patterns;
    Instrument* instruments;
    int32_t samples_left_in_tick;
    int32_t samples_per_tick;
    // From song_length to order_table: the XM header as stored.
    int16_t song_length;
    int16_t restart_position;
    int16_t channel_count;
    int32_t used_patterns;
    int32_t pattern_count;
    int16_t instrument_count;
    uint16_t flags;  // bit 0: linear frequency table
    int16_t default_speed;
    int16_t default_bpm;
    uint8_t order_table[256];
    uint8_t global_volume;
    // Play state, zero after loading.
    int32_t mix_volume;
    int32_t tick;
    int32_t speed;
    int32_t bpm;
    int32_t row;
    int32_t order;
    int32_t pattern_delay;
    int32_t next_row;
    int32_t next_order;
    void (*tick_handler)(Song* song);
};

constexpr uint16_t SONG_FLAG_LINEAR = 1;

// Shared all-zero stand-ins for lookups that find nothing; never released.
extern Sample empty_sample;
extern Instrument empty_instrument;

// The program's one song; null until loaded and for good when loading failed.
extern Song* current_song;

// The layers above the loader (sequencer, output engine) bind their operations
// here, so that the loader can hand each song its tick operation and song_free
// can stop playback without this layer depending on them. Main thread, before
// any song is created.
struct SongPlayerBinding {
    void (*tick)(Song* song);       // stored into Song.tick_handler by the loader
    bool (*stop)(Song* song);       // playback_stop
    bool (*busy)();                 // reads the output engine's busy flag
};
extern SongPlayerBinding song_player_binding;
