// Controls of the virtual window: each step can be told to fail, every step
// called is logged with the number of boxes shown before it, and the message
// queue is fed from a script. Main thread.
#pragma once
#include <cstdint>

#include "platform/window.h"

enum VirtualWindowStep : uint8_t {
    STEP_REGISTER_CLASS,
    STEP_SWITCH_DISPLAY,
    STEP_SWITCH_DESKTOP,
    STEP_RESTORE_DISPLAY,
    STEP_HIDE_CURSOR,
    STEP_SHOW_CURSOR,
    STEP_CREATE_WINDOW,
    STEP_GET_DEVICE,
    STEP_CHOOSE_PIXEL_FORMAT,
    STEP_SET_PIXEL_FORMAT,
    STEP_CREATE_CONTEXT,
    STEP_MAKE_CURRENT,
    STEP_SHOW_WINDOW,
    STEP_SWAP_BUFFERS,
    STEP_RELEASE_CURRENT,
    STEP_DELETE_CONTEXT,
    STEP_RELEASE_DEVICE,
    STEP_DESTROY_WINDOW,
    STEP_UNREGISTER_CLASS,
    STEP_COUNT
};

struct VirtualWindowCall {
    VirtualWindowStep step;
    int boxes_before;  // boxes shown (virtual_boxes_shown) when the step ran
};

// A scripted message, taken after idle_polls polls that find the queue empty.
struct VirtualWindowEvent {
    int idle_polls;
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
};

// The arguments of the last window_create.
struct VirtualWindowRequest {
    const char* title;
    int width, height, bits;
    bool fullscreen;
};

// The quit code given once the script is used up (after one more empty poll),
// so that a loop always ends.
constexpr uintptr_t VIRTUAL_SCRIPT_EXHAUSTED = 0xE0F;

// Forgets handles, failures, log, script, view size and point scaling; every
// step succeeds again.
void virtual_window_reset();
// Forgets the log and the swap count only; handles and failures stay.
void virtual_window_clear_log();
// The step fails from now on (the steps that cannot fail ignore this).
void virtual_window_fail(VirtualWindowStep step);
void virtual_window_script(const VirtualWindowEvent* events, int count);
// The drawable size window_view_size reports from now on, as a desktop full
// screen or a high-density display would; until set it reports the size asked.
void virtual_window_set_view_size(int width, int height);
// What window_scales_points answers (false until set, as on Windows).
void virtual_window_set_scales_points(bool scales);
// Steps called since the reset, oldest first; swaps are counted, not logged.
int virtual_window_calls(const VirtualWindowCall** calls);
int virtual_window_swaps();
VirtualWindowRequest virtual_window_request();
// Polls that found the queue empty since the reset.
int virtual_window_idle_polls();
