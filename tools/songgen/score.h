// The song's composition: chords, the part each channel plays in each
// pattern, and the order list. Generator thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/xm_writer/xm_writer.h"

constexpr uint16_t SONG_CHANNELS = 4;
constexpr uint16_t SONG_ROWS = 64;

// What each channel carries in every pattern.
enum SongChannel : uint8_t {
    CHANNEL_DRUMS = 0,    // kick, snare, rim: exactly on the beat rows
    CHANNEL_ACCENTS = 1,  // bell figure or accented hats on the accent rows, then hats
    CHANNEL_BASS = 2,
    CHANNEL_TOP = 3,      // pad swells or the lead
};

struct SongScore {
    std::vector<XmPattern> patterns;
    std::vector<uint8_t> orders;
    uint16_t restart_position;
};

SongScore song_score();
