// The mixer's gains: a target or an 8.8 level as the single-precision gain a
// frame is mixed at, a ramp's per-frame increment, and the level a ramping
// pass stores. Plain arithmetic, used by the mixing thread and by tests.
#pragma once
#include <cstdint>

namespace mixer_gain {
constexpr float INV_255 = 1.0f / 255.0f;  // 0.003921569 in single precision
constexpr float INV_256 = 1.0f / 256.0f;
// 1/256 x 1/255 (the latter in single precision), exact in double precision:
// scaling by 1/256 rounds nothing, so level x LEVEL_TO_GAIN is level x 1/256
// x 1/255 to the bit.
constexpr double LEVEL_TO_GAIN = static_cast<double>(INV_256) * static_cast<double>(INV_255);
// 255 x 256: a linear gain as an 8.8 level (scaling by 256 rounds nothing).
constexpr double GAIN_TO_LEVEL = 65280.0;

// x rounded to a whole number, ties to even, as nearbyint gives it in the
// default rounding mode, without a call: for |x| below 2^51, adding 2^52
// rounds away exactly the fraction and taking it away again is exact.
inline double round_even(double x) { return (x + 0x1p52) - 0x1p52; }
}  // namespace mixer_gain

// A target gain 0 to 255 as a linear gain, rounded to single precision.
inline double target_gain(int32_t target) {
    return static_cast<float>(target * static_cast<double>(mixer_gain::INV_255));
}

// An 8.8 level as a linear gain, rounded to single precision.
inline double level_gain(uint32_t level) { return static_cast<float>(level * mixer_gain::LEVEL_TO_GAIN); }

// The per-frame increment of a ramp of 1 / inverse frames that moves a gain
// by diff / 255, rounded to single precision.
inline float ramp_increment(int32_t diff, float inverse) {
    return static_cast<float>(diff * static_cast<double>(mixer_gain::INV_255) * inverse);
}

// The level a ramping pass stores from its running gain after the last
// frame's increment: x 255 x 256, rounded to even (a gain below 0 wraps
// around 2^32 as stored).
inline uint32_t stored_level(double running_gain) {
    return static_cast<uint32_t>(
        static_cast<int64_t>(mixer_gain::round_even(running_gain * mixer_gain::GAIN_TO_LEVEL)));
}

// The frames a ramping pass may have for level_step's rule (see there): a
// short loop's passes (SHORT_PASS_FRAMES in mixer_loop.h).
constexpr int32_t LEVEL_STEP_FRAMES = 8;
constexpr uint32_t LEVEL_STEP_MAX_LEVEL = 65535;

// A ramp of 128 frames moves a level by 2 x diff a frame, and the level a
// pass stores is exactly that: for every level L from 0 to 65,535, every
// diff from -255 to 255 and every pass of 1 to LEVEL_STEP_FRAMES frames,
// stored_level(level_gain(L) + frames x ramp_increment(diff, 1/128)) is
// L + 2 x diff x frames (tests/audio/mixer_gain_test.cpp goes through them
// all). So a run of such passes needs no chain from one stored level to the
// next gain and back. Gives the step per frame when `increment` is such a
// ramp's; false for any other increment.
inline bool level_step(float increment, int32_t* per_frame) {
    const double scaled = static_cast<double>(increment) * 32640.0;  // diff x (1 + a few 2^-24)
    if (!(scaled > -256.0 && scaled < 256.0)) return false;
    const int32_t diff = static_cast<int32_t>(mixer_gain::round_even(scaled));
    if (ramp_increment(diff, 1.0f / 128.0f) != increment) return false;
    *per_frame = 2 * diff;
    return true;
}
