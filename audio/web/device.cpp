// The sound device of the page on Web Audio (audio/web/web_audio.js): the
// ring goes, block by block as it is refilled, to an AudioWorklet processor
// on the browser's audio thread, and the position is the frame at the output
// when the frame being drawn is shown (a script processor copying the ring
// where the browser has no AudioWorklet); or, held, the still mode's device
// (audio/web/held_device.cpp). The C++ runs on the browser's main
// thread: the audio side's requests come between the frame loop's steps,
// never inside one.
#include <emscripten/emscripten.h>

#include "audio/device.h"
#include "audio/web/held_device.h"
#include "audio/web/web_audio.h"

extern "C" {
void web_audio_expect(int32_t rate);
int web_audio_open(int32_t rate);
void web_audio_prepare(int16_t* ring, uint32_t bytes);
void web_audio_start();
uint32_t web_audio_position();
void web_audio_refilled(int32_t block_frames);
void web_audio_reset();
void web_audio_close();
}

namespace {
void (*request_hook)();
}  // namespace

// Called when the audio side wants more of the ring: by the worklet's
// messages, or by the script processor after each buffer it was handed.
extern "C" EMSCRIPTEN_KEEPALIVE void web_audio_requested() {
    if (request_hook) request_hook();
}

void web_audio_on_request(void (*hook)()) { request_hook = hook; }
void web_audio_ring_refilled(int32_t block_frames) {
    if (!web_audio_held()) web_audio_refilled(block_frames);
}
void web_audio_make(int32_t rate) { web_audio_expect(rate); }

bool audio_device_open(int32_t rate) { return web_audio_held() || web_audio_open(rate) != 0; }

void audio_device_prepare(int16_t* ring, uint32_t bytes) {
    if (!web_audio_held()) web_audio_prepare(ring, bytes);
}

void audio_device_start() {
    if (web_audio_held()) held_device_start();
    else web_audio_start();
}

uint32_t audio_device_position() { return web_audio_held() ? held_device_position() : web_audio_position(); }

void audio_device_reset() {
    if (web_audio_held()) held_device_reset();
    else web_audio_reset();
}

void audio_device_close() {
    if (!web_audio_held()) web_audio_close();
}
