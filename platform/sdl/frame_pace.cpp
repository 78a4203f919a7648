// The frame pacing's arithmetic. Main thread.
#include "platform/sdl/frame_pace.h"

#include <algorithm>

namespace {
int64_t median_frame(const FramePace& pace) {
    int64_t sorted[PACE_FRAMES];
    std::copy(pace.frame_ticks, pace.frame_ticks + pace.count, sorted);
    std::nth_element(sorted, sorted + pace.count / 2, sorted + pace.count);
    return sorted[pace.count / 2];
}
}  // namespace

void frame_pace_begin(FramePace* pace, int64_t now) { pace->began = now; }

void frame_pace_swapped(FramePace* pace, int64_t now, int64_t refresh) {
    pace->frame_ticks[pace->next] = now - pace->began;
    pace->next = (pace->next + 1) % PACE_FRAMES;
    if (pace->count < PACE_FRAMES) ++pace->count;
    if (2 * median_frame(*pace) >= refresh) {
        pace->due = 0;
        return;
    }
    // This frame was due at pace->due; the next is due a refresh on, unless
    // this one ended more than a refresh after that (or was not paced): then
    // at once, and the ones after it a refresh apart from there. (Not a
    // refresh from now: a machine busy enough to make most frames that late
    // would get them at half the rate.)
    const int64_t next = pace->due + refresh;
    pace->due = pace->due != 0 && now - next <= refresh ? next : now;
}

int64_t frame_pace_wait(const FramePace* pace, int64_t now) { return pace->due > now ? pace->due - now : 0; }
