// Controls of the page's window, set by the page's entry before the shell
// opens it. Main thread.
#pragma once

// The canvas keeps the requested client size times scale (the still mode, at
// the device's pixel ratio) instead of following its displayed size times
// the current pixel ratio.
void web_window_fixed_size(float scale);
// Keeps the canvas's pixels after they are shown, so that the page can be
// read back (the still mode); off by default.
void web_window_keep_pixels(bool keep);
// Run once per frame, after the browser's next animation frame has come.
void web_window_on_frame(void (*hook)());
// While set, GL calls keep their state but draw nothing: the still mode runs
// the frames before its own this way, so that what frames carry over (the
// swirl's angle) adds up as in a capture.
void web_window_draw_nothing(bool skip);
// Makes the WebGL context now, before the window asks for it: a software
// WebGL takes about a tenth of a second for it, which the page spends while
// the question is on screen instead of between the click and the sound.
// false: the browser has no WebGL (web_window_gl_missing).
bool web_window_prepare_context();
// True once creating the WebGL context has failed: the browser has none.
bool web_window_gl_missing();
