// Controls of the page's sound device. Main thread.
#pragma once
#include <cstdint>

// Run whenever the audio side asks for more while the device plays, so that
// the ring is refilled then (also in a hidden tab, where the browser stops
// animation frames, or behind a busy frame loop).
void web_audio_on_request(void (*hook)());

// Tells the device that the engine has refilled the ring behind the position
// it last read (whole blocks of block_frames): what is new goes to the audio
// side. Run after each feeder_poll.
void web_audio_ring_refilled(int32_t block_frames);

// Names the engine's rate, at the page's start: the AudioContext is made at
// it in the page's first click (the one the question asks for), the gesture
// a browser wants before it lets sound start, and the worklet's module loads
// from then on.
void web_audio_make(int32_t rate);

extern "C" {
// 1 while the AudioContext runs: it may wait for a gesture, or never start
// where the browser has no output or refuses to play.
int web_audio_running();
// Asks the AudioContext to run again (from a click, the gesture it may want).
void web_audio_resume();
}
