// The GLU calls the scene makes, over the page's GL 1.1 subset: the
// perspective projection (multiplied onto the current matrix) and a quadric
// whose sphere is drawn as GLU's wire lines. Main thread.
#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdlib>

#include "platform/web/sphere_lines.h"

struct GLUquadric {
    GLenum draw_style;
};

namespace {
void draw_strip(const float* points, int32_t count, void*) {
    glBegin(GL_LINE_STRIP);
    for (int32_t i = 0; i < count; ++i) glVertex3f(points[3 * i], points[3 * i + 1], points[3 * i + 2]);
    glEnd();
}
}  // namespace

extern "C" {
void gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble z_near, GLdouble z_far) {
    const double radians = fovy / 2 * M_PI / 180;
    const double depth = z_far - z_near;
    const double sine = std::sin(radians);
    if (depth == 0 || sine == 0 || aspect == 0) return;
    const double cotangent = std::cos(radians) / sine;
    GLdouble m[16] = {};
    m[0] = cotangent / aspect;
    m[5] = cotangent;
    m[10] = -(z_far + z_near) / depth;
    m[11] = -1;
    m[14] = -2 * z_near * z_far / depth;
    glMultMatrixd(m);
}

GLUquadric* gluNewQuadric() {
    GLUquadric* quadric = static_cast<GLUquadric*>(std::calloc(1, sizeof(GLUquadric)));
    if (quadric) quadric->draw_style = GLU_FILL;
    return quadric;
}

void gluDeleteQuadric(GLUquadric* quadric) { std::free(quadric); }
void gluQuadricNormals(GLUquadric*, GLenum) {}
void gluQuadricTexture(GLUquadric*, GLboolean) {}
void gluQuadricOrientation(GLUquadric*, GLenum) {}
void gluQuadricDrawStyle(GLUquadric* quadric, GLenum style) { quadric->draw_style = style; }

// Only the wire style is drawn: the scene's one sphere uses it.
void gluSphere(GLUquadric* quadric, GLdouble radius, GLint slices, GLint stacks) {
    if (quadric->draw_style != GLU_LINE) return;
    sphere_lines(radius, slices, stacks, draw_strip, nullptr);
}
}
