// The viewport and projection that resize_view sets, read back from GL on an
// offscreen context.
#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "platform/virtual/gl_offscreen.h"
#include "scene/gl.h"
#include "shell/view.h"

namespace {
// Calls resize_view on an offscreen context and compares the GL state it leaves with values worked
// out here. The viewport, both matrices and the matrix mode are read back in one go after each
// call. Without a context only the bare call is tested.
struct Projection {
    GLint viewport[4];
    GLfloat projection[16];
    GLfloat modelview[16];
    GLint mode;
};

Projection read_back() {
    Projection state{};
    glGetIntegerv(GL_VIEWPORT, state.viewport);
    glGetFloatv(GL_PROJECTION_MATRIX, state.projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, state.modelview);
    glGetIntegerv(GL_MATRIX_MODE, &state.mode);
    return state;
}

void expect_identity(const GLfloat* matrix) {
    // Entries 0, 5, 10 and 15 form the diagonal of a 4 x 4 matrix.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(matrix[i], (i % 5 == 0) ? 1.0f : 0.0f) << "entry " << i;
}

// Without a current context the calls return and reach no context: one made
// current again afterwards keeps the view it had.
TEST(ResizeViewTest, WithoutAContextItIsHarmless) {
    ASSERT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    resize_view(320, 240);  // before any context was ever made
    GlOffscreen target{};
    if (!gl_offscreen_open(&target, 320, 240)) GTEST_SKIP() << "no offscreen GL context";
    resize_view(320, 240);
    const Projection before = read_back();
    ASSERT_TRUE(eglMakeCurrent(target.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
    resize_view(640, 200);
    resize_view_keeping_width(320, 694);
    set_scaled_view(1920, 1080);
    ASSERT_TRUE(eglMakeCurrent(target.display, EGL_NO_SURFACE, EGL_NO_SURFACE, target.context));
    const Projection after = read_back();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(after.viewport[i], before.viewport[i]) << "viewport " << i;
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(after.projection[i], before.projection[i]) << "projection " << i;
        EXPECT_EQ(after.modelview[i], before.modelview[i]) << "modelview " << i;
    }
    EXPECT_EQ(after.mode, before.mode);
    gl_offscreen_close(&target);
}

TEST(ResizeViewTest, ViewportPerspectiveAndIdentityModelview) {
    GlOffscreen target{};
    if (!gl_offscreen_open(&target, 320, 240)) GTEST_SKIP() << "no offscreen GL context";
    const double near_plane = 0.1f, far_plane = 700.0;
    const double focal = 1.0 / std::tan(22.5 * M_PI / 180.0);  // cot(fov / 2), fov 45 degrees
    const struct {
        int width, height;
        int viewport_height;
    } cases[] = {{320, 240, 240}, {640, 200, 200}, {1, 480, 480}, {320, 0, 1}};
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << row.width << " x " << row.height);
        glMatrixMode(GL_PROJECTION);
        glTranslatef(1, 2, 3);  // leftovers that resize_view has to replace
        glMatrixMode(GL_MODELVIEW);
        glTranslatef(4, 5, 6);
        resize_view(row.width, row.height);
        const Projection state = read_back();
        EXPECT_EQ(state.viewport[0], 0);
        EXPECT_EQ(state.viewport[1], 0);
        EXPECT_EQ(state.viewport[2], row.width);
        EXPECT_EQ(state.viewport[3], row.viewport_height);
        const double aspect = static_cast<double>(row.width) / row.viewport_height;
        EXPECT_NEAR(state.projection[0], focal / aspect, 1e-5 * focal / aspect);
        EXPECT_NEAR(state.projection[5], focal, 1e-6);
        EXPECT_NEAR(state.projection[10], -(far_plane + near_plane) / (far_plane - near_plane), 1e-6);
        EXPECT_EQ(state.projection[11], -1.0f);
        EXPECT_NEAR(state.projection[14], -2 * far_plane * near_plane / (far_plane - near_plane), 1e-6);
        EXPECT_EQ(state.projection[15], 0.0f);
        expect_identity(state.modelview);
        EXPECT_EQ(state.mode, GL_MODELVIEW);
    }
    // Minimized (0 x 0): the aspect is 0, which leaves the projection identity.
    resize_view(0, 0);
    const Projection minimized = read_back();
    EXPECT_EQ(minimized.viewport[2], 0);
    EXPECT_EQ(minimized.viewport[3], 1);
    expect_identity(minimized.projection);
    expect_identity(minimized.modelview);
    gl_offscreen_close(&target);
}
// The view the page, the Linux window and capture set (set_scaled_view): in a
// drawable taller than 4:3 the x scale of its projection is the 320 x 240
// view's, whatever its height, its y scale the aspect times that, the depth
// terms resize_view's; in a wide one it is resize_view's own.
TEST(ResizeViewTest, ATallDrawableKeepsTheWidthOfTheFourByThreeView) {
    GlOffscreen target{};
    if (!gl_offscreen_open(&target, 320, 240)) GTEST_SKIP() << "no offscreen GL context";
    resize_view(320, 240);
    const Projection four_by_three = read_back();
    for (const auto& size : {std::pair{320, 694}, {390, 844}, {300, 1000}, {1, 4000}, {320, 241}}) {
        SCOPED_TRACE(testing::Message() << size.first << " x " << size.second);
        set_scaled_view(size.first, size.second);
        const Projection tall = read_back();
        EXPECT_EQ(tall.viewport[2], size.first);
        EXPECT_EQ(tall.viewport[3], size.second);
        EXPECT_EQ(tall.projection[0], four_by_three.projection[0]);
        const double aspect = static_cast<double>(size.first) / size.second;
        EXPECT_NEAR(tall.projection[5], four_by_three.projection[0] * aspect, 1e-6);
        for (int i : {10, 11, 14, 15}) EXPECT_EQ(tall.projection[i], four_by_three.projection[i]) << "entry " << i;
        expect_identity(tall.modelview);
    }
    for (const auto& size : {std::pair{320, 240}, {640, 200}, {1920, 1080}}) {
        SCOPED_TRACE(testing::Message() << size.first << " x " << size.second);
        resize_view(size.first, size.second);
        const Projection wide = read_back();
        set_scaled_view(size.first, size.second);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(read_back().projection[i], wide.projection[i]) << "entry " << i;
    }
    gl_offscreen_close(&target);
}
}  // namespace
