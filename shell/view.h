// The viewport and the perspective projection for a client size, and the
// view of a larger drawable with its points and lines scaled to it.
// Main thread, with the GL context current (harmless without one).
#pragma once

// Viewport over the whole client area, a 45-degree perspective with the
// client's aspect from 0.1 to 700, and an identity modelview matrix.
// A height of 0 is taken as 1.
void resize_view(int width, int height);

// The view of the Linux intro in a drawable of width x height pixels, which
// capture also draws its frames by: resize_view over the whole drawable (the
// scene's own bars letterbox it), with point sizes and line widths grown by
// the height over 240 (scene_scale_to_view). At 320 N x 240 N that is N.
void set_scaled_view(int width, int height);
