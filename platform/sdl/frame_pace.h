// The Linux intro's frame pacing, as plain arithmetic on the clock's counter:
// where the buffer swap does not wait for the display's vertical blank (no
// blank to wait for, as under Xvfb, or a driver that ignores the swap
// interval), frames would come far faster than the display shows them, so
// the next frame is held back until a refresh after the last one was due.
// Whether the swap waits is told by the median of the last frames' times
// (drawing and swap, without the pacing's own wait): a swap that waits for
// the blank makes frames last about a refresh, while one frame that took long
// to draw (a busy machine) moves a median nothing. Main thread.
#pragma once
#include <cstdint>

constexpr int32_t PACE_FRAMES = 15;  // the frames whose median decides

struct FramePace {
    int64_t frame_ticks[PACE_FRAMES];  // the last frames' times, oldest overwritten
    int32_t count;                     // up to PACE_FRAMES
    int32_t next;                      // where the next time goes
    int64_t began;                     // when the frame being drawn began
    int64_t due;                       // when the next frame is due; 0 while not pacing
};

// A frame begins to be drawn at `now`.
void frame_pace_begin(FramePace* pace, int64_t now);
// The frame's swap has returned at `now`; `refresh` is a refresh of the
// display in counter ticks. Frames shorter than half a refresh mean a swap
// that does not wait: the next is due a refresh after this one was, even
// when that is past already (a frame late by less than a refresh is caught
// up on), or at once when this one ended later than that.
void frame_pace_swapped(FramePace* pace, int64_t now, int64_t refresh);
// Counter ticks from `now` until the next frame is due; 0 when it is.
int64_t frame_pace_wait(const FramePace* pace, int64_t now);
