// Controls of the virtual sound device (tests, offline rendering): no sound
// card; the caller moves the play position and may collect the ring bytes the
// device passes over, which are what a sound card would have been given.
// The thread that drives the engine.
#pragma once
#include <cstdint>

// Receives the bytes passed over, in order, in one or two pieces per advance.
using VirtualAudioSink = void (*)(const uint8_t* bytes, uint32_t count, void* context);

// Moves the play position on by `bytes` while the device plays, passing the
// ring bytes it covers (wrapping at the ring's end) to the sink.
void virtual_audio_advance(uint32_t bytes);

// Puts the play position at `bytes` without passing anything to the sink.
void virtual_audio_set_position(uint32_t bytes);

// The sink, or null for none (the default).
void virtual_audio_collect(VirtualAudioSink sink, void* context);

// Makes the next opens fail (true) or succeed (false, the default).
void virtual_audio_refuse_open(bool refuse);

struct VirtualAudioState {
    bool open;
    bool playing;      // started and not reset
    int32_t rate;      // as opened
    uint32_t ring_bytes;
    uint32_t position;
    int32_t opens;     // successful opens so far
};
VirtualAudioState virtual_audio_state();
