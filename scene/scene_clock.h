// The scene clock: seconds since init_scene, read from the performance
// counter once per frame. Main thread.
#pragma once
#include <cstdint>

extern int64_t clock_frequency;  // counter counts per second
extern int64_t clock_start;      // counter value at the clock's start
extern float scene_time;         // seconds from clock_start to this frame; 0 before the first
extern float frame_delta;        // seconds since the previous frame (the first: since the start)

// Reads the counter's rate and takes the start value (init_scene).
void scene_clock_start();
// Moves scene_time to now and sets frame_delta (top of draw_frame).
void scene_clock_tick();
