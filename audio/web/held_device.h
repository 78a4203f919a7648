// The page's still mode's sound device: held, it opens without Web Audio and
// plays nothing, its position moving only as the still mode says, so that
// the frame of a scene time gets the caption of the row heard then. Main
// thread.
#pragma once
#include <cstdint>

// Holds the device (the page's still mode) or lets it be Web Audio's.
void web_audio_hold(bool held);
bool web_audio_held();
// Moves the held device's position on by bytes while it plays.
void web_audio_held_advance(uint32_t bytes);

// The held device's steps, which audio/web/device.cpp takes while it is held.
void held_device_start();
uint32_t held_device_position();
void held_device_reset();
