// Shared helpers of the scene tests. Main thread.
#include "tests/scene/gl_fixture.h"

#include <cmath>
#include <cstring>

#include "platform/resource.h"
#include "shell/view.h"
#include "song/memory_stream.h"

// Gives each scene test its own offscreen context and turns what it draws into data that can be
// compared. A test picks a view, passes a plain draw function to feed_back, and reads the
// primitives or reduces them with fed_back_points and count_tokens; expected_text_points builds
// the matching list straight from the font. A failed open in SetUp is fatal, so gtest skips the
// test body.
void SceneGl::SetUp() {
    ASSERT_TRUE(gl_offscreen_open(&target, WIDTH, HEIGHT)) << "no offscreen GL context";
    set_perspective_view();
}

void SceneGl::TearDown() { gl_offscreen_close(&target); }

void SceneGl::set_perspective_view() { resize_view(WIDTH, HEIGHT); }

void SceneGl::set_feedback_view() {
    // A viewport 2000 wide over a volume from -1000 to 1000 makes one unit one pixel, so x = -17
    // comes back as 983. Depth is not shifted this way: xyz[2] is a window depth from 0 to 1.
    const int32_t span = static_cast<int32_t>(2 * FEEDBACK_OFFSET);
    glViewport(0, 0, span, span);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-FEEDBACK_OFFSET, FEEDBACK_OFFSET, -FEEDBACK_OFFSET, FEEDBACK_OFFSET, -FEEDBACK_OFFSET, FEEDBACK_OFFSET);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

std::vector<FedBack> SceneGl::feed_back(void (*draw)()) {
    static std::vector<GLfloat> buffer(1 << 22);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    // The count is in floats, not primitives, and is negative on overflow; the loop then does not
    // run and the result is empty.
    const GLint used = glRenderMode(GL_RENDER);
    EXPECT_GE(used, 0) << "feedback buffer overflow";
    std::vector<FedBack> primitives;
    for (GLint i = 0; i < used;) {
        const GLenum token = static_cast<GLenum>(buffer[i++]);
        int vertices = 0;
        if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN || token == GL_DRAW_PIXEL_TOKEN ||
            token == GL_COPY_PIXEL_TOKEN) {
            vertices = 1;
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            vertices = 2;
        } else if (token == GL_POLYGON_TOKEN) {
            vertices = static_cast<int>(buffer[i++]);
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            ++i;
            continue;
        } else {
            ADD_FAILURE() << "unknown feedback token " << token;
            // Without a known length the next token cannot be found, so parsing stops here.
            break;
        }
        FedBack primitive{token == GL_LINE_RESET_TOKEN ? GLenum(GL_LINE_TOKEN) : token, {}};
        primitive.xyz.assign(buffer.begin() + i, buffer.begin() + i + 3 * vertices);
        i += 3 * vertices;
        primitives.push_back(primitive);
    }
    return primitives;
}

std::vector<uint8_t> SceneGl::read_pixels() {
    std::vector<uint8_t> rgba(static_cast<size_t>(WIDTH) * HEIGHT * 4);
    gl_offscreen_read(&target, rgba.data());
    return rgba;
}

std::vector<Point2> fed_back_points(const std::vector<FedBack>& primitives) {
    std::vector<Point2> points;
    for (const FedBack& primitive : primitives) {
        if (primitive.token != GL_POINT_TOKEN) continue;
        points.push_back({static_cast<int32_t>(std::lround(primitive.xyz[0] - SceneGl::FEEDBACK_OFFSET)),
                          static_cast<int32_t>(std::lround(primitive.xyz[1] - SceneGl::FEEDBACK_OFFSET))});
    }
    return points;
}

int count_tokens(const std::vector<FedBack>& primitives, GLenum token) {
    int count = 0;
    for (const FedBack& primitive : primitives) count += primitive.token == token;
    return count;
}

std::vector<Point2> expected_text_points(const char* text) {
    int32_t size = 0;
    const uint8_t* font = platform_resource_find(RESOURCE_TYPE_RCDATA, 110, &size);
    std::vector<Point2> points;
    if (!font || size < 4096) return points;
    for (int32_t k = 0; text[k]; ++k) {
        // The cast keeps codes above 127 from turning into negative offsets.
        const uint8_t* glyph = font + 16 * static_cast<uint8_t>(text[k]);
        for (int32_t row = 0; row < 16; ++row) {
            for (int32_t column = 0; column < 8; ++column) {
                // Points are listed row by row from the left, as callers compare whole vectors and
                // so their order too. Character 1, row 2, column 3 gives (23, -2).
                if (glyph[row] & (0x80 >> column)) points.push_back({10 * (k + 1) + column, -row});
            }
        }
    }
    return points;
}
