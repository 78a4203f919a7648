// The voice mixer: renders the 64 mixed voices of the voice table into a
// stretch of interleaved float pairs, with linear interpolation at a 32.32
// position, forward and ping-pong loops, and volume ramps. Runs on the thread
// that primes playback, then on the feeder thread alone; never on two at once.
#pragma once
#include <cstdint>

// Frames of one volume ramp at an output rate: (rate << 7) / 44,100, which is
// 128 at 44,100 Hz.
constexpr int32_t ramp_frames_for(int32_t rate) { return (rate << 7) / 44100; }

// The ramp length in use and its single-precision inverse (0.0078125 for 128
// frames); set by set_ramp_frames when playback starts, only read here.
extern int32_t ramp_frames;
extern float ramp_inverse;
void set_ramp_frames(int32_t frames);

// The 32.32 step of a 256 Hz tone at 44,100 Hz, truncated: 256 / 44,100 x 2^32
// = 24,932,236.5..., that is 0x017C6F8C. It stands in for a step of 0 in the
// end estimate only.
constexpr uint64_t SUBSTITUTE_STEP = 0x017C6F8C;

// Passes run, and voices that spent their pass budget in a call (none
// should: see mix_voice), since the program started. Written by the mixing
// thread; read by tests and tools on that thread.
struct MixerStats {
    uint64_t passes;
    uint64_t stalls;
};
extern MixerStats mixer_stats;

// How loops a few steps long are mixed: their own way through their passes
// (as the programs mix them) or every pass the general way, as every other
// loop. The same frames and states either way, which tests hold against
// each other.
enum ShortLoopWay : uint8_t { SHORT_LOOPS_OWN_WAY, SHORT_LOOPS_GENERAL_WAY };

// Adds frame_count frames of every sounding voice into out (left, right per
// frame, 16-bit sample units). Nothing happens for frame_count <= 0.
void mix_voices(float* out, int32_t frame_count, ShortLoopWay way = SHORT_LOOPS_OWN_WAY);
