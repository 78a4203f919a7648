// The viewport and the perspective projection for a client size, and the
// view of a larger drawable with its points and lines scaled to it.
// Main thread, with the GL context current (harmless without one).
#pragma once

// Viewport over the whole client area, a 45-degree perspective with the
// client's aspect from 0.1 to 700, and an identity modelview matrix.
// A height of 0 is taken as 1.
void resize_view(int width, int height);
// The view of a drawable taller than 4:3 that keeps the horizontal field of
// view of resize_view(320, 240): the same viewport and depth range, a wider
// vertical field (the extra height shows more above and below).
void resize_view_keeping_width(int width, int height);

// The view of the Linux intro and the web page in a drawable of width x
// height pixels, which capture also draws its frames by: resize_view over the
// whole drawable (the scene's own bars letterbox it), with point sizes and
// line widths grown by the height over 240 (scene_scale_to_view). At 320 N x
// 240 N that is N. A drawable taller than 4:3 keeps the 4:3 view's whole
// width instead (its horizontal field of view, so captions are never cut),
// its extra height showing more of the scene above and below
// (resize_view_keeping_width), and points and lines grow as in a 4:3
// drawable as wide (scaled_view_height).
void set_scaled_view(int width, int height);
// The height of the 4:3 view within a width x height drawable: the height,
// or width * 3 / 4 where that is less (a drawable taller than 4:3).
int scaled_view_height(int width, int height);
