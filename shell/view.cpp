// The viewport and projection for a client size. Main thread.
#include "shell/view.h"

#include "scene/gl.h"

void resize_view(int width, int height) { resize_view_field(width, height, 45.0); }

void resize_view_field(int width, int height, double fovy) {
    if (height == 0) height = 1;
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The near plane is the single-precision 0.1 widened to double.
    const double near_plane = static_cast<double>(0.1f);
    gluPerspective(fovy, static_cast<double>(width) / static_cast<double>(height), near_plane, 700.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
