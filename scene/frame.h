// The frame composer: the scene's GL set-up and the fixed draw order of one
// frame. Main thread, with the GL context current.
#pragma once

// Swirl rotation in degrees; grows by frame_delta / 15 per triangle, never reset.
extern float swirl_angle;
// Multiplies point sizes and line widths, for rendering at N times 320 x 240
// (offline capture). 1 in the intro; set it before init_scene.
extern float scene_pixel_scale;

// GL state and lights, the sphere quadric, the clock and the song start-up.
void init_scene();
// One frame: clock, clear, swirl, captions, floor, cube, grid, sphere,
// scroller, letterbox, flush. The caller swaps buffers.
void draw_frame();
// The swirl of 34 translucent triangles; leaves blending on, depth test off.
void draw_swirl();
