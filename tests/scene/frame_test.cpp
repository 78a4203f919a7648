// The frame composer: what init_scene sets, the clock, the swirl and grid
// geometry, the state each layer leaves, and a rendered 320 x 240 frame.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/virtual/virtual.h"
#include "scene/frame.h"
#include "scene/props.h"
#include "scene/scene_clock.h"
#include "tests/scene/gl_fixture.h"

namespace {

// Checks the scene's drawing against GL itself: state is read back with glGet calls, geometry
// through feedback mode, and one frame through its pixels. Time is moved by hand: the tests set or
// advance the virtual clock in counter ticks before init_scene or draw_frame, and SECOND turns
// their steps into ticks. The SceneGl fixture opens a fresh context for each test, but the scene's
// own globals, such as swirl_angle and scene_pixel_scale, live on between tests in one process.
// Tests that need the lights, the quadric or the clock start call init_scene first.
constexpr int64_t SECOND = VIRTUAL_COUNTER_FREQUENCY;

// Compares as many components as the list holds: one for an attenuation, four for a colour or
// position. More than four would run past value.
void expect_floats(GLenum light, GLenum parameter, std::initializer_list<float> expected) {
    GLfloat value[4] = {};
    glGetLightfv(light, parameter, value);
    int i = 0;
    for (float component : expected) EXPECT_FLOAT_EQ(value[i++], component) << "light parameter " << parameter;
}

TEST_F(SceneGl, InitSceneSetsTheFixedStateAndTheLights) {
    init_scene();
    struct Capability {
        GLenum capability;
        GLboolean enabled;
    } capabilities[] = {
        {GL_TEXTURE_2D, GL_TRUE},   {GL_DEPTH_TEST, GL_TRUE},     {GL_POINT_SMOOTH, GL_TRUE},
        {GL_LINE_SMOOTH, GL_TRUE},  {GL_COLOR_MATERIAL, GL_TRUE}, {GL_LIGHT1, GL_TRUE},
        {GL_LIGHT2, GL_TRUE},       {GL_LIGHTING, GL_FALSE},      {GL_BLEND, GL_FALSE},
        {GL_TEXTURE_GEN_S, GL_FALSE}, {GL_TEXTURE_GEN_T, GL_FALSE}, {GL_LIGHT0, GL_FALSE},
    };
    for (const Capability& c : capabilities) EXPECT_EQ(glIsEnabled(c.capability), c.enabled) << c.capability;

    GLint value = 0;
    glGetIntegerv(GL_SHADE_MODEL, &value);
    EXPECT_EQ(value, GL_SMOOTH);
    glGetIntegerv(GL_DEPTH_FUNC, &value);
    EXPECT_EQ(value, GL_LEQUAL);
    glGetIntegerv(GL_PERSPECTIVE_CORRECTION_HINT, &value);
    EXPECT_EQ(value, GL_NICEST);
    glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &value);
    EXPECT_EQ(value, GL_SPHERE_MAP);
    glGetTexGeniv(GL_T, GL_TEXTURE_GEN_MODE, &value);
    EXPECT_EQ(value, GL_SPHERE_MAP);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(clear[0], 0.0f);
    EXPECT_FLOAT_EQ(clear[1], 0.0f);
    EXPECT_FLOAT_EQ(clear[2], 0.3f);
    EXPECT_FLOAT_EQ(clear[3], 0.5f);
    GLfloat depth = 0;
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
    EXPECT_FLOAT_EQ(depth, 1.0f);
    EXPECT_NE(sphere_quadric, nullptr);

    // Positions are stored in eye coordinates: the matrix was identity.
    expect_floats(GL_LIGHT1, GL_AMBIENT, {0, 0, 0, 0.1f});
    expect_floats(GL_LIGHT1, GL_DIFFUSE, {1, 1, 1, 1});
    expect_floats(GL_LIGHT1, GL_POSITION, {0, 0, 2, 1});
    expect_floats(GL_LIGHT2, GL_AMBIENT, {0, 0, 0, 0});
    expect_floats(GL_LIGHT2, GL_DIFFUSE, {1, 1, 1, 1});
    expect_floats(GL_LIGHT2, GL_POSITION, {-3, -5, 14, 1});
    expect_floats(GL_LIGHT2, GL_SPECULAR, {1, 1, 1, 1});
    expect_floats(GL_LIGHT2, GL_CONSTANT_ATTENUATION, {0.00005f});
    expect_floats(GL_LIGHT2, GL_LINEAR_ATTENUATION, {0.005f});
    expect_floats(GL_LIGHT2, GL_QUADRATIC_ATTENUATION, {0.002f});
}

TEST_F(SceneGl, ClockCountsFromInitAndEachFrameTakesItsDelta) {
    // The clock starts at 7 seconds, not 0, so a scene time taken from the raw counter would show
    // as 7.5 on the first step instead of 0.5.
    virtual_clock_set(7 * SECOND);
    init_scene();
    EXPECT_EQ(clock_frequency, SECOND);
    EXPECT_EQ(clock_start, 7 * SECOND);
    struct Step {
        int64_t advance;
        float time, delta;
    } steps[] = {
        {SECOND / 2, 0.5f, 0.5f},        // the first frame's delta counts from the start
        {SECOND / 4, 0.75f, 0.25f},
        {0, 0.75f, 0.0f},                // two frames at one instant
        {600 * SECOND, 600.75f, 600.0f}, // a long pause comes as one delta
    };
    // swirl_angle is a global that earlier tests may have moved, so the expected angle starts from
    // whatever it holds.
    float angle = swirl_angle;
    for (const Step& step : steps) {
        virtual_clock_advance(step.advance);
        draw_frame();
        EXPECT_FLOAT_EQ(scene_time, step.time);
        EXPECT_NEAR(frame_delta, step.delta, 1e-4);
        angle += 34.0f * step.delta / 15.0f;
        // The angle is not wrapped at 360: the pause adds 34 x 600 / 15 = 1360 at once. The
        // tolerance grows with the angle, to about 1.4 at the end, because float rounding grows
        // with it.
        EXPECT_NEAR(swirl_angle, angle, 1e-3 * (1 + std::fabs(angle))) << "the swirl turns 34/15 of the delta";
    }
}

TEST_F(SceneGl, SwirlIsThirtyFourTrianglesAndTheGridEightyFourLines) {
    set_feedback_view();
    frame_delta = 0.5f;
    const std::vector<FedBack> swirl = feed_back(draw_swirl);
    EXPECT_EQ(static_cast<int>(swirl.size()), 34);
    EXPECT_EQ(count_tokens(swirl, GL_POLYGON_TOKEN), 34);
    for (const FedBack& triangle : swirl) EXPECT_EQ(triangle.xyz.size(), 9u);

    scene_time = 1.0f;  // grid alpha above 0; feedback keeps every line anyway
    const std::vector<FedBack> grid = feed_back([] {
        glLoadIdentity();
        glTranslatef(3, 0, 0);
        draw_grid();
    });
    EXPECT_EQ(static_cast<int>(grid.size()), 84);
    EXPECT_EQ(count_tokens(grid, GL_LINE_TOKEN), 84);
    // Floor lines lie at eye height -2 and the wall at eye depth -19; all
    // of them three units right of the grid's own translation.
    float min_x = 1e9f, max_x = -1e9f;
    for (const FedBack& line : grid) {
        for (int v = 0; v < 2; ++v) {
            min_x = std::fmin(min_x, line.xyz[3 * v] - FEEDBACK_OFFSET);
            max_x = std::fmax(max_x, line.xyz[3 * v] - FEEDBACK_OFFSET);
        }
    }
    // The grid spans -20 to 20 in its own x; the caller's shift of 3 makes that -17 to 23, which
    // shows that draw_grid builds on the matrix it is given.
    EXPECT_NEAR(min_x, -17.0f, 1e-3);
    EXPECT_NEAR(max_x, 23.0f, 1e-3);
}

TEST_F(SceneGl, LetterboxIsTwoBarsAtDepthFour) {
    set_feedback_view();
    const std::vector<FedBack> bars = feed_back(draw_letterbox);
    // Whatever the polygons are split into, they span exactly the two bars.
    float bottom_low = 1e9f, bottom_high = -1e9f, top_low = 1e9f, top_high = -1e9f;
    for (const FedBack& polygon : bars) {
        ASSERT_EQ(polygon.token, GLenum(GL_POLYGON_TOKEN));
        for (size_t v = 0; v < polygon.xyz.size(); v += 3) {
            const float x = polygon.xyz[v] - FEEDBACK_OFFSET, y = polygon.xyz[v + 1] - FEEDBACK_OFFSET;
            EXPECT_NEAR(std::fabs(x), 3.5f, 1e-3);
            // The sign of y tells the bars apart, and the references pick which pair of extremes
            // this vertex widens.
            float& low = y < 0 ? bottom_low : top_low;
            float& high = y < 0 ? bottom_high : top_high;
            low = std::fmin(low, y);
            high = std::fmax(high, y);
        }
    }
    // The bars are not mirror images: their inner edges lie at -1.1 and 1.2. If 1.2 leaves about
    // 33 of the 120 rows above the centre covered, the view reaches about 1.655 there, and 1.1
    // then covers about 40 rows, the counts the rendered frame test uses.
    EXPECT_NEAR(bottom_low, -2.3f, 1e-3);
    EXPECT_NEAR(bottom_high, -1.1f, 1e-3);
    EXPECT_NEAR(top_low, 1.2f, 1e-3);
    EXPECT_NEAR(top_high, 2.2f, 1e-3);
}

struct LayerState {
    GLboolean blend, depth_test;
};

LayerState layer_state() { return {glIsEnabled(GL_BLEND), glIsEnabled(GL_DEPTH_TEST)}; }

TEST_F(SceneGl, EachLayerLeavesItsState) {
    init_scene();
    struct Case {
        const char* name;
        void (*draw)();
        // The states line up from one layer to another: the swirl's exit is the floor's entry, the
        // floor's exit the cube's, the cube's the grid's, and so on to the letterbox. Changing an
        // exit means looking at the layer that relies on it.
        LayerState entry, exit;
    } cases[] = {
        {"floor", draw_floor, {GL_TRUE, GL_FALSE}, {GL_FALSE, GL_TRUE}},
        {"cube", draw_cube, {GL_FALSE, GL_TRUE}, {GL_TRUE, GL_FALSE}},
        {"grid", draw_grid, {GL_TRUE, GL_FALSE}, {GL_FALSE, GL_TRUE}},
        {"sphere", draw_sphere, {GL_FALSE, GL_TRUE}, {GL_FALSE, GL_TRUE}},
        {"letterbox", draw_letterbox, {GL_FALSE, GL_TRUE}, {GL_FALSE, GL_TRUE}},
        {"swirl", draw_swirl, {GL_FALSE, GL_TRUE}, {GL_TRUE, GL_FALSE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The entry state is set outright, since the previous case leaves its exit state in the
        // shared context. The matrix is reset below for the same reason.
        c.entry.blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        c.entry.depth_test ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        glLoadIdentity();
        glTranslatef(3, 0, 0);
        c.draw();
        const LayerState state = layer_state();
        EXPECT_EQ(state.blend, c.exit.blend);
        EXPECT_EQ(state.depth_test, c.exit.depth_test);
    }
    GLfloat matrix[16];
    glLoadIdentity();
    glTranslatef(3, 0, 0);
    draw_grid();
    glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
    EXPECT_FLOAT_EQ(matrix[12], 3.0f) << "the grid restores the caller's matrix";
    EXPECT_FLOAT_EQ(matrix[14], 0.0f);
}

TEST_F(SceneGl, FrameLeavesItsStateAndTheCubesBlendFunction) {
    init_scene();
    GLint source = 0, destination = 0;
    glGetIntegerv(GL_BLEND_SRC, &source);
    glGetIntegerv(GL_BLEND_DST, &destination);
    EXPECT_EQ(source, GL_ONE) << "the first frame starts with GL's own blend function";
    EXPECT_EQ(destination, GL_ZERO);
    // The second pass starts from what the first left, including the blend function, which began
    // as ONE, ZERO and is now SRC_ALPHA, ONE. Both passes must end alike.
    for (int frame = 0; frame < 2; ++frame) {
        virtual_clock_advance(SECOND / 50);
        draw_frame();
        EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
        EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_TRUE);
        EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), GL_FALSE);
        GLfloat size = 0;
        glGetFloatv(GL_POINT_SIZE, &size);
        EXPECT_FLOAT_EQ(size, 5.02f);
        glGetIntegerv(GL_BLEND_SRC, &source);
        glGetIntegerv(GL_BLEND_DST, &destination);
        EXPECT_EQ(source, GL_SRC_ALPHA);
        EXPECT_EQ(destination, GL_ONE);
    }
}

// A larger view of the Linux intro: points and lines grow with its height.
TEST_F(SceneGl, ScaleToViewSetsTheLineWidthAndThePointSizesOfTheNextFrame) {
    init_scene();
    const struct {
        int height;
        // height / 240, so 1024 gives about 4.27. Height 0 counts as 1 and gives 1/240, because
        // glLineWidth rejects a width of 0.
        float scale;
    } cases[] = {{240, 1.0f}, {720, 3.0f}, {1024, 1024.0f / 240.0f}, {2160, 9.0f}, {120, 0.5f}, {0, 1.0f / 240.0f}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.height);
        scene_scale_to_view(row.height);
        EXPECT_FLOAT_EQ(scene_pixel_scale, row.scale);
        GLfloat width = 0, size = 0;
        glGetFloatv(GL_LINE_WIDTH, &width);
        // The line width is in force as soon as scene_scale_to_view returns, while the point size
        // is read after a frame has been drawn.
        EXPECT_FLOAT_EQ(width, row.scale);
        virtual_clock_advance(SECOND / 50);
        draw_frame();
        glGetFloatv(GL_POINT_SIZE, &size);
        EXPECT_FLOAT_EQ(size, 5.02f * row.scale);  // the scroller's, the frame's last
    }
    // The scale is a global that outlives this test's context. At 240 it is back to 1, the scale
    // at which FrameLeavesItsStateAndTheCubesBlendFunction expects a point size of 5.02.
    scene_scale_to_view(240);
}

TEST_F(SceneGl, MissingQuadricDrawsNoSphere) {
    init_scene();
    GLUquadric* kept = sphere_quadric;
    sphere_quadric = nullptr;
    set_feedback_view();
    EXPECT_TRUE(feed_back(draw_sphere).empty());
    // The pointer goes back before the second capture, which shows that the empty result came from
    // the null quadric and not from the view.
    sphere_quadric = kept;
    EXPECT_FALSE(feed_back(draw_sphere).empty());
}

// Pixel (column, row) from the top-left.
const uint8_t* pixel(const std::vector<uint8_t>& rgba, int column, int row) {
    // Four bytes a pixel: pixel (4, 40) starts at byte (40 x 320 + 4) x 4 = 51216. The pointer is
    // into rgba, which must outlive it.
    return &rgba[(static_cast<size_t>(row) * 320 + column) * 4];
}

TEST_F(SceneGl, RenderedFrameHasBlackBandsTheClearColourAndTheCaption) {
    virtual_clock_set(0);
    init_scene();
    draw_frame();  // scene time 0: the scroller is still off to the right
    const std::vector<uint8_t> rgba = read_pixels();

    // The bars: the top about 33 rows, the bottom about 40.
    int lit_in_bands = 0;
    for (int row = 0; row < 240; ++row) {
        if (row >= 32 && row < 201) continue;
        for (int column = 0; column < 320; ++column) {
            const uint8_t* p = pixel(rgba, column, row);
            lit_in_bands += (p[0] | p[1] | p[2]) != 0;
        }
    }
    EXPECT_EQ(lit_in_bands, 0);
    // Just inside both bars' edges the bars are still black; just outside, not.
    EXPECT_EQ(pixel(rgba, 4, 32)[2], 0);
    // Rows 33 and 199 are not checked, as the edges fall there and a renderer may round them
    // either way. Blue is the channel to read because the clear colour has no red or green.
    EXPECT_NE(pixel(rgba, 4, 34)[2], 0);
    EXPECT_EQ(pixel(rgba, 4, 200)[2], 0);
    EXPECT_NE(pixel(rgba, 4, 198)[2], 0);

    // The dark blue clear colour in the empty upper-left corner.
    const uint8_t* corner = pixel(rgba, 4, 40);
    EXPECT_EQ(corner[0], 0);
    EXPECT_EQ(corner[1], 0);
    // 0.3 x 255 = 76.5, which may round to either side.
    EXPECT_NEAR(corner[2], 77, 1);

    // Row 0's "rk27" in white right of the centre, rows about 42..65.
    int white_caption = 0, white_elsewhere = 0;
    for (int row = 34; row < 200; ++row) {
        for (int column = 0; column < 320; ++column) {
            const uint8_t* p = pixel(rgba, column, row);
            const bool white = p[0] > 200 && p[1] > 200 && p[2] > 200;
            const bool in_caption = row >= 40 && row <= 68 && column >= 160 && column <= 240;
            (in_caption ? white_caption : white_elsewhere) += white;
        }
    }
    EXPECT_GT(white_caption, 40);
    EXPECT_EQ(white_elsewhere, 0);
}

}  // namespace
