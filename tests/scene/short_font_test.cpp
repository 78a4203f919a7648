// A font resource one byte short of 4,096: the text layers draw nothing and
// leave the matrix, colour and depth test as they were. This program carries
// its own resource table in place of the embedded files.
#include <gtest/gtest.h>

#include "platform/embedded/resource_table.h"
#include "scene/captions.h"
#include "scene/scroller.h"
#include "scene/text.h"
#include "tests/scene/gl_fixture.h"

namespace {
// All bits set: any glyph read from it would light every cell.
struct ShortFont {
    uint8_t bytes[FONT_BYTES - 1];
    constexpr ShortFont() : bytes() {
        for (uint8_t& byte : bytes) byte = 0xFF;
    }
};
constexpr ShortFont short_font;
}  // namespace

const EmbeddedResource embedded_resources[] = {{nullptr, 10, FONT_RESOURCE_ID, short_font.bytes, FONT_BYTES - 1}};
const int embedded_resource_count = 1;

namespace {

TEST_F(SceneGl, ShortFontDrawsNoTextAndChangesNothing) {
    struct Case {
        const char* name;
        void (*draw)();
        bool keeps_matrix;  // the scroller places its origin before the text
    } cases[] = {
        {"text", [] { draw_text("abc"); }, true},
        {"captions", [] { draw_captions_for_row(1); }, true},
        {"scroller", [] { draw_scroller(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_feedback_view();
        glColor4f(0.25f, 0.5f, 0.75f, 0.125f);
        glDisable(GL_DEPTH_TEST);
        EXPECT_TRUE(feed_back(c.draw).empty());
        GLfloat matrix[16], color[4];
        glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
        glGetFloatv(GL_CURRENT_COLOR, color);
        if (c.keeps_matrix) {
            EXPECT_FLOAT_EQ(matrix[12], 0.0f);
        }
        EXPECT_FLOAT_EQ(color[0], 0.25f);
        EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_FALSE);
    }
}

}  // namespace
