// The viewport and projection for a client size, and for a drawable taller
// than 4:3 the one that keeps the 4:3 view's width. Main thread.
#include "shell/view.h"

#include "scene/gl.h"

namespace {
// Viewport over the drawable, a 45-degree perspective of the aspect given
// whose vertical scale is then multiplied by squeeze (where it is not 1),
// and an identity modelview matrix.
void set_projection(int width, int height, double aspect, double squeeze) {
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The near plane is the single-precision 0.1 widened to double.
    const double near_plane = static_cast<double>(0.1f);
    gluPerspective(45.0, aspect, near_plane, 700.0);
    if (squeeze != 1.0) {
        const GLdouble scale_y[16] = {1, 0, 0, 0, 0, squeeze, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        glMultMatrixd(scale_y);
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
}  // namespace

void resize_view(int width, int height) {
    if (height == 0) height = 1;
    set_projection(width, height, static_cast<double>(width) / static_cast<double>(height), 1.0);
}

// The 4:3 perspective (its horizontal field kept), its vertical scale
// squeezed by the drawable's aspect over 4:3: the same x scale as 320 x 240,
// and a y scale aspect times it, as a perspective of that aspect has.
void resize_view_keeping_width(int width, int height) {
    if (height == 0) height = 1;
    set_projection(width, height, 4.0 / 3.0, 3.0 * width / (4.0 * height));
}
