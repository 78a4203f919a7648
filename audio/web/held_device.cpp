// The page's still mode's sound device: a position that moves only by
// web_audio_held_advance while the device plays. Main thread.
#include "audio/web/held_device.h"

namespace {
bool held;
bool playing;
uint32_t position;
}  // namespace

void web_audio_hold(bool value) { held = value; }
bool web_audio_held() { return held; }
void web_audio_held_advance(uint32_t bytes) {
    if (playing) position += bytes;
}

void held_device_start() {
    position = 0;
    playing = true;
}

uint32_t held_device_position() { return position; }
void held_device_reset() { playing = false; }
