// The sound device under the output engine: 16-bit stereo PCM at a given
// rate, one ring buffer played in an endless loop, and the bytes played
// since the start. One backend is linked: audio_device_winmm (Windows),
// audio_device_sdl (Linux), audio_device_web (the web page) or
// audio_device_virtual (tests, offline rendering). Main thread, except
// audio_device_position (feeder thread).
#pragma once
#include <cstdint>

// Opens the default output at `rate` frames per second, 2 channels of
// signed 16 bits; false when the device refuses. (SDL: never false; with no
// device it plays on silently and keeps trying, see audio/sdl/device.cpp.)
bool audio_device_open(int32_t rate);

// Hands the ring (`bytes` bytes, a whole number of frames) to the open device.
void audio_device_prepare(int16_t* ring, uint32_t bytes);

// Starts playing the prepared ring from its first byte, looping for ever.
void audio_device_start();

// Bytes played since the start, wrapping at 2^32: as near to what has been
// heard as the device can tell, never going back and never beyond what it
// has taken from the ring. The feeder refills the blocks this has passed
// and heard_row reports the block it is in, so a position that runs behind
// only refills later (the ring holds two seconds) and never rewrites a block
// still to be heard. (SDL: taken from the ring less what SDL and the sound
// server still hold.)
uint32_t audio_device_position();

// Stops playback and takes the ring back; the device stays open.
void audio_device_reset();

void audio_device_close();
