// The frame composer: init_scene and draw_frame. Main thread.
#include "scene/frame.h"

#include "audio/song_startup.h"
#include "scene/captions.h"
#include "scene/gl.h"
#include "scene/props.h"
#include "scene/scene_clock.h"
#include "scene/scroller.h"

// Sets up the GL state once and then composes each frame from layers in a fixed order. The layers
// share GL's state: several rely on the blending, depth test, point size or matrix that the step
// before left behind, so moving one can change its neighbours. init_scene must run before the
// first draw_frame, because it starts the clock from which the layers take their motion.
float swirl_angle = 0.0f;
float scene_pixel_scale = 1.0f;

namespace {
constexpr float CAPTION_POINT_SIZE = 1.72f;
constexpr float SCROLLER_POINT_SIZE = 5.02f;
constexpr float BASE_VIEW_HEIGHT = 240.0f;  // the height the point sizes are for

// GL transforms a light position by the modelview matrix current at the call, so the matrix
// changes in draw_frame do not move the lights.
void set_lights() {
    const GLfloat light1_ambient[] = {0.0f, 0.0f, 0.0f, 0.1f};
    const GLfloat light1_diffuse[] = {1.0f, 1.0f, 1.0f, 1.0f};
    const GLfloat light1_position[] = {0.0f, 0.0f, 2.0f, 1.0f};
    glLightfv(GL_LIGHT1, GL_AMBIENT, light1_ambient);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, light1_diffuse);
    glLightfv(GL_LIGHT1, GL_POSITION, light1_position);
    glEnable(GL_LIGHT1);
    const GLfloat light2_ambient[] = {0.0f, 0.0f, 0.0f, 0.0f};
    const GLfloat light2_diffuse[] = {1.0f, 1.0f, 1.0f, 1.0f};
    const GLfloat light2_position[] = {-3.0f, -5.0f, 14.0f, 1.0f};
    const GLfloat light2_specular[] = {1.0f, 1.0f, 1.0f, 1.0f};
    glLightfv(GL_LIGHT2, GL_AMBIENT, light2_ambient);
    glLightfv(GL_LIGHT2, GL_DIFFUSE, light2_diffuse);
    glLightfv(GL_LIGHT2, GL_POSITION, light2_position);
    glLightfv(GL_LIGHT2, GL_SPECULAR, light2_specular);
    glLightf(GL_LIGHT2, GL_CONSTANT_ATTENUATION, 0.00005f);
    glLightf(GL_LIGHT2, GL_LINEAR_ATTENUATION, 0.005f);
    glLightf(GL_LIGHT2, GL_QUADRATIC_ATTENUATION, 0.002f);
    glEnable(GL_LIGHT2);
}
}  // namespace

// A view 480 pixels high gives 480 / 240 = 2, so caption points become 3.44 pixels and scroller
// points 10.04.
void scene_scale_to_view(int view_height) {
    if (view_height < 1) view_height = 1;
    scene_pixel_scale = static_cast<float>(view_height) / BASE_VIEW_HEIGHT;
    glLineWidth(scene_pixel_scale);
}

void init_scene() {
    glEnable(GL_TEXTURE_2D);
    glShadeModel(GL_SMOOTH);
    glClearColor(0.0f, 0.0f, 0.3f, 0.5f);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_COLOR_MATERIAL);
    glLineWidth(scene_pixel_scale);
    // Lighting itself stays off: the lights never change the image.
    set_lights();
    make_sphere_quadric();
    // The clock starts before the song, so the time start_song takes already counts in scene_time.
    scene_clock_start();
    start_song();
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
}

// All rotations share one axis, so triangle k is turned by the sum of the
// first k angles; the float counter s = 0, 0.03, ... passes 1 after 34 steps.
void draw_swirl() {
    glLoadIdentity();
    glTranslatef(0.3f, 0.3f, -5.0f);
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    for (float s = 0.0f; s < 1.0f; s = static_cast<float>(s + 0.03)) {
        // Runs once per triangle, so the angle gains 34 / 15, about 2.27 degrees, per second at
        // any frame rate.
        swirl_angle += frame_delta / 15.0f;
        glRotatef(swirl_angle, 1.0f, 0.5f, 1.0f);
        glColor3f(0.0f, 0.05f, 0.7f);
        glBegin(GL_TRIANGLES);
        glVertex3f(-1.0f, 0.0f, -2.0f);
        glVertex3f(1.0f, 0.0f, -2.0f);
        glVertex3f(1.0f, -1.0f, -2.0f);
        glEnd();
    }
}

void draw_frame() {
    scene_clock_tick();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_swirl();

    glPointSize(CAPTION_POINT_SIZE * scene_pixel_scale);
    glLoadIdentity();
    glTranslatef(0.0f, 50.0f, -185.0f);
    draw_row_captions();
    glDisable(GL_BLEND);
    // draw_text turns the depth test back on only when it drew something, so a row without
    // captions needs this call.
    glEnable(GL_DEPTH_TEST);

    draw_floor();
    glEnable(GL_TEXTURE_2D);
    draw_cube();
    glDisable(GL_TEXTURE_2D);
    // The grid relies on this matrix and on the blending and disabled depth test that draw_cube
    // leaves; the sphere loads its own matrix.
    glLoadIdentity();
    glTranslatef(3.0f, 0.0f, 0.0f);
    draw_grid();
    draw_sphere();

    glLoadIdentity();
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glPointSize(SCROLLER_POINT_SIZE * scene_pixel_scale);
    draw_scroller();
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);

    draw_letterbox();
    glFlush();
}
