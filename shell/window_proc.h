// The shell's window procedure and the state it keeps: the keyboard table and
// the active flag. Main thread only (the procedure runs inside message
// dispatch and inside the window steps that send messages).
#pragma once
#include <cstdint>

// One entry per virtual-key code, set by key-down and cleared by key-up.
extern bool key_down[256];
// False while the window is minimized; frames are drawn only while true.
// Set by every activation message and by the size messages that say
// minimized, restored or maximized.
extern bool app_active;

// Handles activation, the screen-saver and monitor-power commands, close,
// key-down, key-up and size; returns 0 for those, and the default
// procedure's result for every other message.
intptr_t window_proc(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam);
