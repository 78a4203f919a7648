// The viewport and the perspective projection for a client size.
// Main thread, with the GL context current (harmless without one).
#pragma once

// Viewport over the whole client area, a 45-degree perspective with the
// client's aspect from 0.1 to 700, and an identity modelview matrix.
// A height of 0 is taken as 1.
void resize_view(int width, int height);
