// The voice table: 256 sounding-sample records, the first 64 mixed. Touched by
// the thread that primes playback, then by the feeder thread alone.
#pragma once
#include <cstdint>

#include "song/song.h"

constexpr int VOICE_COUNT = 256;
constexpr int MIXED_VOICES = 64;

// The steps the mixer takes (Voice.step and Voice.step_frac as one 32.32
// number, frames of the sample per output frame): from 2^-24 up to just
// below 256. Whoever sets a step keeps it in this range: the mixer's end
// estimate keeps 8 whole and 24 fraction bits of the step, and only inside
// the range does it stop every pass at the voice's boundary, so that no
// frame is read beyond the sample's guard frame and the one after it. (A
// step of 0 is set by nobody: its estimate counts with SUBSTITUTE_STEP, so a
// voice that stands still wraps or reflects as if it moved.)
constexpr uint64_t MIN_STEP = uint64_t{1} << 8;
constexpr uint64_t MAX_STEP = (uint64_t{256} << 32) - 1;

// Which way a voice moves through its sample (Voice.direction): forward, or
// backward in the second half of a ping-pong loop. The mixer takes every
// value but VOICE_FORWARD as backward (a reset voice holds 0; a note sets
// VOICE_FORWARD).
constexpr int32_t VOICE_FORWARD = 1;
constexpr int32_t VOICE_BACKWARD = 2;

struct Voice {
    int32_t index;
    int32_t level;
    int32_t frequency;
    int32_t pan_copy;
    int32_t volume;
    int32_t pan;
    uint32_t start_offset;
    Sample* sample;  // null: silent, skipped by the mixer
    int32_t left_target;
    int32_t right_target;
    int32_t position;       // 32.32 play position: whole part
    uint32_t position_frac; //                     fraction
    uint32_t step_frac;     // 32.32 step: fraction
    int32_t step;           //             whole part
    int32_t direction;      // VOICE_FORWARD, or anything else: backward
    int32_t last_left_target;
    int32_t last_right_target;
    uint32_t left_level;   // 8.8 on the 0..255 gain scale
    uint32_t right_level;
    float left_ramp;
    float right_ramp;
    int32_t ramp_remaining;
    // 1 on a voice a twin switch left behind: no channel drives it, so its
    // targets stay 0 until the next switch copies a voice over it, and the
    // mixer ends it (null sample) once its levels are down to 0.
    int32_t released;
};

extern Voice voice_table[VOICE_COUNT];

// Zeroes every voice, then gives each its slot number and a step of exactly 1.0.
void voice_table_reset();
