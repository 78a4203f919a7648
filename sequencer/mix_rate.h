// The output rate, shared by the sequencer (tick length, pitch step) and the
// audio output (ramp length, ring sizes, device format). A constant; any thread.
#pragma once
#include <cstdint>

constexpr int32_t mix_rate = 44100;  // frames per second
