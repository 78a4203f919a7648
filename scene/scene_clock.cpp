// The scene clock over the platform's performance counter. Main thread.
#include "scene/scene_clock.h"

#include "platform/clock.h"

// Turns counter readings into seconds; scene_clock_start must run first, since each tick divides
// by the frequency.
int64_t clock_frequency = 0;
int64_t clock_start = 0;
float scene_time = 0.0f;
float frame_delta = 0.0f;

void scene_clock_start() {
    clock_frequency = platform_counter_frequency();
    clock_start = platform_counter_now();
}

void scene_clock_tick() {
    const int64_t now = platform_counter_now();
    const double seconds = static_cast<double>(now - clock_start) / static_cast<double>(clock_frequency);
    // scene_time still holds the previous frame's time here, so this must precede the next line.
    frame_delta = static_cast<float>(seconds - scene_time);
    scene_time = static_cast<float>(seconds);
}
