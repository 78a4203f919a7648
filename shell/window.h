// The shell's window life cycle: class, display mode, window, pixel format,
// GL context, projection and scene set-up, and their release in reverse
// order, with the boxes that report each failure. Main thread only.
#pragma once

// The effective full-screen choice: cleared when the user accepts the
// windowed fallback; close_window restores the display mode only when set.
extern bool fullscreen_mode;

// true: the window is shown, its context is current and the scene is set up.
// false: the user has been told why (what was taken is released, except the
// class after a refused display mode).
bool open_window(const char* title, int width, int height, int bits, bool fullscreen);
// Releases whatever is held, reporting each release that fails; never stops
// half-way.
void close_window();
// The view for a drawable of width x height pixels: viewport and projection
// (resize_view) and, where the platform scales points, point sizes and line
// widths for its height (scene_scale_to_view).
void set_view(int width, int height);
