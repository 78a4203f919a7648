// The frame composer: the scene's GL set-up and the fixed draw order of one
// frame. Main thread, with the GL context current.
#pragma once

// Swirl rotation in degrees; grows by frame_delta / 15 per triangle, never reset.
extern float swirl_angle;
// Multiplies point sizes and line widths, for rendering at N times 320 x 240
// (offline capture) or in a larger view of the Linux intro; 1 in intro.exe.
// Set it before init_scene, or later through scene_scale_to_view.
extern float scene_pixel_scale;

// Point sizes and line widths for a view this many pixels high: its height
// over 240 times their size at 320 x 240 (a height of 0 counts as 1). The line
// width is set at once, the point sizes by the next frame.
void scene_scale_to_view(int view_height);
// GL state and lights, the sphere quadric, the clock and the song start-up.
void init_scene();
// One frame: clock, clear, swirl, captions, floor, cube, grid, sphere,
// scroller, letterbox, flush. The caller swaps buffers.
void draw_frame();
// The swirl of 34 translucent triangles; leaves blending on, depth test off.
void draw_swirl();
