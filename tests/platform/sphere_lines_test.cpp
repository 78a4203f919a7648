// The web page's wire sphere has GLU's lines: the same strips, in the same
// order, through the same points, fed back by GL from the system's gluSphere
// and from sphere_lines drawn as line strips.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/web/sphere_lines.h"
#include "tests/scene/gl_fixture.h"

namespace {
struct Shape {
    double radius;
    int32_t slices, stacks;
};
Shape shape;

void draw_glu_sphere() {
    GLUquadric* quadric = gluNewQuadric();
    gluQuadricNormals(quadric, GLU_SMOOTH);
    gluQuadricTexture(quadric, GL_TRUE);
    gluQuadricOrientation(quadric, GLU_OUTSIDE);
    gluQuadricDrawStyle(quadric, GLU_LINE);
    gluSphere(quadric, shape.radius, shape.slices, shape.stacks);
    gluDeleteQuadric(quadric);
}

void strip(const float* points, int32_t count, void*) {
    glBegin(GL_LINE_STRIP);
    for (int32_t i = 0; i < count; ++i) glVertex3f(points[3 * i], points[3 * i + 1], points[3 * i + 2]);
    glEnd();
}

void draw_page_sphere() { sphere_lines(shape.radius, shape.slices, shape.stacks, strip, nullptr); }

using SphereLines = SceneGl;

TEST_F(SphereLines, AreGlusLinesPointForPoint) {
    // The scene's sphere (radius 1.3 widened from float), scaled up so that
    // window units resolve its points, and a few small and odd shapes.
    const Shape shapes[] = {{static_cast<double>(1.3f) * 50, 64, 64}, {40, 2, 1}, {40, 3, 2}, {40, 7, 5}, {25, 16, 9}};
    for (const Shape& tried : shapes) {
        shape = tried;
        set_feedback_view();
        const std::vector<FedBack> glu = feed_back(draw_glu_sphere);
        const std::vector<FedBack> page = feed_back(draw_page_sphere);
        SCOPED_TRACE(testing::Message() << "radius " << tried.radius << ", " << tried.slices << " slices, "
                                        << tried.stacks << " stacks");
        ASSERT_FALSE(glu.empty());
        ASSERT_EQ(page.size(), glu.size());
        for (size_t i = 0; i < glu.size(); ++i) {
            ASSERT_EQ(page[i].token, glu[i].token) << "primitive " << i;
            ASSERT_EQ(page[i].xyz.size(), glu[i].xyz.size()) << "primitive " << i;
            for (size_t k = 0; k < glu[i].xyz.size(); ++k)
                ASSERT_EQ(page[i].xyz[k], glu[i].xyz[k]) << "primitive " << i << ", value " << k;
        }
    }
}

TEST(SphereLinesShape, DrawsNothingBelowTwoSlicesOrOneStack) {
    int strips = 0;
    auto count = [](const float*, int32_t, void* context) { ++*static_cast<int*>(context); };
    sphere_lines(1.0, 1, 4, count, &strips);
    sphere_lines(1.0, 4, 0, count, &strips);
    EXPECT_EQ(strips, 0);
    sphere_lines(1.0, 4, 3, count, &strips);
    EXPECT_EQ(strips, 2 + 4);  // the inner latitudes, then every meridian
}
}  // namespace
