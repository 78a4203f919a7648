// The scene's props in immediate-mode OpenGL 1.1 and GLU. Main thread.
#include "scene/props.h"

#include <cmath>

#include "scene/gl.h"
#include "scene/scene_clock.h"

GLUquadric* sphere_quadric = nullptr;

namespace {
// sin t of the scene time, in double precision.
double scene_sine() { return std::sin(static_cast<double>(scene_time)); }

void quad(float left, float bottom, float right, float top, float z) {
    glVertex3f(left, bottom, z);
    glVertex3f(right, bottom, z);
    glVertex3f(right, top, z);
    glVertex3f(left, top, z);
}
}  // namespace

void make_sphere_quadric() {
    sphere_quadric = gluNewQuadric();
    if (!sphere_quadric) return;
    gluQuadricNormals(sphere_quadric, GLU_SMOOTH);
    gluQuadricTexture(sphere_quadric, GL_TRUE);
    gluQuadricOrientation(sphere_quadric, GLU_OUTSIDE);
    gluQuadricDrawStyle(sphere_quadric, GLU_LINE);
}

// A horizontal quad at eye height -1, z from -8 to -4, swaying by sin t.
void draw_floor() {
    const double sine = scene_sine();
    glLoadIdentity();
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glTranslatef(static_cast<float>(sine), -2.0f, -6.0f);
    glColor3f(0.5f, 0.5f, 0.5f);
    glRotatef(270.0f, 1.0f, 0.0f, 0.0f);
    glBegin(GL_QUADS);
    glNormal3f(0.0f, static_cast<float>(10.0 * sine), 1.0f);
    quad(-5.0f, -2.0f, 5.0f, 2.0f, 1.0f);
    glEnd();
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
}

// Four faces of the cube from -1 to 1 (no back, no left), rocking about x
// between -41 and -21 degrees.
void draw_cube() {
    const double sine = scene_sine();
    glLoadIdentity();
    glTranslatef(2.0f, 0.0f, -7.5f);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glColor4f(0.2f, static_cast<float>(sine), 0.7f, 0.5f);
    glRotatef(180.0f, 0.8f, -1.0f, -0.4f);
    glRotatef(static_cast<float>(10.0 * sine - 31.0), 1.0f, 0.0f, 0.0f);
    glBegin(GL_QUADS);
    quad(-1.0f, -1.0f, 1.0f, 1.0f, 1.0f);  // front, z = 1
    glVertex3f(-1.0f, 1.0f, -1.0f);         // top, y = 1
    glVertex3f(-1.0f, 1.0f, 1.0f);
    glVertex3f(1.0f, 1.0f, 1.0f);
    glVertex3f(1.0f, 1.0f, -1.0f);
    glVertex3f(-1.0f, -1.0f, -1.0f);        // bottom, y = -1
    glVertex3f(1.0f, -1.0f, -1.0f);
    glVertex3f(1.0f, -1.0f, 1.0f);
    glVertex3f(-1.0f, -1.0f, 1.0f);
    glVertex3f(1.0f, -1.0f, -1.0f);         // right, x = 1
    glVertex3f(1.0f, 1.0f, -1.0f);
    glVertex3f(1.0f, 1.0f, 1.0f);
    glVertex3f(1.0f, -1.0f, 1.0f);
    glEnd();
}

// 21 passes of two floor lines (y = 0, 1 unit apart) and two wall lines
// (z = -10, 2 units apart): 84 lines, alpha (sin t)^2.
void draw_grid() {
    const float alpha = static_cast<float>(std::pow(scene_sine(), 2.0));
    glPushMatrix();
    glTranslatef(0.0f, -2.0f, -9.0f);
    glBegin(GL_LINES);
    for (int i = 0; i <= 20; ++i) {
        glColor4f(0.7f, 0.7f, 0.7f, alpha);
        const float a = static_cast<float>(i - 10);
        glVertex3f(a, 0.0f, -10.0f);
        glVertex3f(a, 0.0f, 10.0f);
        glVertex3f(-10.0f, 0.0f, a);
        glVertex3f(10.0f, 0.0f, a);
        const float b = static_cast<float>(2 * (i - 10));
        glVertex3f(b, -10.0f, -10.0f);
        glVertex3f(b, 10.0f, -10.0f);
        glVertex3f(-10.0f, b, -10.0f);
        glVertex3f(10.0f, b, -10.0f);
    }
    glEnd();
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glPopMatrix();
}

// Radius 1.3 at (0, -1, -3), turning 10 degrees a second from 90.
void draw_sphere() {
    if (!sphere_quadric) return;
    glLoadIdentity();
    glTranslatef(0.0f, -1.0f, -3.0f);
    glRotatef(10.0f * scene_time + 90.0f, 0.1f, 1.0f, 1.0f);
    glColor3f(0.0f, 0.0f, 0.0f);
    gluSphere(sphere_quadric, 1.3f, 64, 64);
}

// The bottom bar (half-height 0.6) and the top bar (0.5), both at eye depth -4.
void draw_letterbox() {
    glLoadIdentity();
    glTranslatef(0.0f, -1.7f, -2.0f);
    glColor3f(0.0f, 0.0f, 0.0f);
    glBegin(GL_QUADS);
    quad(-3.5f, -0.6f, 3.5f, 0.6f, -2.0f);
    glEnd();
    glLoadIdentity();
    glTranslatef(0.0f, 1.7f, -2.0f);
    glColor3f(0.0f, 0.0f, 0.0f);
    glBegin(GL_QUADS);
    quad(-3.5f, -0.5f, 3.5f, 0.5f, -2.0f);
    glEnd();
}
