// One mixer case decoded from arbitrary bytes: a sample as the loader leaves
// it (any length up to 8191 frames, any loop kind, start and length, its
// guard frame), one voice on it in any state a note and the mixer can leave
// (any step of the mixer's range, position before the loop or sample end, any
// fraction and direction, targets, levels and ramp), mixed in a few calls of
// up to 1024 frames (no span exceeds a block) with the targets changed
// between calls, or a voice released by a twin switch (byte 64 odd: targets
// 0 for good). Shared by the fuzz target and the regression test. One thread.
#pragma once
#include <cstddef>
#include <cstdint>

// Mixes the case, loops a few steps long their own way, then every pass the
// general way, then by the reference mixer (tests/audio/reference_mixer.h);
// null when all went well, else what went wrong: a voice that spent its pass
// budget, more passes than the mixer's bound, a position outside the sample,
// a value that is not finite, or the first frame or state where a way of the
// mixer parts from the reference. Reads outside the
// sample's frames and its guard are left to the sanitizer: the sample's
// storage ends right after the one frame the interpolation reads beyond
// the guard.
// With a digest, also folds every call's frames and the voice's state after
// it into *digest (FNV-1a, 64 bits), from the short-loop way.
const char* run_mixer_case(const uint8_t* data, size_t size, uint64_t* digest = nullptr);
