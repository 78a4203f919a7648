// The voice mixer written plainly from its description, for tests to hold
// the mixer against frame by frame: pass by pass, every frame interpolated
// and added on its own, every wrap and reflection one at a time, with none
// of the mixer's ways for speed. It keeps the mixer's rules beyond the
// description: a voice just beyond its boundary is at it, a frame before the
// data reads frame 0, a forward wrap from just short of the end of a loop
// that starts at frame 0 lands just before frame 0, a voice that a twin
// switch released ends once its ramp is down to gain 0, and a call takes at
// most 3 x frames + 3 passes of a voice. Reads ramp_frames and ramp_inverse
// as set_ramp_frames leaves them. Single-threaded test code.
#pragma once
#include <cstdint>

#include "voices/voice_table.h"

// Adds frame_count frames of every sounding voice among the mixed ones into
// out, as mix_voices does.
void reference_mix_voices(float* out, int32_t frame_count);

// One ping-pong reflection at a time (P = 2 x boundary - P - 2^-32 at the
// boundary the voice reached, turning it), until p is inside the loop from
// start to end (frames); returns it.
uint64_t reference_reflect(uint64_t p, int32_t* direction, int32_t start, int32_t end);
